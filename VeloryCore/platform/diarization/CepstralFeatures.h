// CepstralFeatures: mel-frequency cepstra of 16-kHz speech for telling speakers apart.
// 25-ms Hamming windows every 10 ms, 40 log-mel bands, cepstra 1 to 20 (c0, the loudness,
// is left out: loudness is no trait of a speaker).
//
// One object holds the FFT plan and the filter bank and may be shared: compute() is safe
// from several threads at once (FFTW runs one plan on different arrays concurrently; only
// planning needs a lock, which the constructor takes).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

struct fftwf_plan_s;

namespace velory::diarization {

class CepstralFeatures {
public:
    static constexpr std::size_t kSampleRateHz = 16'000;
    static constexpr std::size_t kFrameSamples = 400;  // 25 ms
    static constexpr std::size_t kHopSamples = 160;    // 10 ms
    static constexpr std::size_t kFftSize = 512;
    static constexpr std::size_t kMelBands = 40;
    static constexpr std::size_t kCoefficients = 20;

    CepstralFeatures();
    ~CepstralFeatures();
    CepstralFeatures(const CepstralFeatures&) = delete;
    CepstralFeatures& operator=(const CepstralFeatures&) = delete;

    // Frames that fit in `sampleCount` samples (a frame needs its whole window).
    static std::size_t frameCount(std::size_t sampleCount);

    // The cepstra of frames [firstFrame, firstFrame + count) of `samples`, frame after frame,
    // kCoefficients each, into `out` (count x kCoefficients values).
    void compute(std::span<const float> samples, std::size_t firstFrame, std::size_t count, std::span<float> out) const;

private:
    fftwf_plan_s* plan_ = nullptr;
    std::vector<float> window_;
    // Triangular mel filters: for band b, weights over FFT bins [filterStart_[b], + size).
    std::vector<std::size_t> filterStart_;
    std::vector<std::vector<float>> filterWeights_;
    std::vector<float> dct_;  // kCoefficients x kMelBands, rows for c1..c20
};

}  // namespace velory::diarization
