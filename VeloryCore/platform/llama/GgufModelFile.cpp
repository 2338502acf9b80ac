#include "VeloryCore/platform/llama/GgufModelFile.h"

#include <ggml.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_set>
#include <vector>

namespace velory {
namespace {

constexpr std::uint32_t kDefaultAlignment = 32;
constexpr int kMaxDimensions = 4;

enum ValueType : std::uint32_t {
    u8 = 0, i8 = 1, u16 = 2, i16 = 3, u32 = 4, i32 = 5, f32 = 6, boolean = 7,
    string = 8, array = 9, u64 = 10, i64 = 11, f64 = 12, valueTypeCount = 13
};

std::uint64_t scalarSize(std::uint32_t type) {
    switch (type) {
        case u8: case i8: case boolean: return 1;
        case u16: case i16: return 2;
        case u32: case i32: case f32: return 4;
        case u64: case i64: case f64: return 8;
        default: return 0;
    }
}

// The file, mapped read-only. Only the pages the walk touches are read; the weights stay
// on disk.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            size_ = static_cast<std::uint64_t>(info.st_size);
            void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) data_ = static_cast<const unsigned char*>(data);
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return data_; }
    std::uint64_t size() const { return size_; }

private:
    const unsigned char* data_ = nullptr;
    std::uint64_t size_ = 0;
};

// What the walk keeps of a key's value: scalars as numbers, strings as views into the map,
// arrays as their element type and count (string arrays also as views).
struct Value {
    std::uint32_t type = 0;
    std::uint64_t number = 0;
    std::string_view text;
    std::uint32_t elementType = 0;
    std::uint64_t count = 0;
    std::vector<std::string_view> strings;
};

class Walker {
public:
    Walker(const unsigned char* data, std::uint64_t size) : data_(data), size_(size) {}

    std::uint64_t position() const { return position_; }
    std::uint64_t remaining() const { return size_ - position_; }

