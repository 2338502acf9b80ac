#include "VeloryCore/audio/AudioStreamConverter.h"

#include "VeloryCore/audio/AudioResampler.h"
#include "VeloryCore/audio/SoxrHandles.h"
#include "VeloryCore/support/Log.h"

namespace velory {

struct AudioStreamConverter::Resampler {
    SoxrPtr handle;
};

namespace {
constexpr std::size_t kSliceFrames = 4096;
}

std::unique_ptr<AudioStreamConverter> AudioStreamConverter::make(const AudioFormat& from) {
    if (!from.isUsable() || from.layout != SampleLayout::interleaved) return nullptr;
    std::unique_ptr<Resampler> resampler;
    if (from.sampleRateHz != AudioResampler::kTargetRateHz) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        SoxrPtr handle(soxr_create(from.sampleRateHz, AudioResampler::kTargetRateHz, 1, &error, &io, &quality, &runtime));
        if (error || !handle) {
            log::logger("AudioCapture")->error("Cannot convert from {} Hz: {}", from.sampleRateHz,
                                               error ? error : "no resampler");
            return nullptr;
        }
        resampler = std::make_unique<Resampler>(Resampler{std::move(handle)});
    }
    return std::unique_ptr<AudioStreamConverter>(new AudioStreamConverter(from, std::move(resampler)));
}

AudioStreamConverter::AudioStreamConverter(const AudioFormat& from, std::unique_ptr<Resampler> resampler)
    : from_(from), resampler_(std::move(resampler)) {}

AudioStreamConverter::~AudioStreamConverter() = default;

bool AudioStreamConverter::convert(std::span<const float> interleaved, std::vector<float>& out) {
    if (finished_) return false;
    const std::size_t channels = from_.channelCount;
    const std::size_t frames = interleaved.size() / channels;
    if (frames == 0) return true;
    const float* mono = interleaved.data();
    if (channels > 1) {
        channel0_.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) channel0_[i] = interleaved[i * channels];
        mono = channel0_.data();
    }
    if (!resampler_) {
        out.insert(out.end(), mono, mono + frames);
        return true;
    }
    return pump(mono, frames, out);
}

bool AudioStreamConverter::finish(std::vector<float>& out) {
    if (finished_) return true;
    finished_ = true;
    return !resampler_ || pump(nullptr, 0, out);
}

bool AudioStreamConverter::pump(const float* input, std::size_t frames, std::vector<float>& out) {
    for (;;) {
        const std::size_t base = out.size();
        out.resize(base + kSliceFrames);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const soxr_error_t error =
            soxr_process(resampler_->handle.get(), input, frames, &consumed, out.data() + base, kSliceFrames, &produced);
        out.resize(base + produced);
        if (error) {
            log::logger("AudioCapture")->error("Resampling failed: {}", error);
            return false;
        }
        if (input) {
            input += consumed;
            frames -= consumed;
            if (frames == 0 || (consumed == 0 && produced == 0)) return true;
        } else if (produced == 0) {
            return true;
        }
    }
}

}  // namespace velory
