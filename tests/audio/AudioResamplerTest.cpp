#include "VeloryCore/audio/AudioResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace velory {
namespace {

float tone(double hz, double rate, std::size_t frame, float amplitude = 0.5f) {
    return amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(frame) / rate));
}

// Interleaved buffers of `seconds` of audio whose channel c carries a tone of hz[c], cut
// into buffers of `framesPerBuffer` frames, as a capture backend would deliver them.
std::vector<AudioPCMBuffer> capture(std::uint32_t rate, const std::vector<double>& hz, double seconds,
                                    std::size_t framesPerBuffer, SampleLayout layout = SampleLayout::interleaved) {
    const auto channels = static_cast<std::uint16_t>(hz.size());
    const auto total = static_cast<std::size_t>(seconds * rate);
    std::vector<AudioPCMBuffer> buffers;
    for (std::size_t start = 0; start < total; start += framesPerBuffer) {
        const std::size_t frames = std::min(framesPerBuffer, total - start);
        std::vector<float> samples(frames * channels);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t at = layout == SampleLayout::interleaved ? f * channels + c : c * frames + f;
                samples[at] = tone(hz[c], rate, start + f);
            }
        buffers.emplace_back(AudioFormat{rate, channels, layout}, std::move(samples));
    }
    return buffers;
}

// Relative power of one frequency in 16 kHz samples (Goertzel), normalised so a tone of
// amplitude a at exactly that frequency reads about a*a/4.
double powerAt(std::span<const float> s, double hz) {
    const double w = 2 * std::numbers::pi * hz / 16000.0;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : s) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    const double n = static_cast<double>(s.size());
    return power / (n * n);
}

TEST(AudioResampler, NothingToConvertGivesNothing) {
    EXPECT_TRUE(AudioResampler::convertTo16kMono({}).empty());
    CapturedAudio empties;
    empties.buffers.emplace_back(AudioFormat{48000, 2, SampleLayout::interleaved}, std::vector<float>{});
    EXPECT_TRUE(AudioResampler::convertTo16kMono(empties).empty());
}

TEST(AudioResampler, SixteenKilohertzIsCopiedSampleForSampleFromChannelZero) {
    CapturedAudio mono{capture(16000, {440.0}, 0.5, 1000)};
    std::vector<float> expected;
    for (const auto& b : mono.buffers) expected.insert(expected.end(), b.samples.begin(), b.samples.end());
    EXPECT_EQ(AudioResampler::convertTo16kMono(mono), expected);

    CapturedAudio stereo{capture(16000, {440.0, 3000.0}, 0.5, 1000)};
    EXPECT_EQ(AudioResampler::convertTo16kMono(stereo), expected);
    CapturedAudio planar{capture(16000, {440.0, 3000.0}, 0.5, 1000, SampleLayout::planar)};
    EXPECT_EQ(AudioResampler::convertTo16kMono(planar), expected);
}

TEST(AudioResampler, FortyEightKilohertzStereoBecomesChannelZeroAtOneThirdTheFrames) {
    const CapturedAudio audio{capture(48000, {440.0, 3000.0}, 2.0, 4096)};
    const auto out = AudioResampler::convertTo16kMono(audio);
    EXPECT_NEAR(static_cast<double>(out.size()), 32000.0, 2.0);
    // Away from the filter's start-up edges the tone of channel 0 passes at its level and
    // channel 1 is absent.
    const std::span<const float> middle(out.data() + 4000, 24000);
    EXPECT_NEAR(powerAt(middle, 440.0), 0.25 * 0.25, 0.01);
    EXPECT_LT(powerAt(middle, 3000.0), 1e-6);
    // Sample-accurate timing: the output lines up with the tone computed at 16 kHz.
    double error = 0;
    for (std::size_t i = 4000; i < 28000; ++i) error = std::max(error, std::fabs(double(out[i]) - tone(440.0, 16000, i)));
    EXPECT_LT(error, 0.01);
}

TEST(AudioResampler, HowTheCaptureWasCutIntoBuffersDoesNotChangeTheResult) {
    const CapturedAudio whole{capture(44100, {1000.0}, 1.0, 44100)};
    const CapturedAudio pieces{capture(44100, {1000.0}, 1.0, 441)};
    const CapturedAudio planar{capture(44100, {1000.0, 200.0}, 1.0, 1000, SampleLayout::planar)};
    const auto reference = AudioResampler::convertTo16kMono(whole);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(AudioResampler::convertTo16kMono(pieces), reference);
    EXPECT_EQ(AudioResampler::convertTo16kMono(planar), reference);
}

TEST(AudioResampler, EachFormatRunIsConvertedOnItsOwnAndJoinedInOrder) {
    // A device change mid-recording: 1 s of 48 kHz stereo at 500 Hz, then 1 s of
    // 44.1 kHz mono at 2 kHz, with an unusable buffer and an empty one between.
    CapturedAudio audio{capture(48000, {500.0, 500.0}, 1.0, 4096)};
    audio.buffers.emplace_back(AudioFormat{0, 2, SampleLayout::interleaved}, std::vector<float>(512, 1.0f));
    audio.buffers.emplace_back(AudioFormat{44100, 1, SampleLayout::interleaved}, std::vector<float>{});
    for (auto& b : capture(44100, {2000.0}, 1.0, 4096)) audio.buffers.push_back(std::move(b));

    const auto out = AudioResampler::convertTo16kMono(audio);
    ASSERT_NEAR(static_cast<double>(out.size()), 32000.0, 4.0);
    const std::span<const float> first(out.data() + 2000, 12000);
    const std::span<const float> second(out.data() + 18000, 12000);
    EXPECT_NEAR(powerAt(first, 500.0), 0.0625, 0.01);
    EXPECT_LT(powerAt(first, 2000.0), 1e-6);
    EXPECT_NEAR(powerAt(second, 2000.0), 0.0625, 0.01);
    EXPECT_LT(powerAt(second, 500.0), 1e-6);
    // The unusable buffer's full-scale samples appear nowhere.
    for (float x : out) ASSERT_LT(std::fabs(x), 0.6f);
}

}  // namespace
}  // namespace velory
