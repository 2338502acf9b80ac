#include "VeloryCore/transcription/net/FileDownload.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/net/CurlHandles.h"
#include "VeloryCore/transcription/net/NetworkError.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <utility>

namespace velory {
namespace {

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using DigestPtr = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

const EVP_MD* evpFor(FileDownload::Digest::Algorithm algorithm) {
    return algorithm == FileDownload::Digest::Algorithm::sha1 ? EVP_sha1() : EVP_sha256();
}

DigestPtr newDigest(FileDownload::Digest::Algorithm algorithm) {
    DigestPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), evpFor(algorithm), nullptr) != 1)
        throw std::runtime_error("The digest could not be initialised.");
    return context;
}

std::string finishDigest(EVP_MD_CTX* context) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1)
        throw std::runtime_error("The digest could not be computed.");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0xf]);
    }
    return hex;
}

// A temporary file beside the destination, removed on destruction unless committed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& folder) {
        std::string pattern = (folder / ".download-XXXXXX").string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw FileDownloadError("the model folder cannot be written (" +
                                                    std::string(std::strerror(errno)) + ")");
        path_ = pattern;
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd_, data, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    // Flushes to disk and renames into place; only then does the file count as complete.
    void commit(const std::filesystem::path& destination) {
        if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0)
            throw FileDownloadError("the model file could not be written");
        std::error_code error;
        std::filesystem::rename(path_, destination, error);
        if (error) throw FileDownloadError("the model file could not be put in place");
        committed_ = true;
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool committed_ = false;
};

struct Transfer {
    TemporaryFile* file;
    EVP_MD_CTX* digest;
    const FileDownload::ProgressHandler* progress;
    const std::stop_token* stop;
    std::int64_t received = 0;
    std::int64_t reported = 0;
    std::optional<std::int64_t> total;
    bool writeFailed = false;
    // An exception from the progress handler must not unwind through libcurl, which would
    // skip its clean-up and keep the connection; it ends the transfer and is rethrown after.
    std::exception_ptr handlerError{};
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (!t.file->write(data, bytes)) {
        t.writeFailed = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    if (t.digest && EVP_DigestUpdate(t.digest, data, bytes) != 1) {
        t.writeFailed = true;
        return 0;
    }
    t.received += static_cast<std::int64_t>(bytes);
    return bytes;
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.stop->stop_requested()) return 1;  // aborts the transfer
    if (total > 0) t.total = total;
    // curl calls in at least once a second even when nothing arrived; report only news.
    if (*t.progress && now > 0 && t.received != t.reported) {
        t.reported = t.received;
        try {
            (*t.progress)(FileDownload::Progress{t.received, t.total});
        } catch (...) {
            t.handlerError = std::current_exception();
            return 1;
        }
    }
    return 0;
}

}  // namespace

bool FileDownload::isAllowedAddress(const std::string& url) {
    const std::string scheme = curl::schemeOf(url), host = curl::hostOf(url);
    return scheme == "https" || (scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]"));
}

void FileDownload::fetch(const std::string& url, const std::optional<Digest>& expected,
                         const std::filesystem::path& destination, const ProgressHandler& progress,
                         const std::stop_token& stop) {
    // The file is parsed in this process: it comes over TLS, or from this machine.
    if (!isAllowedAddress(url)) throw FileDownloadError("the model hub address does not use HTTPS");
    throwIfStopRequested(stop);

    // A model is one long transfer to a host no other request uses, so it runs on a handle
    // of its own rather than through the shared session.
    curl::ensureGlobalInit();

    TemporaryFile temporary(destination.parent_path());
    DigestPtr digest = expected ? newDigest(expected->algorithm) : nullptr;
    Transfer transfer{&temporary, digest.get(), &progress, &stop, 0, 0, std::nullopt, false};
    const auto logger = log::logger("ModelManager");
    logger->info("Downloading {}", SecretRedactor::redact(url));

    curl::EasyPtr handle(curl_easy_init());
    if (!handle) throw FileDownloadError("the transfer could not be set up");
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};
    CURL* h = handle.get();
    curl::setOption(h, CURLOPT_URL, url.c_str());
    curl::setOption(h, CURLOPT_ERRORBUFFER, errorBuffer.data());
    curl::setOption(h, CURLOPT_FOLLOWLOCATION, 1L);  // the hub redirects to its file store
    curl::setOption(h, CURLOPT_MAXREDIRS, 10L);
    curl::setOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl::setOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl::setOption(h, CURLOPT_FAILONERROR, 1L);
    curl::setOption(h, CURLOPT_NOSIGNAL, 1L);
    curl::setOption(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled transfer ends after a minute below 1 byte/s; a slow one goes on.
    curl::setOption(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl::setOption(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl::setOption(h, CURLOPT_WRITEFUNCTION, &onData);
    curl::setOption(h, CURLOPT_WRITEDATA, &transfer);
    curl::setOption(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl::setOption(h, CURLOPT_XFERINFODATA, &transfer);
    curl::setOption(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode result = curl_easy_perform(h);
    if (transfer.handlerError) std::rethrow_exception(transfer.handlerError);
    if (stop.stop_requested()) throw CancellationError();
    if (transfer.writeFailed) throw FileDownloadError("the model file could not be written");
    if (result == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        logger->error("Download of {} failed with HTTP {}", SecretRedactor::redact(url), status);
        throw FileDownloadError("the model hub answered HTTP " + std::to_string(status));
    }
    if (result != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
        logger->error("Download of {} failed: {}", SecretRedactor::redact(url),
                      SecretRedactor::redact(errorBuffer[0] != '\0' ? errorBuffer.data() : curl_easy_strerror(result)));
        throw NetworkError(NetworkError::kindFor(result, osErrno), result, errorBuffer.data());
    }

    curl_off_t announced = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0 && announced != transfer.received)
        throw FileDownloadError("the model file arrived incomplete (" + std::to_string(transfer.received) + " of " +
                                std::to_string(announced) + " bytes)");
    if (transfer.received == 0) throw FileDownloadError("the model file arrived empty");
    if (expected && finishDigest(digest.get()) != expected->hex)
        throw FileDownloadError("the model file does not match its published digest");
    if (progress) progress(Progress{transfer.received, transfer.received});

    temporary.commit(destination);
    logger->info("Downloaded {} ({} bytes)", destination.filename().string(), transfer.received);
}

std::string FileDownload::digestOf(const std::filesystem::path& file, Digest::Algorithm algorithm) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("The file cannot be read: " + file.string());
    DigestPtr context = newDigest(algorithm);
    std::array<char, 1 << 16> buffer{};
    while (in) {
        in.read(buffer.data(), buffer.size());
        if (in.gcount() > 0 && EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount())) != 1)
            throw std::runtime_error("The digest could not be computed.");
    }
    return finishDigest(context.get());
}

}  // namespace velory
