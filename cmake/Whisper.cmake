# Builds the static whisper and ggml libraries from the source that scripts/bootstrap put
# into .deps/whisper.cpp, once for every build folder, outside our compiler flags and
# sanitizers, and imports them as whisper::whisper.
set(VELORY_WHISPER_SOURCE "${PROJECT_SOURCE_DIR}/.deps/whisper.cpp")
set(VELORY_WHISPER_BUILD "${PROJECT_SOURCE_DIR}/.deps/whisper-build")
set(VELORY_WHISPER_PREFIX "${PROJECT_SOURCE_DIR}/.deps/whisper-install")

if(NOT EXISTS "${VELORY_WHISPER_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "whisper.cpp source missing: run scripts/bootstrap first")
endif()

include(BuildOnce)
velory_build_once(whisper
  SOURCE "${VELORY_WHISPER_SOURCE}"
  BUILD "${VELORY_WHISPER_BUILD}"
  PREFIX "${VELORY_WHISPER_PREFIX}"
  ARGS -DBUILD_SHARED_LIBS=OFF
       -DWHISPER_BUILD_EXAMPLES=OFF -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF
       -DGGML_NATIVE=OFF)

# The installed package file expects a bin folder that a library-only build lacks, so the
# imported targets are declared here.
find_package(OpenMP REQUIRED COMPONENTS C CXX)
set(_wlib "${VELORY_WHISPER_PREFIX}/lib")
foreach(_name ggml-base ggml-cpu ggml whisper)
  add_library(whisper::${_name} STATIC IMPORTED GLOBAL)
  set_target_properties(whisper::${_name} PROPERTIES
    IMPORTED_LOCATION "${_wlib}/lib${_name}.a"
    INTERFACE_INCLUDE_DIRECTORIES "${VELORY_WHISPER_PREFIX}/include")
endforeach()
set_target_properties(whisper::ggml-base PROPERTIES
  INTERFACE_LINK_LIBRARIES "Threads::Threads;m")
set_target_properties(whisper::ggml-cpu PROPERTIES
  INTERFACE_LINK_LIBRARIES "whisper::ggml-base;OpenMP::OpenMP_CXX")
set_target_properties(whisper::ggml PROPERTIES
  INTERFACE_LINK_LIBRARIES "whisper::ggml-cpu;whisper::ggml-base;${CMAKE_DL_LIBS}")
set_target_properties(whisper::whisper PROPERTIES
  INTERFACE_LINK_LIBRARIES "whisper::ggml;whisper::ggml-cpu;whisper::ggml-base")
