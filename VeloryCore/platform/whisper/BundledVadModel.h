// BundledVadModel: the Silero voice activity model (ggml-silero-v6.2.0.bin, 0.9 MB) built
// into the program, so that speaker labelling works offline and never waits for a download
// when a meeting stops. scripts/bootstrap makes the file from a pinned source; the build
// embeds it; every load checks it against its pinned digest before whisper.cpp reads it.
//
// Stateless; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velory::whisper {

struct BundledVadModel {
    // SHA-256 of the model file, as its publisher gives it.
    static constexpr std::string_view kSha256 = "2aa269b785eeb53a82983a20501ddf7c1d9c48e33ab63a41391ac6c9f7fb6987";

    // The model's bytes, read-only, for the life of the program.
    static std::span<const char> bytes();
    // None when `model` has the pinned digest, else why not (English, for errors and logs).
    static std::optional<std::string> problem(std::span<const char> model);
};

}  // namespace velory::whisper
