# Builds llama's library from the copy inside the whisper.cpp source (its talk-llama example)
# against the ggml that Whisper.cmake installed, once per source and ggml build in the user's
# cache, outside our compiler flags and sanitizers, and imports it as llama::llama. Linking
# another llama.cpp copy would bring a second ggml and fail the link. Include after Whisper.
include(BuildOnce)
set(VELORY_LLAMA_SOURCE "${VELORY_WHISPER_SOURCE}/examples/talk-llama")

if(NOT EXISTS "${VELORY_LLAMA_SOURCE}/llama.h")
  message(FATAL_ERROR "llama source missing from ${VELORY_LLAMA_SOURCE}: run scripts/bootstrap")
endif()

# The project file is ours (cmake/llama), so its text is part of what the build is keyed by.
# llama sees only ggml's headers, which are the same in every ggml build of one source, so
# one llama build serves them all.
file(SHA256 "${CMAKE_CURRENT_LIST_DIR}/llama/CMakeLists.txt" _llama_project_digest)
velory_build_once(llama
  SOURCE "${CMAKE_CURRENT_LIST_DIR}/llama"
  IDENTITY "${_whisper_source_digest}|${_llama_project_digest}"
  PLACE_ARGS -DLLAMA_SOURCE_DIR=${VELORY_LLAMA_SOURCE} -DGGML_PREFIX=${VELORY_WHISPER_PREFIX}
  PRODUCTS lib/libllama.a include/llama.h)
set(VELORY_LLAMA_PREFIX "${llama_PREFIX}")

add_library(llama::llama STATIC IMPORTED GLOBAL)
set_target_properties(llama::llama PROPERTIES
  IMPORTED_LOCATION "${VELORY_LLAMA_PREFIX}/lib/libllama.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VELORY_LLAMA_PREFIX}/include"
  INTERFACE_LINK_LIBRARIES "whisper::ggml;whisper::ggml-cpu;whisper::ggml-base")
