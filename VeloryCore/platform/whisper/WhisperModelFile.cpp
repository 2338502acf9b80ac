#include "VeloryCore/platform/whisper/WhisperModelFile.h"

#include <ggml.h>

#include <array>
#include <cstdint>
#include <fstream>

namespace velory::whisper {
namespace {

class Reader {
public:
    explicit Reader(const std::filesystem::path& file) : in_(file, std::ios::binary) {
        std::error_code error;
        size_ = std::filesystem::file_size(file, error);
        if (error) in_.setstate(std::ios::failbit);
    }

    bool ok() const { return static_cast<bool>(in_); }
    std::uint64_t position() { return static_cast<std::uint64_t>(in_.tellg()); }
    std::uint64_t remaining() { return ok() ? size_ - position() : 0; }

    bool i32(std::int32_t& value) {
        return remaining() >= sizeof value && static_cast<bool>(in_.read(reinterpret_cast<char*>(&value), sizeof value));
    }
    bool skip(std::uint64_t bytes) {
        if (remaining() < bytes) return false;
        in_.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
        return ok();
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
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
