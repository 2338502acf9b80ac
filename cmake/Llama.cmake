# Builds llama's library from the copy inside the whisper.cpp source (its talk-llama example)
# against the ggml that Whisper.cmake installed, once, outside our compiler flags and
# sanitizers, and imports it as llama::llama. Linking another llama.cpp copy would bring a
# second ggml and fail the link. Include after Whisper.
include(BuildOnce)
set(VELORY_LLAMA_SOURCE "${VELORY_WHISPER_SOURCE}/examples/talk-llama")
set(VELORY_LLAMA_PREFIX "${PROJECT_SOURCE_DIR}/.deps/llama-install")

if(NOT EXISTS "${VELORY_LLAMA_SOURCE}/llama.h")
  message(FATAL_ERROR "llama source missing from ${VELORY_LLAMA_SOURCE}: run scripts/bootstrap")
endif()

# The project file is ours (cmake/llama), so its build folder is emptied before a build:
# a half-finished one may come from another checkout.
velory_build_once(llama CLEAN
  SOURCE "${CMAKE_CURRENT_LIST_DIR}/llama"
  BUILD "${PROJECT_SOURCE_DIR}/.deps/llama-build"
  PREFIX "${VELORY_LLAMA_PREFIX}"
  ARGS -DLLAMA_SOURCE_DIR=${VELORY_LLAMA_SOURCE} -DGGML_PREFIX=${VELORY_WHISPER_PREFIX})

add_library(llama::llama STATIC IMPORTED GLOBAL)
set_target_properties(llama::llama PROPERTIES
  IMPORTED_LOCATION "${VELORY_LLAMA_PREFIX}/lib/libllama.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VELORY_LLAMA_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "whisper::ggml;whisper::ggml-cpu;whisper::ggml-base")
