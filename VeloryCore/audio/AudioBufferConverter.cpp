#include "VeloryCore/audio/AudioBufferConverter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace velory {
namespace {

constexpr std::uint32_t kMaxDataByteCount = std::numeric_limits<std::uint32_t>::max() - 36;

void putUInt16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value & 0xFF);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

void putUInt32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

void putTag(std::uint8_t* out, const char (&tag)[5]) { std::memcpy(out, tag, 4); }

std::int16_t toInt16(float x) {
    // NaN carries no signal: it becomes silence rather than a full-scale click.
    if (std::isnan(x)) return 0;
    if (!(x < 1.0f)) x = 1.0f;
    if (!(x > -1.0f)) x = -1.0f;
    return static_cast<std::int16_t>(x * 32767.0f);
}

// Reads sample `index` from a byte buffer of native-order floats; the buffer need not be
// aligned for float.
float floatAt(std::span<const std::uint8_t> bytes, std::size_t index) {
    float value;
    std::memcpy(&value, bytes.data() + index * sizeof(float), sizeof(float));
    return value;
}

template <typename SampleAt>
void encodeInto(std::uint8_t* out, std::size_t count, SampleAt sampleAt) {
    for (std::size_t i = 0; i < count; ++i)
        putUInt16(out + 2 * i, static_cast<std::uint16_t>(toInt16(sampleAt(i))));
}

std::uint32_t checkedDataByteCount(std::size_t sampleCount) {
    if (sampleCount > kMaxDataByteCount / 2)
        throw std::length_error("WAV data exceeds the 32-bit size fields of its header");
    return static_cast<std::uint32_t>(sampleCount * 2);
}

template <typename SampleAt>
std::vector<std::uint8_t> makeWav(std::size_t count, SampleAt sampleAt) {
    const std::uint32_t dataBytes = checkedDataByteCount(count);
    std::vector<std::uint8_t> wav(AudioBufferConverter::kWavHeaderByteCount + dataBytes);
    const auto header = AudioBufferConverter::wavHeader(dataBytes);
    std::memcpy(wav.data(), header.data(), header.size());
    encodeInto(wav.data() + header.size(), count, sampleAt);
    return wav;
}

}  // namespace

std::array<std::uint8_t, AudioBufferConverter::kWavHeaderByteCount> AudioBufferConverter::wavHeader(
    std::uint32_t dataByteCount) {
    std::array<std::uint8_t, kWavHeaderByteCount> h{};
    putTag(&h[0], "RIFF");
    putUInt32(&h[4], dataByteCount + 36);
    putTag(&h[8], "WAVE");
    putTag(&h[12], "fmt ");
    putUInt32(&h[16], 16);
    putUInt16(&h[20], 1);  // integer PCM
    putUInt16(&h[22], 1);  // mono
    putUInt32(&h[24], kSampleRateHz);
    putUInt32(&h[28], kSampleRateHz * 2);  // byte rate
    putUInt16(&h[32], 2);                  // block align
    putUInt16(&h[34], 16);                 // bits per sample
    putTag(&h[36], "data");
    putUInt32(&h[40], dataByteCount);
    return h;
}

std::vector<std::uint8_t> AudioBufferConverter::int16PCMData(std::span<const float> samples) {
    std::vector<std::uint8_t> out(samples.size() * 2);
    encodeInto(out.data(), samples.size(), [&](std::size_t i) { return samples[i]; });
    return out;
}

std::vector<std::uint8_t> AudioBufferConverter::int16PCMData(std::span<const std::uint8_t> float32Bytes) {
    const std::size_t count = float32Bytes.size() / sizeof(float);
    std::vector<std::uint8_t> out(count * 2);
    encodeInto(out.data(), count, [&](std::size_t i) { return floatAt(float32Bytes, i); });
    return out;
}

std::vector<std::uint8_t> AudioBufferConverter::wavData(std::span<const float> samples) {
    return makeWav(samples.size(), [&](std::size_t i) { return samples[i]; });
}

std::vector<std::uint8_t> AudioBufferConverter::wavData(std::span<const std::uint8_t> float32Bytes) {
    return makeWav(float32Bytes.size() / sizeof(float),
                   [&](std::size_t i) { return floatAt(float32Bytes, i); });
}

bool AudioBufferConverter::isSilent(std::span<const float> samples) {
    for (float x : samples)
        if (std::fabs(x) >= kSilenceMagnitude) return false;
    return true;
}

bool AudioBufferConverter::isSilent(std::span<const std::uint8_t> float32Bytes) {
    const std::size_t count = float32Bytes.size() / sizeof(float);
    for (std::size_t i = 0; i < count; ++i)
        if (std::fabs(floatAt(float32Bytes, i)) >= kSilenceMagnitude) return false;
    return true;
}

}  // namespace velory
