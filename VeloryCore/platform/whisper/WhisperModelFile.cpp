#include "VeloryCore/platform/whisper/WhisperModelFile.h"

#include <ggml.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velory::whisper {
namespace {

// Reads the file front to back through one buffer; the vocabulary is tens of thousands of
// tiny records, and a seek per record would cost more than the load it guards. After a
// skip over weights only a tensor header of a few hundred bytes follows, so the next read
// takes one page rather than the whole buffer.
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

    bool i32(std::int32_t& value) { return read(&value, sizeof value); }

    bool text(std::string& out, std::size_t length) {
        if (remaining() < length) return false;
        out.resize(length);
        return read(out.data(), length);
    }

    bool skip(std::uint64_t bytes) {
        if (remaining() < bytes) return false;
        position_ += bytes;
        if (bytes <= end_ - next_) {
            next_ += static_cast<std::size_t>(bytes);
        } else {
            next_ = end_ = 0;  // past the buffer: the next read starts at position_
            fileOffset_ = position_;
            afterJump_ = true;
        }
        return true;
    }

private:
    bool read(void* out, std::size_t length) {
        if (remaining() < length) return false;
        auto* to = static_cast<char*>(out);
        while (length > 0) {
            if (end_ == next_ && !refill()) return false;
            const std::size_t take = std::min(length, end_ - next_);
            std::memcpy(to, buffer_.data() + next_, take);
            to += take;
            length -= take;
            next_ += take;
            position_ += take;
        }
        return true;
    }

    // Moves the unread rest to the front and reads after it.
    bool refill() {
        const std::size_t rest = end_ - next_;
        std::memmove(buffer_.data(), buffer_.data() + next_, rest);
        next_ = 0;
        end_ = rest;
        const std::size_t wanted = afterJump_ ? std::min<std::size_t>(kPage, buffer_.size() - end_) : buffer_.size() - end_;
        afterJump_ = false;
        const ssize_t got = ::pread(fd_, buffer_.data() + end_, wanted, static_cast<off_t>(fileOffset_));
        if (got <= 0) return ok_ = false;
        end_ += static_cast<std::size_t>(got);
        fileOffset_ += static_cast<std::uint64_t>(got);
        return end_ > rest;
    }

    static constexpr std::size_t kPage = 4096;

    int fd_;
    bool ok_ = true;
    bool afterJump_ = false;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;    // the reader's logical position in the file
    std::uint64_t fileOffset_ = 0;  // where the next pread starts
    std::array<char, 1 << 16> buffer_{};
    std::size_t next_ = 0, end_ = 0;
};

// The eleven values after the magic, in file order.
struct Header {
    std::int32_t vocabulary, audioContext, audioState, audioHeads, audioLayers;
    std::int32_t textContext, textState, textHeads, textLayers, mels, ftype;
};

// Special tokens sit at fixed ids from 50256 up (English-only models have 51864 tokens,
// multilingual ones 51865 or 51866): whisper.cpp indexes them without looking at the size.
constexpr std::int32_t kSmallestVocabulary = 51864;
constexpr std::int32_t kFftBins = 1 + 400 / 2;
constexpr int kMaxDimensions = 4;
constexpr std::int32_t kMaxNameLength = 256;
// The least a tensor record can take: its three header values, one extent, a name and one
// 32-bit value. Bounds the tensor count the header may promise by what the file holds.
constexpr std::uint64_t kSmallestTensorRecord = 3 * 4 + 4 + 15 + 4;
// whisper.cpp counts a tensor's elements in 32 bits.
constexpr std::int64_t kMaxElements = std::numeric_limits<std::int32_t>::max();

