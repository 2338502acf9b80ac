/*
 * Checks the level meter against signals whose loudness is known exactly, first as bare sample
 * vectors, then as two-channel buffers in both layouts. A square wave's RMS and peak both equal
 * its amplitude, so each expected level follows from the amplitude alone. Empty input must read 0
 * by either route.
 */
#include "VeloryCore/audio/InputLevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velory {
namespace {

std::vector<float> squareWave(std::size_t frames, float amplitude) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i) s[i] = (i / 8) % 2 ? amplitude : -amplitude;
    return s;
}

TEST(InputLevelMeter, MapsSixtyDecibelsOntoZeroToOne) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        float level;
    };
    // Levels map as (dB + 60) / 60, held within 0 and 1: amplitude 0.1 is 20 * log10(0.1) = -20
    // dB, giving 40 / 60 = 2/3.
    const std::vector<Case> cases{
        {"empty", {}, 0.0f},
        {"silence", std::vector<float>(4096, 0.0f), 0.0f},
        {"full-scale square", squareWave(4096, 1.0f), 1.0f},
        {"over full scale is capped", squareWave(4096, 4.0f), 1.0f},
        {"-20 dBFS", squareWave(4096, 0.1f), 2.0f / 3.0f},
        {"-40 dBFS", squareWave(4096, 0.01f), 1.0f / 3.0f},
        {"-60 dBFS", squareWave(4096, 0.001f), 0.0f},
        {"below -60 dBFS", squareWave(4096, 0.0002f), 0.0f},
        {"NaN reads as silence", {std::numeric_limits<float>::quiet_NaN(), 0.5f}, 0.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(InputLevelMeter::inputLevel(c.samples), c.level, 1e-4f) << c.name;
}

TEST(InputLevelMeter, ReadsChannelZeroOfEveryLayout) {
    const auto loud = squareWave(1024, 0.1f);
    std::vector<float> interleaved;
    std::vector<float> planar(2048, 0.0f);
    for (std::size_t i = 0; i < loud.size(); ++i) {
        interleaved.push_back(loud[i]);  // channel 0
        interleaved.push_back(1.0f);     // channel 1, full scale, must not count
        planar[i] = loud[i];
        // Planar data stores one whole channel after the other, so channel 1 starts at 1024.
        // Reading either buffer with the wrong layout would mix in full-scale samples and raise
        // the level.
        planar[1024 + i] = 1.0f;
    }
    const AudioPCMBuffer inter({48000, 2, SampleLayout::interleaved}, interleaved);
    const AudioPCMBuffer plan({44100, 2, SampleLayout::planar}, planar);
    EXPECT_NEAR(InputLevelMeter::inputLevel(inter), 2.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(InputLevelMeter::inputLevel(plan), 2.0f / 3.0f, 1e-4f);
    EXPECT_EQ(InputLevelMeter::inputLevel(AudioPCMBuffer({48000, 2, SampleLayout::interleaved}, {})), 0.0f);
}

}  // namespace
}  // namespace velory
