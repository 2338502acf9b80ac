// WhisperModelFile: a structural check of a ggml Whisper model file before whisper.cpp
// reads it. whisper.cpp reads a truncated file past its end without noticing, and when a
// load fails after the weights were allocated it does not free them, so every failed load
// of a cut-off download would keep the whole model's memory. The check walks the file's
// layout (header, mel filters, vocabulary, every tensor's header and data) without reading
// the weights, and refuses a file whose parts do not add up to its size.
//
// Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velory::whisper {

struct ModelFile {
    // None when the file is a complete ggml model, else why not (English, for logs and
    // errors).
    static std::optional<std::string> problem(const std::filesystem::path& file);
};

}  // namespace velory::whisper