// The type of the large matrices for the header's ftype: the types whisper.cpp's own
// converter and quantizer write. Anything else is refused here; ggml aborts the process on
// an ftype it does not know.
std::optional<ggml_type> weightType(std::int32_t ftype) {
    if (ftype / GGML_QNT_VERSION_FACTOR > GGML_QNT_VERSION) return std::nullopt;
    switch (ftype % GGML_QNT_VERSION_FACTOR) {
        case GGML_FTYPE_ALL_F32: return GGML_TYPE_F32;
        case GGML_FTYPE_MOSTLY_F16: return GGML_TYPE_F16;
        case GGML_FTYPE_MOSTLY_Q4_0: return GGML_TYPE_Q4_0;
        case GGML_FTYPE_MOSTLY_Q4_1: return GGML_TYPE_Q4_1;
        case GGML_FTYPE_MOSTLY_Q5_0: return GGML_TYPE_Q5_0;
        case GGML_FTYPE_MOSTLY_Q5_1: return GGML_TYPE_Q5_1;
        case GGML_FTYPE_MOSTLY_Q8_0: return GGML_TYPE_Q8_0;
        case GGML_FTYPE_MOSTLY_Q2_K: return GGML_TYPE_Q2_K;
        case GGML_FTYPE_MOSTLY_Q3_K: return GGML_TYPE_Q3_K;
        case GGML_FTYPE_MOSTLY_Q4_K: return GGML_TYPE_Q4_K;
        case GGML_FTYPE_MOSTLY_Q5_K: return GGML_TYPE_Q5_K;
        case GGML_FTYPE_MOSTLY_Q6_K: return GGML_TYPE_Q6_K;
        default: return std::nullopt;
    }
}

// What one tensor of the layout must be.
struct Expected {
    std::size_t slot = 0;  // its place among all the tensors the layout needs
    ggml_type type = GGML_TYPE_F32;
    std::array<std::int64_t, kMaxDimensions> extents{1, 1, 1, 1};
};

// A tensor of a block, relative to the block's width: `matrix` tensors have the weight type
// and two extents, the rest are F32 vectors. A multiplier of 4 is the feed-forward width.
struct BlockTensor {
    std::string_view suffix;
    bool matrix;
    int columns;  // times the width
    int rows;     // times the width (matrices only)
};

constexpr std::array<BlockTensor, 15> kBlock{{
    {"mlp_ln.weight", false, 1, 0},     {"mlp_ln.bias", false, 1, 0},     {"mlp.0.weight", true, 1, 4},
    {"mlp.0.bias", false, 4, 0},        {"mlp.2.weight", true, 4, 1},     {"mlp.2.bias", false, 1, 0},
    {"attn_ln.weight", false, 1, 0},    {"attn_ln.bias", false, 1, 0},    {"attn.query.weight", true, 1, 1},
    {"attn.query.bias", false, 1, 0},   {"attn.key.weight", true, 1, 1},  {"attn.value.weight", true, 1, 1},
    {"attn.value.bias", false, 1, 0},   {"attn.out.weight", true, 1, 1},  {"attn.out.bias", false, 1, 0},
}};
// A decoder block has these besides, attending to the encoder's output.
constexpr std::array<BlockTensor, 9> kCrossAttention{{
    {"cross_attn_ln.weight", false, 1, 0},     {"cross_attn_ln.bias", false, 1, 0},
    {"cross_attn.query.weight", true, 1, 1},   {"cross_attn.query.bias", false, 1, 0},
    {"cross_attn.key.weight", true, 1, 1},     {"cross_attn.value.weight", true, 1, 1},
    {"cross_attn.value.bias", false, 1, 0},    {"cross_attn.out.weight", true, 1, 1},
    {"cross_attn.out.bias", false, 1, 0},
}};
constexpr std::size_t kGlobalTensors = 11;  // the seven of the encoder and four of the decoder

// The tensors whisper.cpp creates for a header, looked up by name. Slots number them
// 0 ... count() - 1: the globals, then every encoder block, then every decoder block.
class Layout {
public:
    Layout(const Header& header, ggml_type weights)
        : h_(header), weights_(weights), convolution_(weights == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16) {}

    std::uint64_t count() const {
        return kGlobalTensors + kBlock.size() * static_cast<std::uint64_t>(h_.audioLayers) +
               (kBlock.size() + kCrossAttention.size()) * static_cast<std::uint64_t>(h_.textLayers);
    }

