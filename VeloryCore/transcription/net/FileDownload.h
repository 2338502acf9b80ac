// FileDownload: fetches one large file (a model) over HTTPS into a destination path, whole
// or not at all. The body goes to a temporary file beside the destination and is renamed
// into place only after its length matches what the server announced and its digest matches
// the expected one; a failed or cancelled transfer removes the temporary file, so a file
// that exists at the destination is always complete and checked.
//
// Only HTTPS is used, except plain HTTP to this machine (the loopback address), and
// redirects go to HTTPS only. The file is treated as data: nothing here runs or parses it.
//
// fetch() blocks and may be called from any thread; progress is reported on that thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace velory {

// The transfer could not deliver a complete, checked file. what() is the reason in English
// ("the model hub answered HTTP 404"); callers wrap it in their own error.
class FileDownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FileDownload {
    struct Digest {
        enum class Algorithm : std::uint8_t { sha1, sha256 };
        Algorithm algorithm;
        std::string hex;  // lower case
        bool operator==(const Digest&) const = default;
    };

    struct Progress {
        std::int64_t bytesReceived = 0;
        std::optional<std::int64_t> totalBytes;  // none until the server announces a length
        bool operator==(const Progress&) const = default;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    // True for an https URL, or plain http to 127.0.0.1, localhost or [::1].
    static bool isAllowedAddress(const std::string& url);

    // Downloads `url` to `destination` (its folder must exist). Throws FileDownloadError when
    // the address is not allowed, the server answers with an error status, or the file fails
    // its length or digest check or cannot be written; NetworkError when the transfer fails;
    // CancellationError when `stop` is requested. An exception from `progress` ends the
    // transfer and is rethrown.
    static void fetch(const std::string& url, const std::optional<Digest>& digest,
                      const std::filesystem::path& destination, const ProgressHandler& progress,
                      const std::stop_token& stop);

    // The lower-case hex digest of a file. Throws std::runtime_error when it cannot be read.
    static std::string digestOf(const std::filesystem::path& file, Digest::Algorithm algorithm);
};

}  // namespace velory
