// Routes the log output of whisper.cpp, llama and the ggml library under both into our log,
// redacted (their lines carry model paths): whisper.cpp's under "WhisperCpp", llama's under
// "LlamaCpp". whisper_log_set and llama_log_set each also set ggml's single process-wide
// callback, so two separate installers would take it from each other; this one sets both,
// once, and later calls do nothing. Call before the first load of either library. Safe
// from any thread.
#pragma once

namespace velory {

void installLibraryLogging();

}  // namespace velory
