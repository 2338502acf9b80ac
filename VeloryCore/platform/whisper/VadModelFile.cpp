#include "VeloryCore/platform/whisper/VadModelFile.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <span>
#include <vector>

namespace velory::whisper {
namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;  // "ggml"
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;  // the real file is under 1 MB

// The network whisper.cpp builds, whatever the file's header says: its hyper-parameters and
// every tensor with its ggml shape and element type (0 F32, 1 F16).
constexpr std::array<std::int32_t, 4> kEncoderIn{129, 128, 64, 64};
constexpr std::array<std::int32_t, 4> kEncoderOut{128, 64, 64, 128};
constexpr std::int32_t kKernel = 3, kLstm = 128, kFinalIn = 128, kFinalOut = 1;

struct TensorShape {
    std::array<std::int32_t, 3> ne;
    std::int32_t type;
};

const std::map<std::string, TensorShape>& expectedTensors() {
    static const std::map<std::string, TensorShape> tensors = [] {
        std::map<std::string, TensorShape> t;
        t["_model.stft.forward_basis_buffer"] = {{256, 1, 258}, 1};
        for (int i = 0; i < 4; ++i) {
            const std::string prefix = "_model.encoder." + std::to_string(i) + ".reparam_conv.";
            t[prefix + "weight"] = {{kKernel, kEncoderIn[i], kEncoderOut[i]}, 1};
            t[prefix + "bias"] = {{kEncoderOut[i], 1, 1}, 0};
        }
        t["_model.decoder.rnn.weight_ih"] = {{kLstm, 4 * kLstm, 1}, 0};
        t["_model.decoder.rnn.weight_hh"] = {{kLstm, 4 * kLstm, 1}, 0};
        t["_model.decoder.rnn.bias_ih"] = {{4 * kLstm, 1, 1}, 0};
        t["_model.decoder.rnn.bias_hh"] = {{4 * kLstm, 1, 1}, 0};
        t["_model.decoder.decoder.2.weight"] = {{kFinalIn, 1, 1}, 1};
        t["_model.decoder.decoder.2.bias"] = {{1, 1, 1}, 0};
        return t;
    }();
    return tensors;
}

class Cursor {
public:
    explicit Cursor(std::span<const char> bytes) : bytes_(bytes) {}
    bool i32(std::int32_t& value) {
        if (remaining() < sizeof value) return false;
        std::memcpy(&value, bytes_.data() + position_, sizeof value);
        position_ += sizeof value;
        return true;
    }
    bool text(std::size_t length, std::string& out) {
        if (remaining() < length) return false;
        out.assign(bytes_.data() + position_, length);
        position_ += length;
        return true;
    }
    bool skip(std::uint64_t length) {
        if (remaining() < length) return false;
        position_ += static_cast<std::size_t>(length);
        return true;
    }
    std::size_t remaining() const { return bytes_.size() - position_; }

private:
    std::span<const char> bytes_;
    std::size_t position_ = 0;
};

std::optional<std::string> check(Cursor& in) {
    std::int32_t magic = 0;
    if (!in.i32(magic) || static_cast<std::uint32_t>(magic) != kMagic) return "it is not a ggml file";
    std::int32_t typeLength = 0;
    std::string modelType;
    if (!in.i32(typeLength) || typeLength < 0 || typeLength > 64 || !in.text(static_cast<std::size_t>(typeLength), modelType))
        return "its header is cut short";
    std::int32_t version[3], window = 0, context = 0, layers = 0;
    if (!in.i32(version[0]) || !in.i32(version[1]) || !in.i32(version[2]) || !in.i32(window) || !in.i32(context) ||
        !in.i32(layers))
        return "its header is cut short";
    if (window != 512 || context != 64 || layers != 4) return "it is not a 16-kHz Silero VAD model";
    for (int i = 0; i < 4; ++i) {
        std::int32_t inChannels = 0, outChannels = 0, kernel = 0;
        if (!in.i32(inChannels) || !in.i32(outChannels) || !in.i32(kernel)) return "its header is cut short";
        if (inChannels != kEncoderIn[i] || outChannels != kEncoderOut[i] || kernel != kKernel)
            return "it is not a 16-kHz Silero VAD model";
    }
    std::int32_t lstmIn = 0, lstmHidden = 0, finalIn = 0, finalOut = 0;
    if (!in.i32(lstmIn) || !in.i32(lstmHidden) || !in.i32(finalIn) || !in.i32(finalOut))
        return "its header is cut short";
    if (lstmIn != kLstm || lstmHidden != kLstm || finalIn != kFinalIn || finalOut != kFinalOut)
        return "it is not a 16-kHz Silero VAD model";

    std::map<std::string, bool> seen;
    while (in.remaining() > 0) {
        std::int32_t dims = 0, nameLength = 0, type = 0;
        if (!in.i32(dims) || !in.i32(nameLength) || !in.i32(type)) return "a tensor header is cut short";
        if (dims < 0 || dims > 3 || nameLength <= 0 || nameLength > 256) return "a tensor header is malformed";
        std::array<std::int32_t, 3> ne{1, 1, 1};
        for (int d = 0; d < dims; ++d)
            if (!in.i32(ne[static_cast<std::size_t>(d)])) return "a tensor header is cut short";
        std::string name;
        if (!in.text(static_cast<std::size_t>(nameLength), name)) return "a tensor header is cut short";
        const auto expected = expectedTensors().find(name);
        if (expected == expectedTensors().end()) return "it holds an unknown tensor";
        if (seen[name]) return "it holds a tensor twice";
        seen[name] = true;
        if (ne != expected->second.ne || type != expected->second.type) return "tensor " + name + " has the wrong shape";
        const std::uint64_t elements = static_cast<std::uint64_t>(ne[0]) * ne[1] * ne[2];
        if (!in.skip(elements * (type == 1 ? 2 : 4))) return "its weights are cut short";
    }
    if (seen.size() != expectedTensors().size()) return "it lacks tensors";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> VadModelFile::problem(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return "the file does not exist";
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return "the file cannot be read";
    if (size > kMaxFileBytes) return "the file is too large for a VAD model";
    std::vector<char> bytes(static_cast<std::size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return "the file cannot be read";
    return problem(std::span<const char>(bytes));
}

std::optional<std::string> VadModelFile::problem(std::span<const char> bytes) {
    if (bytes.size() > kMaxFileBytes) return "the file is too large for a VAD model";
    Cursor cursor(bytes);
    return check(cursor);
}

}  // namespace velory::whisper