    std::optional<Expected> find(std::string_view name) const {
        const std::int64_t s = h_.audioState;  // equal to the text width, checked before
        const auto global = [&](std::size_t slot, ggml_type type, std::initializer_list<std::int64_t> extents) {
            Expected e{slot, type, {1, 1, 1, 1}};
            std::size_t d = 0;
            for (std::int64_t n : extents) e.extents[d++] = n;
            return e;
        };
        if (name == "encoder.positional_embedding") return global(0, GGML_TYPE_F32, {s, h_.audioContext});
        if (name == "encoder.conv1.weight") return global(1, convolution_, {3, h_.mels, s});
        if (name == "encoder.conv1.bias") return global(2, GGML_TYPE_F32, {1, s});
        if (name == "encoder.conv2.weight") return global(3, convolution_, {3, s, s});
        if (name == "encoder.conv2.bias") return global(4, GGML_TYPE_F32, {1, s});
        if (name == "encoder.ln_post.weight") return global(5, GGML_TYPE_F32, {s});
        if (name == "encoder.ln_post.bias") return global(6, GGML_TYPE_F32, {s});
        if (name == "decoder.positional_embedding") return global(7, GGML_TYPE_F32, {s, h_.textContext});
        if (name == "decoder.token_embedding.weight") return global(8, weights_, {s, h_.vocabulary});
        if (name == "decoder.ln.weight") return global(9, GGML_TYPE_F32, {s});
        if (name == "decoder.ln.bias") return global(10, GGML_TYPE_F32, {s});

        const bool encoder = name.starts_with("encoder.blocks.");
        if (!encoder && !name.starts_with("decoder.blocks.")) return std::nullopt;
        name.remove_prefix(std::string_view("encoder.blocks.").size());
        const std::optional<std::int64_t> layer = blockNumber(name, encoder ? h_.audioLayers : h_.textLayers);
        if (!layer) return std::nullopt;
        const std::size_t perBlock = encoder ? kBlock.size() : kBlock.size() + kCrossAttention.size();
        const std::size_t first = kGlobalTensors + (encoder ? 0 : kBlock.size() * static_cast<std::size_t>(h_.audioLayers)) +
                                  perBlock * static_cast<std::size_t>(*layer);
        for (std::size_t i = 0; i < perBlock; ++i) {
            const BlockTensor& t = i < kBlock.size() ? kBlock[i] : kCrossAttention[i - kBlock.size()];
            if (name != t.suffix) continue;
            Expected e{first + i, t.matrix ? weights_ : GGML_TYPE_F32, {t.columns * s, 1, 1, 1}};
            if (t.matrix) e.extents[1] = t.rows * s;
            return e;
        }
        return std::nullopt;
    }

private:
    // "N." at the front of `rest` as whisper.cpp writes it (decimal, no leading zero), below
    // `layers`; `rest` keeps what follows the dot.
    static std::optional<std::int64_t> blockNumber(std::string_view& rest, std::int32_t layers) {
        const std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string_view::npos || dot > 10 || (dot > 1 && rest[0] == '0')) return std::nullopt;
        std::int64_t n = 0;
        for (std::size_t i = 0; i < dot; ++i) {
            if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
            n = n * 10 + (rest[i] - '0');
        }
        if (n >= layers) return std::nullopt;
        rest.remove_prefix(dot + 1);
        return n;
    }

    Header h_;
    ggml_type weights_;
    ggml_type convolution_;
};

std::optional<std::string> headerProblem(const Header& h) {
    const std::array<std::int32_t, 10> counts{h.vocabulary, h.audioContext, h.audioState, h.audioHeads, h.audioLayers,
                                              h.textContext, h.textState, h.textHeads, h.textLayers, h.mels};
    for (std::int32_t n : counts)
        if (n <= 0) return "the model header is invalid";
    if (!weightType(h.ftype)) return "the model's weight format (" + std::to_string(h.ftype) + ") is not supported";
    if (h.vocabulary < kSmallestVocabulary) return "the model header is invalid (vocabulary too small)";
    // The encoder's output feeds the decoder's cross attention, so the widths must agree,
    // and each attention splits its width evenly among its heads.
    if (h.audioState != h.textState) return "the model header is invalid (encoder and decoder widths differ)";
    if (h.audioState % h.audioHeads != 0 || h.textState % h.textHeads != 0)
        return "the model header is invalid (attention heads do not divide the width)";
    return std::nullopt;
}

