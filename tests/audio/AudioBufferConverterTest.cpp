/*
 * Checks how float samples become 16-bit PCM and a WAV file, and when audio counts as silent. The
 * small readers below take numbers and tags out of the produced bytes by offset, so the expected
 * layout is spelled out here and not borrowed from the converter. Input comes in two forms, floats
 * and raw bytes, and both must give the same answer. Raw bytes may be unaligned or end within a
 * sample; just the whole samples count.
 */
#include "VeloryCore/audio/AudioBufferConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace velory {
namespace {

// WAV numbers are little-endian: the low byte comes first, whatever the byte order of the machine.
std::uint16_t u16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Each byte is widened before the shift. A byte of 128 or more would otherwise be promoted to
    // a signed int and shifted by 24 into its sign bit.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::string tagAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}
// Samples follow the 44-byte header at two bytes each, so sample 1 starts at byte 46.
std::int16_t sampleAt(const std::vector<std::uint8_t>& wav, std::size_t index) {
    return static_cast<std::int16_t>(u16At(wav, 44 + 2 * index));
}
// data() of an empty vector may be null, and memcpy must not be given a null pointer even for zero
// bytes.
std::vector<std::uint8_t> bytesOf(const std::vector<float>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

TEST(AudioBufferConverter, OneSecondGivesACompleteSixteenKilohertzMonoWav) {
    std::vector<float> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000));
    const auto bytes = bytesOf(tone);
    ASSERT_EQ(bytes.size(), 64000u);

    const auto wav = AudioBufferConverter::wavData(std::span<const std::uint8_t>(bytes));
    // 44 header bytes plus 16000 samples of 2 bytes each. The input took twice as much per sample.
    ASSERT_EQ(wav.size(), 32044u);
    EXPECT_EQ(tagAt(wav, 0), "RIFF");
    // The RIFF size leaves out its own tag and length field: 32044 - 8 = 32036.
    EXPECT_EQ(u32At(wav, 4), 32036u);
    EXPECT_EQ(tagAt(wav, 8), "WAVE");
    EXPECT_EQ(tagAt(wav, 12), "fmt ");
    EXPECT_EQ(u32At(wav, 16), 16u);
    EXPECT_EQ(u16At(wav, 20), 1u);
    EXPECT_EQ(u16At(wav, 22), 1u);
    EXPECT_EQ(u32At(wav, 24), 16000u);
    // Bytes per second: 16000 samples of 2 bytes on one channel.
    EXPECT_EQ(u32At(wav, 28), 32000u);
    EXPECT_EQ(u16At(wav, 32), 2u);
    EXPECT_EQ(u16At(wav, 34), 16u);
    EXPECT_EQ(tagAt(wav, 36), "data");
    EXPECT_EQ(u32At(wav, 40), 32000u);
    // Takes in the first and last samples, so a shift by one or a cut end would show.
    for (std::size_t i : {0u, 1u, 9u, 8000u, 15999u})
        EXPECT_EQ(sampleAt(wav, i), static_cast<std::int16_t>(tone[i] * 32767.0f)) << i;

    // The float form and the byte form write the same file.
    EXPECT_EQ(AudioBufferConverter::wavData(tone), wav);
}

