#include "VeloryCore/audio/InputLevelMeter.h"

#include <algorithm>
#include <cmath>

namespace velory {
namespace {

// The floor keeps silence at -80 dBFS (level 0) instead of minus infinity.
constexpr float kRmsFloor = 0.0001f;
constexpr float kRangeDb = 60.0f;

float levelFromMeanSquare(float meanSquare) {
    const float rms = std::sqrt(meanSquare);
    const float db = 20.0f * std::log10(std::max(rms, kRmsFloor));
    // A NaN sample makes the mean NaN; std::clamp would pass it through, so test explicitly.
    const float level = (db + kRangeDb) / kRangeDb;
    if (!(level > 0.0f)) return 0.0f;
    return std::min(level, 1.0f);
}

}  // namespace

float InputLevelMeter::inputLevel(std::span<const float> monoSamples) {
    if (monoSamples.empty()) return 0.0f;
    float sum = 0.0f;
    for (float x : monoSamples) sum += x * x;
    return levelFromMeanSquare(sum / static_cast<float>(monoSamples.size()));
}

float InputLevelMeter::inputLevel(const AudioPCMBuffer& buffer) {
    const std::size_t frames = buffer.frameCount();
    if (frames == 0) return 0.0f;
    if (buffer.format.channelCount == 1 || buffer.format.layout == SampleLayout::planar)
        return inputLevel(std::span<const float>(buffer.samples.data(), frames));
    float sum = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = buffer.samples[i * buffer.format.channelCount];
        sum += x * x;
    }
    return levelFromMeanSquare(sum / static_cast<float>(frames));
}

}  // namespace velory