// The data bytes of a tensor, or none when its extents do not fit the type or whisper.cpp's
// 32-bit element count.
std::optional<std::uint64_t> dataBytes(const Expected& e) {
    std::int64_t elements = 1;
    for (std::int64_t n : e.extents) {
        if (n <= 0 || n > kMaxElements) return std::nullopt;
        elements *= n;  // at most (2^31)^2 before the check below stops the product
        if (elements > kMaxElements) return std::nullopt;
    }
    const auto block = static_cast<std::int64_t>(ggml_blck_size(e.type));
    if (e.extents[0] % block != 0) return std::nullopt;
    return static_cast<std::uint64_t>(elements / block) * ggml_type_size(e.type);
}

}  // namespace

std::optional<std::string> ModelFile::problem(const std::filesystem::path& file) {
    Reader in(file);
    if (!in.ok()) return "the file cannot be read";

    std::int32_t magic = 0;
    if (!in.i32(magic) || static_cast<std::uint32_t>(magic) != GGML_FILE_MAGIC) return "not a ggml model file";
    Header h{};
    for (std::int32_t* value : {&h.vocabulary, &h.audioContext, &h.audioState, &h.audioHeads, &h.audioLayers,
                                &h.textContext, &h.textState, &h.textHeads, &h.textLayers, &h.mels, &h.ftype})
        if (!in.i32(*value)) return "the model header is cut off";
    if (auto problem = headerProblem(h)) return problem;

    std::int32_t mels = 0, bins = 0;
    if (!in.i32(mels) || !in.i32(bins)) return "the mel filters are cut off";
    if (mels != h.mels || bins != kFftBins) return "the mel filters do not match the model header";
    if (!in.skip(static_cast<std::uint64_t>(mels) * static_cast<std::uint64_t>(bins) * sizeof(float)))
        return "the mel filters are cut off";

    std::int32_t tokens = 0;
    if (!in.i32(tokens) || tokens < 0) return "the vocabulary is cut off";
    if (tokens > h.vocabulary) return "the vocabulary is larger than the model header says";
    for (std::int32_t i = 0; i < tokens; ++i) {
        std::int32_t length = 0;
        if (!in.i32(length) || length < 0 || !in.skip(static_cast<std::uint64_t>(length)))
            return "the vocabulary is cut off";
    }

    if (in.remaining() == 0) return "the file holds no weights";
    const Layout layout(h, *weightType(h.ftype));
    if (layout.count() > in.remaining() / kSmallestTensorRecord)
        return "the model header promises more tensors than the file holds";
    std::vector<bool> seen(static_cast<std::size_t>(layout.count()), false);
    std::uint64_t found = 0;
    std::string name;
    while (in.remaining() > 0) {
        std::int32_t dims = 0, nameLength = 0, type = 0;
        if (!in.i32(dims) || !in.i32(nameLength) || !in.i32(type)) return "a tensor header is cut off";
        if (dims < 1 || dims > kMaxDimensions || nameLength <= 0 || nameLength > kMaxNameLength)
            return "a tensor header is invalid";
        std::array<std::int64_t, kMaxDimensions> extents{1, 1, 1, 1};
        for (std::int32_t d = 0; d < dims; ++d) {
            std::int32_t extent = 0;
            if (!in.i32(extent)) return "a tensor header is cut off";
            extents[static_cast<std::size_t>(d)] = extent;
        }
        if (!in.text(name, static_cast<std::size_t>(nameLength))) return "a tensor header is cut off";
        const std::optional<Expected> expected = layout.find(name);
        if (!expected) return "the file holds a tensor the model does not use";
        if (seen[expected->slot]) return "the file holds a tensor twice";
        seen[expected->slot] = true;
        ++found;
        if (type != expected->type || extents != expected->extents)
            return "a tensor's shape or type does not match the model header";
        const std::optional<std::uint64_t> bytes = dataBytes(*expected);
        if (!bytes) return "a tensor's shape does not fit its type";
        if (!in.skip(*bytes)) return "the weights are cut off";
    }
    if (found != layout.count()) return "the file lacks tensors the model needs";
    return std::nullopt;
}

}  // namespace velory::whisper
