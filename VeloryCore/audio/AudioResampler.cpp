#include "VeloryCore/audio/AudioResampler.h"

#include "VeloryCore/audio/SoxrHandles.h"
#include "VeloryCore/support/Log.h"

#include <algorithm>
#include <span>

namespace velory {
namespace {

// Output is produced in slices of this many frames, so one pass never allocates more than
// a slice beyond the reserved result.
constexpr std::size_t kOutputSliceFrames = 16384;

void appendChannel0(const AudioPCMBuffer& buffer, std::vector<float>& out) {
    const std::size_t frames = buffer.frameCount();
    if (buffer.format.channelCount == 1 || buffer.format.layout == SampleLayout::planar) {
        out.insert(out.end(), buffer.samples.begin(), buffer.samples.begin() + static_cast<std::ptrdiff_t>(frames));
        return;
    }
    const std::size_t stride = buffer.format.channelCount;
    const std::size_t base = out.size();
    out.resize(base + frames);
    for (std::size_t i = 0; i < frames; ++i) out[base + i] = buffer.samples[i * stride];
}

// Feeds `input` (nullptr = end of stream) through the resampler and appends what comes out.
// Returns false when libsoxr reports an error.
bool pump(soxr_t resampler, std::span<const float> input, bool endOfStream, std::vector<float>& out) {
    const float* in = endOfStream ? nullptr : input.data();
    std::size_t remaining = endOfStream ? 0 : input.size();
    for (;;) {
        const std::size_t base = out.size();
        out.resize(base + kOutputSliceFrames);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const soxr_error_t error =
            soxr_process(resampler, in, remaining, &consumed, out.data() + base, kOutputSliceFrames, &produced);
        out.resize(base + produced);
        if (error) {
            log::logger("AudioCapture")->error("Resampling failed: {}", error);
            return false;
        }
        if (in) {
            in += consumed;
            remaining -= consumed;
            if (remaining == 0 || (consumed == 0 && produced == 0)) return true;
        } else if (produced == 0) {
            return true;  // flushed
        }
    }
}

void convertRun(std::span<const AudioPCMBuffer> run, std::vector<float>& out) {
    const AudioFormat format = run.front().format;
    if (!format.isUsable()) return;

    std::size_t totalFrames = 0;
    for (const auto& buffer : run) totalFrames += buffer.frameCount();
    if (totalFrames == 0) return;

    if (format.sampleRateHz == AudioResampler::kTargetRateHz) {
        out.reserve(out.size() + totalFrames);
        for (const auto& buffer : run) appendChannel0(buffer, out);
        return;
    }

    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    SoxrPtr resampler(soxr_create(format.sampleRateHz, AudioResampler::kTargetRateHz, 1, &error, &io,
                                  &quality, &runtime));
    if (error || !resampler) {
        log::logger("AudioCapture")
            ->error("Cannot resample from {} Hz: {}", format.sampleRateHz, error ? error : "no resampler");
        return;
    }

    out.reserve(out.size() + static_cast<std::size_t>(static_cast<double>(totalFrames) * AudioResampler::kTargetRateHz /
                                                      format.sampleRateHz) + 64);
    std::vector<float> mono;
    for (const auto& buffer : run) {
        if (buffer.frameCount() == 0) continue;
        std::span<const float> input;
        if (buffer.format.channelCount == 1 || buffer.format.layout == SampleLayout::planar) {
            input = std::span<const float>(buffer.samples.data(), buffer.frameCount());
        } else {
            mono.clear();
            appendChannel0(buffer, mono);
            input = mono;
        }
        // Output already produced by a failing pass stays in the result.
        if (!pump(resampler.get(), input, false, out)) return;
    }
    pump(resampler.get(), {}, true, out);
}

}  // namespace

std::vector<float> AudioResampler::convertTo16kMono(const CapturedAudio& audio) {
    std::vector<float> out;
    const auto& buffers = audio.buffers;
    std::size_t runStart = 0;
    while (runStart < buffers.size()) {
        std::size_t runEnd = runStart + 1;
        while (runEnd < buffers.size() && buffers[runEnd].format == buffers[runStart].format) ++runEnd;
        convertRun(std::span<const AudioPCMBuffer>(buffers).subspan(runStart, runEnd - runStart), out);
        runStart = runEnd;
    }
    return out;
}

}  // namespace velory
