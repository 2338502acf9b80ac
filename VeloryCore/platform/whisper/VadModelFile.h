// VadModelFile: a structural check of a Silero VAD file in whisper.cpp's ggml format before
// whisper.cpp reads it. Its VAD loader, like its model loader, reads on past the end of a
// cut-off file, sizes its tensors from the file's own header, and accepts a file without
// any tensor as an "empty model" whose weights are whatever memory held. The check reads
// the header and walks every tensor record, and refuses a file whose shape is not the
// 16-kHz Silero network the loader builds, that lacks a tensor, or whose parts do not add
// up to its size.
//
// Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace velory::whisper {

struct VadModelFile {
    // None when the file is a complete VAD model, else why not (English, for logs and
    // errors).
    static std::optional<std::string> problem(const std::filesystem::path& file);
    // The same check of a model held in memory.
    static std::optional<std::string> problem(std::span<const char> bytes);
};

}  // namespace velory::whisper
