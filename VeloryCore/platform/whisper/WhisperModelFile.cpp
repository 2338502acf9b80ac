#include "VeloryCore/platform/whisper/WhisperModelFile.h"

#include <ggml.h>

#include <array>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velory::whisper {
namespace {

// Reads the file front to back through one buffer; the vocabulary is tens of thousands of
// tiny records, and a seek per record would cost more than the load it guards.
class Reader {
public:
    explicit Reader(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<std::uint64_t>(info.st_size);
        else ok_ = false;
    }
    ~Reader() {
        if (fd_ >= 0) ::close(fd_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool ok() const { return ok_; }
    std::uint64_t remaining() const { return ok_ ? size_ - position_ : 0; }

    bool i32(std::int32_t& value) {
        if (remaining() < sizeof value) return false;
        if (end_ - next_ < sizeof value && !refill()) return false;
        std::memcpy(&value, buffer_.data() + next_, sizeof value);
        next_ += sizeof value;
        position_ += sizeof value;
        return true;
    }

    bool skip(std::uint64_t bytes) {
        if (remaining() < bytes) return false;
        position_ += bytes;
        if (bytes <= end_ - next_) {
            next_ += static_cast<std::size_t>(bytes);
        } else {
            next_ = end_ = 0;  // past the buffer: the next read starts at position_
            fileOffset_ = position_;
        }
        return true;
    }

private:
    // Moves the unread rest to the front and reads after it.
    bool refill() {
        const std::size_t rest = end_ - next_;
        std::memmove(buffer_.data(), buffer_.data() + next_, rest);
        next_ = 0;
        end_ = rest;
        const ssize_t got = ::pread(fd_, buffer_.data() + end_, buffer_.size() - end_, static_cast<off_t>(fileOffset_));
        if (got <= 0) return ok_ = false;
        end_ += static_cast<std::size_t>(got);
        fileOffset_ += static_cast<std::uint64_t>(got);
        return end_ >= sizeof(std::int32_t);
    }

    int fd_;
    bool ok_ = true;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;    // the reader's logical position in the file
    std::uint64_t fileOffset_ = 0;  // where the next pread starts
    std::array<char, 1 << 16> buffer_{};
    std::size_t next_ = 0, end_ = 0;
};

}  // namespace

std::optional<std::string> ModelFile::problem(const std::filesystem::path& file) {
    Reader in(file);
    if (!in.ok()) return "the file cannot be read";

    std::int32_t magic = 0;
    if (!in.i32(magic) || static_cast<std::uint32_t>(magic) != GGML_FILE_MAGIC) return "not a ggml model file";
    std::array<std::int32_t, 11> hparams{};
    for (auto& value : hparams)
        if (!in.i32(value) || value < 0) return "the model header is cut off or invalid";

    std::int32_t mels = 0, bins = 0;
    if (!in.i32(mels) || !in.i32(bins) || mels <= 0 || bins <= 0 ||
        !in.skip(static_cast<std::uint64_t>(mels) * static_cast<std::uint64_t>(bins) * sizeof(float)))
        return "the mel filters are cut off";

    std::int32_t tokens = 0;
    if (!in.i32(tokens) || tokens < 0) return "the vocabulary is cut off";
    for (std::int32_t i = 0; i < tokens; ++i) {
        std::int32_t length = 0;
        if (!in.i32(length) || length < 0 || !in.skip(static_cast<std::uint64_t>(length)))
            return "the vocabulary is cut off";
    }

    int tensors = 0;
    while (in.remaining() > 0) {
        std::int32_t dims = 0, nameLength = 0, type = 0;
        if (!in.i32(dims) || !in.i32(nameLength) || !in.i32(type)) return "a tensor header is cut off";
        if (dims < 1 || dims > 4 || nameLength <= 0 || nameLength > 256 || type < 0 || type >= GGML_TYPE_COUNT ||
            ggml_type_size(static_cast<ggml_type>(type)) == 0)
            return "a tensor header is invalid";
        std::uint64_t elements = 1;
        for (std::int32_t d = 0; d < dims; ++d) {
            std::int32_t extent = 0;
            if (!in.i32(extent) || extent <= 0) return "a tensor header is invalid";
            elements *= static_cast<std::uint64_t>(extent);
            if (elements > (std::uint64_t{1} << 40)) return "a tensor header is invalid";
        }
        const auto block = static_cast<std::uint64_t>(ggml_blck_size(static_cast<ggml_type>(type)));
        const std::uint64_t bytes = elements / block * ggml_type_size(static_cast<ggml_type>(type));
        if (!in.skip(static_cast<std::uint64_t>(nameLength)) || !in.skip(bytes)) return "the weights are cut off";
        ++tensors;
    }
    if (tensors == 0) return "the file holds no weights";
    return std::nullopt;
}

}  // namespace velory::whisper
