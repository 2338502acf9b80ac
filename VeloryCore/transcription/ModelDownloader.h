// ModelDownloader: fetches a ggml Whisper model file from the model hub's whisper.cpp
// repository into a folder below a download base, and returns that folder. The hub's base
// URL is "https://huggingface.co/ggerganov/whisper.cpp/resolve/main" unless the
// environment variable VELORY_MODEL_HUB_URL (read once per process) or the constructor
// says otherwise; tests point it at a loopback server.
//
// The transfer itself is FileDownload's: HTTPS only (loopback HTTP in tests), checked
// length and digest before the file is renamed into place, nothing left behind on failure.
//
// download() blocks and may be called from any thread; progress is reported on that thread.
#pragma once

#include "VeloryCore/transcription/net/FileDownload.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velory {

class ModelDownloader {
public:
    using Digest = FileDownload::Digest;

    // One file of the hub repository, by the download name the model catalogue uses.
    struct HubFile {
        std::string downloadName;  // "tiny"
        std::string fileName;      // "ggml-tiny.bin"
        std::optional<Digest> digest;
        bool operator==(const HubFile&) const = default;
    };

    using Progress = FileDownload::Progress;
    using ProgressHandler = FileDownload::ProgressHandler;

    // The four catalogue models with the SHA-1 digests whisper.cpp publishes for them.
    static const std::vector<HubFile>& defaultFiles();
    static std::string defaultBaseUrl();

    explicit ModelDownloader(std::string baseUrl = defaultBaseUrl(), std::vector<HubFile> files = defaultFiles());

    // Downloads `downloadName` into base/"whisper.cpp"/downloadName/ and returns that folder.
    // A name the file list does not know is fetched as "ggml-" + name + ".bin" without a
    // digest check. When the file is already there, nothing is fetched.
    // Throws ModelStorageError for a name that is not a plain name, NetworkError when the
    // transfer fails, LocalWhisperError::downloadFailed when the address is neither HTTPS nor
    // loopback HTTP, the hub answers with an error status, or the file fails its length or
    // digest check or cannot be written, and CancellationError when `stop` is requested.
    std::filesystem::path download(std::string_view downloadName, const std::filesystem::path& base,
                                   const ProgressHandler& progress = {}, std::stop_token stop = {}) const;

    // The file name and digest used for `downloadName`.
    HubFile fileFor(std::string_view downloadName) const;

    // The lower-case hex digest of a file. Throws std::runtime_error when it cannot be read.
    static std::string digestOf(const std::filesystem::path& file, Digest::Algorithm algorithm) {
        return FileDownload::digestOf(file, algorithm);
    }

private:
    std::string baseUrl_;
    std::vector<HubFile> files_;
};

}  // namespace velory
