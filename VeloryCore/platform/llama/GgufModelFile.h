// GgufModelFile: a structural check of a GGUF language-model file before llama opens it.
// llama's vocabulary loader aborts the whole process on some malformed tokenizer data
// (duplicate tokens, a token list that is not a list of strings), and a load that fails
// after the weights were allocated can keep their memory. So a file reaches llama only
// after this walk of its header, key-values and tensor table has passed: magic and
// version, every count and length inside the file, known value and tensor types, each
// tensor's data inside the file at the alignment, a known architecture, and the tokenizer
// keys the loader asserts on. The weights themselves are never read.
//
// Stateless; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velory {

struct GgufModelFile {
    // The model families the loader is known to handle and the catalogue uses.
    static std::span<const std::string_view> knownArchitectures();

    // None when the file passes, else why not (English, for logs and errors; it names no
    // path).
    static std::optional<std::string> problem(const std::filesystem::path& file);
};

}  // namespace velory
