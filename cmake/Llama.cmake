# Builds llama's library from the copy inside the whisper.cpp source (its talk-llama example)
# against the ggml that Whisper.cmake installed, once for every build folder, outside our
# compiler flags and sanitizers, and imports it as llama::llama. Include after Whisper.
set(VELORY_LLAMA_SOURCE "${VELORY_WHISPER_SOURCE}/examples/talk-llama")
set(VELORY_LLAMA_BUILD "${PROJECT_SOURCE_DIR}/.deps/llama-build")
set(VELORY_LLAMA_PREFIX "${PROJECT_SOURCE_DIR}/.deps/llama-install")

if(NOT EXISTS "${VELORY_LLAMA_SOURCE}/llama.h")
  message(FATAL_ERROR "llama source missing from ${VELORY_LLAMA_SOURCE}: run scripts/bootstrap")
endif()

file(LOCK "${PROJECT_SOURCE_DIR}/.deps/llama.lock" GUARD FILE TIMEOUT 1800)
if(NOT EXISTS "${VELORY_LLAMA_PREFIX}/.velory-built")
  message(STATUS "Building llama (static, once)")
  # A half-finished build may come from another checkout's source folder.
  file(REMOVE_RECURSE "${VELORY_LLAMA_BUILD}")
  # CMAKE_BUILD_PARALLEL_LEVEL, when set, keeps a shared machine's load down.
  if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
    set(_jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  else()
    include(ProcessorCount)
    ProcessorCount(_jobs)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}/llama" -B "${VELORY_LLAMA_BUILD}"
            -G Ninja
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${VELORY_LLAMA_PREFIX}
            -DCMAKE_POSITION_INDEPENDENT_CODE=ON
            -DLLAMA_SOURCE_DIR=${VELORY_LLAMA_SOURCE}
            -DGGML_PREFIX=${VELORY_WHISPER_PREFIX}
    RESULT_VARIABLE _rc)
  if(_rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${VELORY_LLAMA_BUILD}" -j ${_jobs}
                    RESULT_VARIABLE _rc)
  endif()
  if(_rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${VELORY_LLAMA_BUILD}"
                    RESULT_VARIABLE _rc)
  endif()
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "llama build failed")
  endif()
  file(TOUCH "${VELORY_LLAMA_PREFIX}/.velory-built")
endif()
file(LOCK "${PROJECT_SOURCE_DIR}/.deps/llama.lock" RELEASE)

add_library(llama::llama STATIC IMPORTED GLOBAL)
set_target_properties(llama::llama PROPERTIES
  IMPORTED_LOCATION "${VELORY_LLAMA_PREFIX}/lib/libllama.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VELORY_LLAMA_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "whisper::ggml;whisper::ggml-cpu;whisper::ggml-base")
