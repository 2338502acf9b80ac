#include "VeloryCore/platform/diarization/CepstralFeatures.h"

#include <fftw3.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace velory::diarization {

namespace {

// FFTW's planner is not thread-safe; executing a made plan is.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

double hzToMel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double melToHz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

struct FftwFree {
    void operator()(void* memory) const noexcept { fftwf_free(memory); }
};

constexpr float kPreEmphasis = 0.97f;
constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 7600.0;
// Keeps digital silence finite: about -100 dB below full scale per band.
constexpr float kEnergyFloor = 1e-10f;

}  // namespace

CepstralFeatures::CepstralFeatures() {
    std::unique_ptr<float, FftwFree> in(static_cast<float*>(fftwf_malloc(sizeof(float) * kFftSize)));
    std::unique_ptr<fftwf_complex, FftwFree> out(
        static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (kFftSize / 2 + 1))));
    if (!in || !out) throw std::bad_alloc();
    {
        // FFTW_ESTIMATE: FFTW_MEASURE would pick algorithms by timing them, and its
        // rounding, so the features, could change from run to run.
        std::lock_guard lock(plannerMutex());
        plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(kFftSize), in.get(), out.get(), FFTW_ESTIMATE);
    }
    if (!plan_) throw std::runtime_error("FFTW could not plan the cepstral transform.");

    window_.resize(kFrameSamples);
    for (std::size_t i = 0; i < kFrameSamples; ++i)
        window_[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                               static_cast<double>(kFrameSamples - 1)));

    const double lowMel = hzToMel(kLowestHz), highMel = hzToMel(kHighestHz);
    const double binHz = static_cast<double>(kSampleRateHz) / kFftSize;
    filterStart_.resize(kMelBands);
    filterWeights_.resize(kMelBands);
    for (std::size_t band = 0; band < kMelBands; ++band) {
        const double step = (highMel - lowMel) / (kMelBands + 1);
        const double left = melToHz(lowMel + step * static_cast<double>(band));
        const double centre = melToHz(lowMel + step * static_cast<double>(band + 1));
        const double right = melToHz(lowMel + step * static_cast<double>(band + 2));
        const auto first = static_cast<std::size_t>(std::ceil(left / binHz));
        const auto last = static_cast<std::size_t>(std::floor(right / binHz));
        filterStart_[band] = first;
        for (std::size_t bin = first; bin <= last && bin <= kFftSize / 2; ++bin) {
            const double hz = static_cast<double>(bin) * binHz;
            const double weight = hz <= centre ? (hz - left) / (centre - left) : (right - hz) / (right - centre);
            filterWeights_[band].push_back(static_cast<float>(std::max(0.0, weight)));
        }
    }

    dct_.resize(kCoefficients * kMelBands);
    const double scale = std::sqrt(2.0 / kMelBands);
    for (std::size_t k = 0; k < kCoefficients; ++k)
        for (std::size_t b = 0; b < kMelBands; ++b)
            dct_[k * kMelBands + b] = static_cast<float>(
                scale * std::cos(std::numbers::pi * static_cast<double>(k + 1) * (static_cast<double>(b) + 0.5) /
                                 kMelBands));
}

CepstralFeatures::~CepstralFeatures() {
    std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(plan_);
}

std::size_t CepstralFeatures::frameCount(std::size_t sampleCount) {
    return sampleCount < kFrameSamples ? 0 : (sampleCount - kFrameSamples) / kHopSamples + 1;
}

void CepstralFeatures::compute(std::span<const float> samples, std::size_t firstFrame, std::size_t count,
                               std::span<float> out) const {
    if (firstFrame + count > frameCount(samples.size()) || out.size() < count * kCoefficients)
        throw std::out_of_range("Cepstral frames outside the samples.");
    // fftwf_malloc'd arrays have the alignment the plan was made for.
    std::unique_ptr<float, FftwFree> in(static_cast<float*>(fftwf_malloc(sizeof(float) * kFftSize)));
    std::unique_ptr<fftwf_complex, FftwFree> spectrum(
        static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (kFftSize / 2 + 1))));
    if (!in || !spectrum) throw std::bad_alloc();
    float power[kFftSize / 2 + 1];
    float logMel[kMelBands];

    for (std::size_t f = 0; f < count; ++f) {
        const float* frame = samples.data() + (firstFrame + f) * kHopSamples;
        float* buffer = in.get();
        // The frame's own mean out first: a DC offset is the sound card's, not the voice's.
        double mean = 0;
        for (std::size_t i = 0; i < kFrameSamples; ++i) mean += frame[i];
        const auto dc = static_cast<float>(mean / kFrameSamples);
        float previous = frame[0] - dc;
        for (std::size_t i = 0; i < kFrameSamples; ++i) {
            const float value = frame[i] - dc;
            buffer[i] = (value - kPreEmphasis * previous) * window_[i];
            previous = value;
        }
        for (std::size_t i = kFrameSamples; i < kFftSize; ++i) buffer[i] = 0;
        fftwf_execute_dft_r2c(plan_, buffer, spectrum.get());
        for (std::size_t bin = 0; bin <= kFftSize / 2; ++bin)
            power[bin] = spectrum.get()[bin][0] * spectrum.get()[bin][0] + spectrum.get()[bin][1] * spectrum.get()[bin][1];
        for (std::size_t band = 0; band < kMelBands; ++band) {
            float energy = 0;
            const auto& weights = filterWeights_[band];
            for (std::size_t i = 0; i < weights.size(); ++i) energy += weights[i] * power[filterStart_[band] + i];
            logMel[band] = std::log(energy + kEnergyFloor);
        }
        float* cepstra = out.data() + f * kCoefficients;
        for (std::size_t k = 0; k < kCoefficients; ++k) {
            float sum = 0;
            for (std::size_t b = 0; b < kMelBands; ++b) sum += dct_[k * kMelBands + b] * logMel[b];
            cepstra[k] = sum;
        }
    }
}

}  // namespace velory::diarization
