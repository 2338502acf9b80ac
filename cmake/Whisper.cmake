# Builds the static whisper and ggml libraries from the source that scripts/bootstrap put
# into .deps/whisper.cpp, once for every build folder, outside our compiler flags and
# sanitizers, and imports them as whisper::whisper.
set(VELORY_WHISPER_SOURCE "${PROJECT_SOURCE_DIR}/.deps/whisper.cpp")
set(VELORY_WHISPER_BUILD "${PROJECT_SOURCE_DIR}/.deps/whisper-build")
set(VELORY_WHISPER_PREFIX "${PROJECT_SOURCE_DIR}/.deps/whisper-install")

if(NOT EXISTS "${VELORY_WHISPER_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "whisper.cpp source missing: run scripts/bootstrap first")
endif()

# Several build folders may configure at once; only one of them builds the library.
file(LOCK "${PROJECT_SOURCE_DIR}/.deps/whisper.lock" GUARD FILE TIMEOUT 1800)
if(NOT EXISTS "${VELORY_WHISPER_PREFIX}/.velory-built")
  message(STATUS "Building whisper.cpp (static, once)")
  include(ProcessorCount)
  ProcessorCount(_jobs)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${VELORY_WHISPER_SOURCE}" -B "${VELORY_WHISPER_BUILD}" -G Ninja
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${VELORY_WHISPER_PREFIX}
            -DCMAKE_POSITION_INDEPENDENT_CODE=ON
            -DBUILD_SHARED_LIBS=OFF
            -DWHISPER_BUILD_EXAMPLES=OFF -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF
            -DGGML_NATIVE=OFF
    RESULT_VARIABLE _rc)
  if(_rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${VELORY_WHISPER_BUILD}" -j ${_jobs}
                    RESULT_VARIABLE _rc)
  endif()
  if(_rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${VELORY_WHISPER_BUILD}"
                    RESULT_VARIABLE _rc)
  endif()
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "whisper.cpp build failed")
  endif()
  file(TOUCH "${VELORY_WHISPER_PREFIX}/.velory-built")
endif()
file(LOCK "${PROJECT_SOURCE_DIR}/.deps/whisper.lock" RELEASE)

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
