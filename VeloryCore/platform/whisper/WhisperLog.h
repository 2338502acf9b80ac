// Routes whisper.cpp's and ggml's log output into the "WhisperCpp" log category, redacted
// (its lines carry model paths). The library keeps one process-wide log callback, so this
// is installed once; later calls do nothing. Safe from any thread.
#pragma once

namespace velory::whisper {

void installLogging();

}  // namespace velory::whisper