    template <typename T>
    bool read(T& value) {
        if (remaining() < sizeof(T)) return false;
        std::memcpy(&value, data_ + position_, sizeof(T));
        position_ += sizeof(T);
        return true;
    }
    bool text(std::string_view& value) {
        std::uint64_t length = 0;
        if (!read(length) || length > remaining()) return false;
        value = std::string_view(reinterpret_cast<const char*>(data_ + position_), static_cast<std::size_t>(length));
        position_ += length;
        return true;
    }
    bool skip(std::uint64_t bytes) {
        if (bytes > remaining()) return false;
        position_ += bytes;
        return true;
    }

private:
    const unsigned char* data_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

// Reads one value of `type`; `keepStrings` keeps the elements of a string array.
std::optional<std::string> readValue(Walker& in, std::uint32_t type, Value& value, bool keepStrings) {
    value.type = type;
    if (type == string) {
        if (!in.text(value.text)) return "a text value runs past the end of the file";
        return std::nullopt;
    }
    if (type == array) {
        if (!in.read(value.elementType) || !in.read(value.count))
            return "an array header runs past the end of the file";
        if (value.elementType == array) return "the file holds a nested array";
        if (value.elementType == string) {
            // Each element takes at least its 8-byte length.
            if (value.count > in.remaining() / 8) return "an array count runs past the end of the file";
            if (keepStrings) value.strings.reserve(static_cast<std::size_t>(value.count));
            for (std::uint64_t i = 0; i < value.count; ++i) {
                std::string_view element;
                if (!in.text(element)) return "a text in an array runs past the end of the file";
                if (keepStrings) value.strings.push_back(element);
            }
            return std::nullopt;
        }
        const std::uint64_t size = scalarSize(value.elementType);
        if (size == 0) return "an array has an unknown element type";
        if (value.count > in.remaining() / size) return "an array runs past the end of the file";
        in.skip(value.count * size);
        return std::nullopt;
    }
    const std::uint64_t size = scalarSize(type);
    if (size == 0) return "a value has an unknown type";
    if (in.remaining() < size) return "a value runs past the end of the file";
    std::uint64_t number = 0;
    if (type == u8 || type == boolean) { std::uint8_t v = 0; in.read(v); number = v; }
    else if (type == u16) { std::uint16_t v = 0; in.read(v); number = v; }
    else if (type == u32) { std::uint32_t v = 0; in.read(v); number = v; }
    else if (type == u64) { in.read(number); }
    else in.skip(size);
    value.number = number;
    return std::nullopt;
}

std::optional<std::string> tokenizerProblem(const std::map<std::string_view, Value>& keys) {
    const auto find = [&](std::string_view key) -> const Value* {
        const auto it = keys.find(key);
        return it == keys.end() ? nullptr : &it->second;
    };
    const Value* model = find("tokenizer.ggml.model");
    if (model == nullptr || model->type != string) return "the tokenizer model is missing";
    // Byte-level BPE is what the catalogue's models use; the other tokenizers take other
    // keys this check does not know.
    if (model->text != "gpt2") return "the tokenizer model is not byte-level BPE";
    const Value* pre = find("tokenizer.ggml.pre");
    if (pre != nullptr && pre->type != string) return "the pre-tokenizer is not a text";
    const Value* tokens = find("tokenizer.ggml.tokens");
    if (tokens == nullptr || tokens->type != array || tokens->elementType != string || tokens->count == 0)
        return "the tokenizer's token list is missing";
    if (tokens->count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return "the token list is too long";
    std::unordered_set<std::string_view> seen;
    seen.reserve(tokens->strings.size());
    for (const std::string_view token : tokens->strings) {
        // The loader renames an empty token, and the new name could clash with another.
        if (token.empty()) return "the token list holds an empty token";
        if (!seen.insert(token).second) return "the token list holds a token twice";
    }
    const Value* merges = find("tokenizer.ggml.merges");
    if (merges == nullptr || merges->type != array || merges->elementType != string)
        return "the tokenizer's merges are missing";
    if (const Value* types = find("tokenizer.ggml.token_type");
        types != nullptr && (types->type != array || types->elementType != i32 || types->count < tokens->count))
        return "the token types do not cover the token list";
    if (const Value* scores = find("tokenizer.ggml.scores");
        scores != nullptr && (scores->type != array || scores->elementType != f32 || scores->count < tokens->count))
        return "the token scores do not cover the token list";
    for (const auto& [key, value] : keys) {
        if (!key.starts_with("tokenizer.ggml.") || !key.ends_with("_token_id")) continue;
        if (value.type != u32) return "a special token id is not a 32-bit number";
        if (value.number >= tokens->count) return "a special token id lies outside the token list";
    }
    const auto flag = [&](std::string_view key) {
        const Value* v = find(key);
        return v != nullptr && v->type == boolean && v->number != 0;
    };
    if (flag("tokenizer.ggml.add_bos_token") && find("tokenizer.ggml.bos_token_id") == nullptr)
        return "the tokenizer adds a start token it does not name";
    if (flag("tokenizer.ggml.add_eos_token") && find("tokenizer.ggml.eos_token_id") == nullptr)
        return "the tokenizer adds an end token it does not name";
    if (const Value* chat = find("tokenizer.chat_template"); chat != nullptr && chat->type != string)
        return "the chat template is not a text";
    return std::nullopt;
}

}  // namespace

std::span<const std::string_view> GgufModelFile::knownArchitectures() {
    static constexpr std::array<std::string_view, 1> kArchitectures{"qwen2"};
    return kArchitectures;
}

std::optional<std::string> GgufModelFile::problem(const std::filesystem::path& file) {
    const MappedFile mapped(file);
    if (mapped.data() == nullptr) return "the file cannot be read";
    Walker in(mapped.data(), mapped.size());

    std::array<char, 4> magic{};
    if (!in.read(magic) || std::memcmp(magic.data(), "GGUF", 4) != 0) return "the file is not a GGUF file";
    std::uint32_t version = 0;
    std::uint64_t tensorCount = 0, keyCount = 0;
    if (!in.read(version) || !in.read(tensorCount) || !in.read(keyCount)) return "the header is cut short";
    if (version != 2 && version != 3) return "the GGUF version is not supported";
    // A key-value takes at least 8 + 4 + 1 bytes and a tensor entry 8 + 4 + 8 + 4 + 8.
    if (keyCount > in.remaining() / 13) return "the key count runs past the end of the file";
    if (tensorCount > in.remaining() / 32) return "the tensor count runs past the end of the file";

    std::map<std::string_view, Value> keys;
    for (std::uint64_t i = 0; i < keyCount; ++i) {
        std::string_view key;
        std::uint32_t type = 0;
        if (!in.text(key) || !in.read(type)) return "a key runs past the end of the file";
        if (key.empty()) return "a key is empty";
        if (type >= valueTypeCount) return "a value has an unknown type";
        Value value;
        const bool keep = key == "tokenizer.ggml.tokens";
        if (auto failure = readValue(in, type, value, keep)) return failure;
        if (!keys.emplace(key, std::move(value)).second) return "a key appears twice";
    }

    std::uint64_t alignment = kDefaultAlignment;
    if (const auto it = keys.find("general.alignment"); it != keys.end()) {
        if (it->second.type != u32 || it->second.number == 0 || (it->second.number & (it->second.number - 1)) != 0)
            return "the alignment is not a power of two";
        alignment = it->second.number;
    }
    const auto architecture = keys.find("general.architecture");
    if (architecture == keys.end() || architecture->second.type != string) return "the architecture is missing";
    bool known = false;
    for (const std::string_view name : knownArchitectures()) known = known || architecture->second.text == name;
    if (!known) return "the architecture is not one this build can run";
    if (auto failure = tokenizerProblem(keys)) return failure;

    struct Extent {
        std::uint64_t offset;
        std::uint64_t bytes;
    };
    std::vector<Extent> extents;
    std::unordered_set<std::string_view> names;
    for (std::uint64_t i = 0; i < tensorCount; ++i) {
        std::string_view name;
        std::uint32_t dimensions = 0;
        if (!in.text(name) || !in.read(dimensions)) return "the tensor table runs past the end of the file";
        if (name.empty() || name.size() >= GGML_MAX_NAME) return "a tensor name is empty or too long";
        if (!names.insert(name).second) return "a tensor appears twice";
        if (dimensions == 0 || dimensions > kMaxDimensions) return "a tensor has an unsupported number of dimensions";
        std::array<std::uint64_t, kMaxDimensions> shape{1, 1, 1, 1};
        for (std::uint32_t d = 0; d < dimensions; ++d)
            if (!in.read(shape[d])) return "the tensor table runs past the end of the file";
        std::uint32_t type = 0;
        std::uint64_t offset = 0;
        if (!in.read(type) || !in.read(offset)) return "the tensor table runs past the end of the file";
        if (type >= GGML_TYPE_COUNT) return "a tensor has an unknown type";
        const auto blockSize = static_cast<std::uint64_t>(ggml_blck_size(static_cast<ggml_type>(type)));
        const auto typeSize = static_cast<std::uint64_t>(ggml_type_size(static_cast<ggml_type>(type)));
        if (blockSize == 0 || typeSize == 0) return "a tensor has a type that is no longer supported";
        if (shape[0] % blockSize != 0) return "a tensor's rows do not fill whole blocks";
        // Bytes = rows' blocks × block size × the other dimensions, refused on overflow.
        std::uint64_t bytes = shape[0] / blockSize;
        for (const std::uint64_t factor : {typeSize, shape[1], shape[2], shape[3]}) {
            if (factor != 0 && bytes > std::numeric_limits<std::uint64_t>::max() / factor)
                return "a tensor's size overflows";
            bytes *= factor;
        }
        if (offset % alignment != 0) return "a tensor's data is not aligned";
        extents.push_back({offset, bytes});
    }

    const std::uint64_t dataStart = (in.position() + alignment - 1) / alignment * alignment;
    if (dataStart > mapped.size()) return "the tensor data is missing";
    const std::uint64_t dataSize = mapped.size() - dataStart;
    for (const Extent& extent : extents)
        if (extent.offset > dataSize || extent.bytes > dataSize - extent.offset)
            return "a tensor's data runs past the end of the file";
    return std::nullopt;
}

}  // namespace velory