TEST(AudioBufferConverter, SamplesAreClampedScaledAndTruncated) {
    struct Case {
        float input;
        std::int16_t expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The scale is 32767 on both sides, so -1 gives -32767 and -32768 does not occur. 0.5 gives
    // 16383.5 and is cut to 16383; the negative value is cut towards zero as well. NaN needs its
    // own rule, since converting it to an integer is undefined.
    const std::vector<Case> cases{
        {1.0f, 32767},   {-1.0f, -32767}, {2.5f, 32767},    {-7.0f, -32767}, {0.5f, 16383},
        {-0.5f, -16383}, {0.00002f, 0},   {-0.00002f, 0},   {0.0f, 0},       {inf, 32767},
        {-inf, -32767},  {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    std::vector<float> input;
    for (const auto& c : cases) input.push_back(c.input);
    const auto pcm = AudioBufferConverter::int16PCMData(input);
    ASSERT_EQ(pcm.size(), 2 * cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto value = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        EXPECT_EQ(value, cases[i].expected) << "input " << cases[i].input;
    }
}

TEST(AudioBufferConverter, TrailingPartialSampleBytesAreIgnored) {
    struct Case {
        std::size_t inputBytes;
        std::size_t wavBytes;
    };
    // Four bytes make one sample: 7 bytes hold one and 3 left over, giving 44 + 2 = 46, while 9
    // hold two and give 48.
    for (const Case c : {Case{0, 44}, Case{1, 44}, Case{3, 44}, Case{4, 46}, Case{7, 46}, Case{9, 48}}) {
        // An odd start offset also checks that the bytes need not be aligned for float.
        std::vector<std::uint8_t> storage(c.inputBytes + 1, 0);
        const float one = 1.0f;
        // Writing starts at offset 1 to match the span below, so each whole sample in it reads as
        // 1.0.
        for (std::size_t at = 1; at + 4 <= storage.size(); at += 4) std::memcpy(&storage[at], &one, 4);
        const std::span<const std::uint8_t> input(storage.data() + 1, c.inputBytes);
        const auto wav = AudioBufferConverter::wavData(input);
        EXPECT_EQ(wav.size(), c.wavBytes) << c.inputBytes;
        EXPECT_EQ(u32At(wav, 40), c.wavBytes - 44);
        EXPECT_EQ(u32At(wav, 4), c.wavBytes - 8);
        for (std::size_t i = 0; i < (c.wavBytes - 44) / 2; ++i) EXPECT_EQ(sampleAt(wav, i), 32767);
    }
}

TEST(AudioBufferConverter, HeaderCarriesTheDataSizeGiven) {
    // The size is above the signed 32-bit range, yet still fits unsigned with the 36 added. Asking
    // for the header alone avoids having to allocate that much audio.
    const auto header = AudioBufferConverter::wavHeader(4'000'000'000u);
    const std::vector<std::uint8_t> bytes(header.begin(), header.end());
    EXPECT_EQ(u32At(bytes, 40), 4'000'000'000u);
    EXPECT_EQ(u32At(bytes, 4), 4'000'000'036u);
}

TEST(AudioBufferConverter, SilenceTest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> samples;
        bool silent;
    };
    // The threshold is 0.001 and belongs to sound: a magnitude of exactly that is not silent, and
    // 0.000999 is. The sign does not matter, and one loud sample anywhere is enough.
    const std::vector<Case> cases{
        {"empty", {}, true},
        {"zeros", std::vector<float>(1000, 0.0f), true},
        {"just below the threshold", {0.000999f, -0.000999f, 0.0005f}, true},
        {"NaN is not sound", {0.0f, nan, 0.0f}, true},
        {"one quiet negative sample at the threshold", {0.0f, 0.0f, -0.001f, 0.0f}, false},
        {"loud last sample", {0.0f, 0.0f, 0.0f, 0.5f}, false},
        {"infinity", {std::numeric_limits<float>::infinity()}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioBufferConverter::isSilent(c.samples), c.silent) << c.name;
        EXPECT_EQ(AudioBufferConverter::isSilent(std::span<const std::uint8_t>(bytesOf(c.samples))), c.silent)
            << c.name;
    }
    // A loud sample cut short by the byte count is not part of the audio.
    auto bytes = bytesOf({0.0f, 0.9f});
    // Seven of the eight bytes remain, so just the leading 0.0 is a whole sample.
    bytes.pop_back();
    EXPECT_TRUE(AudioBufferConverter::isSilent(std::span<const std::uint8_t>(bytes)));
}

}  // namespace
}  // namespace velory
