# Builds the static whisper and ggml libraries from the source that scripts/bootstrap put
# into .deps/whisper.cpp, once per source and options in the user's cache (BuildOnce.cmake),
# outside our compiler flags and sanitizers, and imports them as whisper::whisper.
set(VELORY_WHISPER_SOURCE "${PROJECT_SOURCE_DIR}/.deps/whisper.cpp")

if(NOT EXISTS "${VELORY_WHISPER_SOURCE}/CMakeLists.txt"
   OR NOT EXISTS "${VELORY_WHISPER_SOURCE}/.velory-source-sha256")
  message(FATAL_ERROR "whisper.cpp source missing: run scripts/bootstrap first")
endif()
file(READ "${VELORY_WHISPER_SOURCE}/.velory-source-sha256" _whisper_source_digest)
string(STRIP "${_whisper_source_digest}" _whisper_source_digest)

# ggml computes on OpenMP's workers, which ThreadSanitizer cannot follow (libgomp is not built
# with it); the ThreadSanitizer build takes ggml's own thread pool instead, so every thread of
# a decode is one it sees.
set(_whisper_openmp ON)
if(VELORY_SANITIZE STREQUAL "thread")
  set(_whisper_openmp OFF)
endif()

include(BuildOnce)
velory_build_once(whisper
  SOURCE "${VELORY_WHISPER_SOURCE}"
  IDENTITY "${_whisper_source_digest}"
  ARGS -DBUILD_SHARED_LIBS=OFF
       -DWHISPER_BUILD_EXAMPLES=OFF -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF
       -DGGML_NATIVE=OFF -DGGML_OPENMP=${_whisper_openmp}
  PRODUCTS lib/libwhisper.a lib/libggml.a lib/libggml-base.a lib/libggml-cpu.a include/whisper.h)
set(VELORY_WHISPER_PREFIX "${whisper_PREFIX}")
# Names this build of whisper.cpp (its source, options and compiler) without naming a folder:
# a model's trial-load verdict kept on disk holds for this build only.
get_filename_component(VELORY_WHISPER_BUILD_ID "${VELORY_WHISPER_PREFIX}" DIRECTORY)
get_filename_component(VELORY_WHISPER_BUILD_ID "${VELORY_WHISPER_BUILD_ID}" NAME)

# The installed package file expects a bin folder that a library-only build lacks, so the
# imported targets are declared here.
set(_wlib "${VELORY_WHISPER_PREFIX}/lib")
foreach(_name ggml-base ggml-cpu ggml whisper)
  add_library(whisper::${_name} STATIC IMPORTED GLOBAL)
  set_target_properties(whisper::${_name} PROPERTIES
    IMPORTED_LOCATION "${_wlib}/lib${_name}.a"
    INTERFACE_INCLUDE_DIRECTORIES "${VELORY_WHISPER_PREFIX}/include")
endforeach()
set_target_properties(whisper::ggml-base PROPERTIES
  INTERFACE_LINK_LIBRARIES "Threads::Threads;m")
if(_whisper_openmp)
  find_package(OpenMP REQUIRED COMPONENTS C CXX)
  set_target_properties(whisper::ggml-cpu PROPERTIES
    INTERFACE_LINK_LIBRARIES "whisper::ggml-base;OpenMP::OpenMP_CXX")
else()
  set_target_properties(whisper::ggml-cpu PROPERTIES
    INTERFACE_LINK_LIBRARIES "whisper::ggml-base")
endif()
set_target_properties(whisper::ggml PROPERTIES
  INTERFACE_LINK_LIBRARIES "whisper::ggml-cpu;whisper::ggml-base;${CMAKE_DL_LIBS}")
set_target_properties(whisper::whisper PROPERTIES
  INTERFACE_LINK_LIBRARIES "whisper::ggml;whisper::ggml-cpu;whisper::ggml-base")
