// What the benchmarks give the on-device Whisper provider: the random-weight model of the
// real "tiny" shape steered to a window of steady speech, and a voiced-looking signal to
// decode (see tests/fixtures/TinyWhisperModel.h).
#pragma once

#include "VeloryCore/audio/AudioBufferConverter.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace velory::bench {

inline test::TinyWhisperModel::Options tinyWhisperModel() {
    test::TinyWhisperModel::Options options = test::TinyWhisperModel::tinyShape();
    options.wordsPerSegment = 60;  // a window of steady speech
    options.segmentSeconds = 28.0;
    return options;
}

// A gliding tone with a syllable-rate envelope, as WAV data.
inline std::vector<std::uint8_t> speechLikeWav(double seconds) {
    std::vector<float> pcm(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4.0 * t);
        pcm[i] = static_cast<float>(0.3 * envelope * std::sin(2 * M_PI * (180.0 + 40.0 * std::sin(t)) * t));
    }
    return AudioBufferConverter::wavData(pcm);
}

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace velory::bench
