/*
 * Runs a microphone stream and a SystemAudioCapture as one session and passes both on through the
 * same callbacks. start() marks the session active, starts system audio and then opens the
 * microphone; stop() closes the microphone, flushes its converter and stops system audio last.
 * Microphone buffers go through handleMicrophone() for metering and conversion to
 * deliverMicrophone() for the timestamp, while system audio arrives converted and is only tagged.
 * lock_ guards the session state and both levels shared by the two delivery threads, and is
 * released before the audio, level and error callbacks run.
 */
#include "VeloryCore/audio/DualAudioCapture.h"

#include "VeloryCore/audio/AudioInputDevice.h"
#include "VeloryCore/audio/InputLevelMeter.h"
#include "VeloryCore/support/Log.h"

namespace velory {

namespace {

std::string dualCaptureErrorText(DualAudioCapture::DualCaptureError::Kind kind, const std::string& detail) {
    using E = DualAudioCapture::DualCaptureError;
    switch (kind) {
    case E::alreadyCapturing: return "Already capturing audio.";
    case E::notCapturing: return "Not currently capturing.";
    case E::microphonePermissionDenied: return "Microphone permission is required.";
    case E::screenRecordingPermissionDenied: return "Screen Recording permission is required to capture system audio.";
    case E::microphoneFormatUnsupported: return "The microphone's audio format cannot be converted: " + detail;
    }
    return {};
}

}  // namespace

std::string_view DualAudioCapture::Channel::rawValue() const {
    switch (value) {
    case microphone: return "microphone";
    case systemAudio: return "systemAudio";
    }
    return {};
}

std::optional<DualAudioCapture::Channel> DualAudioCapture::Channel::fromRawValue(std::string_view text) {
    for (Value v : allCases)
        if (Channel(v).rawValue() == text) return Channel(v);
    return std::nullopt;
}

DualAudioCapture::DualCaptureError::DualCaptureError(Kind kind, std::string detail)
    : std::runtime_error(dualCaptureErrorText(kind, detail)), kind_(kind) {}

DualAudioCapture::DualAudioCapture(AudioBackend& backend, Clock& clock, ConverterFactory makeConverter)
    : backend_(backend), clock_(clock), makeConverter_(std::move(makeConverter)), systemCapture_(backend, clock) {
    // The samples are copied because the span is only borrowed for the call. The offset is counted
    // by the system capture from its own start, not from startTime_.
    systemCapture_.onAudioBuffer.set([this](std::span<const float> samples, double offset) {
        onAudioChunk(AudioChunk{Channel::systemAudio, std::vector<float>(samples.begin(), samples.end()), offset});
    });
    systemCapture_.onInputLevel.set([this](float level) {
        float mic = 0.0F;
        {
            std::lock_guard lock(lock_);
            systemLevel_ = level;
            mic = micLevel_;
        }
        onInputLevels(mic, level);
    });
    systemCapture_.onError.set([this](const SystemAudioCapture::CaptureError& error) {
        {
            std::lock_guard lock(lock_);
            // Set before onError runs, so that a later stop() knows this failure has already been
            // reported.
            systemFailed_ = true;
        }
        onError(Channel::systemAudio, error.what());
    });
}

DualAudioCapture::~DualAudioCapture() {
    // The microphone closes first, while the fields its callbacks use are still whole; the system
    // slots are cleared next because their lambdas capture this.
    micStream_.reset();
    systemCapture_.onAudioBuffer.reset();
    systemCapture_.onInputLevel.reset();
    systemCapture_.onError.reset();
}

// The caller must hold lock_, which is not recursive. systemFailed_ is left alone, because stop()
// still reads it after this reset; the next start() clears it.
void DualAudioCapture::resetLocked() {
    isActive_ = false;
    startTime_.reset();
    micConverter_.reset();
}

void DualAudioCapture::start(const std::optional<std::string>& micDeviceID,
                             const SystemAudioCapture::CaptureSource& source) {
    {
        std::lock_guard lock(lock_);
        if (isActive_) throw DualCaptureError(DualCaptureError::alreadyCapturing);
        // Claimed under the same lock as the check and before any stream opens, so of two
        // overlapping calls one throws. startTime_ is set here too, so that a chunk delivered
        // before start() returns has a time.
        isActive_ = true;
        systemFailed_ = false;
        startTime_ = clock_.now();
    }
    try {
        systemCapture_.start(source);
    } catch (...) {
        std::lock_guard lock(lock_);
        resetLocked();
        throw;
    }

    try {
        CaptureRequest request;
        request.sourceName = AudioInputDevice::select(backend_, micDeviceID);
        if (!request.sourceName) throw DualCaptureError(DualCaptureError::microphonePermissionDenied);
        request.fragmentFrames = 4096;
        request.streamName = "Meeting microphone";
        CaptureCallbacks callbacks;
        callbacks.onData = [this](std::span<const float> samples, const AudioFormat& format) {
            handleMicrophone(samples, format);
        };
        callbacks.onEvent = [this](const CaptureStreamEvent& event) { handleMicrophoneEvent(event); };
        micStream_ = backend_.openCapture(request, std::move(callbacks));
        const AudioFormat format = micStream_->format();
        if (!format.isUsable()) throw DualCaptureError(DualCaptureError::microphonePermissionDenied);
        // Audio that cannot be brought to 16 kHz mono must not pass on as if it were.
        auto converter = makeConverter_(format);
        if (!converter)
            throw DualCaptureError(DualCaptureError::microphoneFormatUnsupported,
                                   std::to_string(format.sampleRateHz) + " Hz, " +
                                       std::to_string(format.channelCount) + " channels");
        std::lock_guard lock(lock_);
        // handleMicrophone() may already have made a converter and be using it outside the lock.
        // That one stays: replacing it would destroy it under the delivery thread and lose the
        // samples it holds.
        if (!micConverter_) micConverter_ = std::move(converter);
    } catch (...) {
        // The stream closes before resetLocked() destroys the converter that its callbacks may be
        // using.
        micStream_.reset();
        try {
            systemCapture_.stop();
        } catch (const std::exception&) {
            // The microphone's error is the one the caller needs.
        }
        std::lock_guard lock(lock_);
        resetLocked();
        // The inner handler is done by now, so this rethrows the microphone's error, not one from
        // systemCapture_.stop().
        throw;
    }
}

void DualAudioCapture::stop() {
    {
        std::lock_guard lock(lock_);
        if (!isActive_) throw DualCaptureError(DualCaptureError::notCapturing);
    }
    // Closing the stream delivers what it still held; then the resampler's tail follows.
    micStream_.reset();
    std::unique_ptr<AudioStreamConverter> converter;
    {
        std::lock_guard lock(lock_);
        // Taken out under the lock but finished outside it, since deliverMicrophone() locks lock_
        // again.
        converter = std::move(micConverter_);
    }
    if (converter) {
        std::vector<float> tail;
        converter->finish(tail);
        if (!tail.empty()) deliverMicrophone(std::move(tail));
    }
    {
        std::lock_guard lock(lock_);
        // Comes after the tail, which needs startTime_ for its timestamp, and before the system
        // stop, so an error thrown there still leaves this object ready for a new start().
        resetLocked();
    }
    try {
        systemCapture_.stop();
    } catch (const SystemAudioCapture::CaptureError& error) {
        // A system stream the server ended was reported when it happened. Its report has
        // run by now (the system capture's stop() waits for its delivery thread), also when
        // the server ended it while this stop() was under way.
        bool systemFailed = false;
        {
            std::lock_guard lock(lock_);
            systemFailed = systemFailed_;
        }
        // notCapturing is swallowed only when the system channel failed earlier in this session;
        // other errors reach the caller.
        if (!(systemFailed && error.kind() == SystemAudioCapture::CaptureError::notCapturing)) throw;
    }
}

std::optional<std::string> DualAudioCapture::microphoneSourceName() const {
    if (!micStream_) return std::nullopt;
    return micStream_->sourceName();
}

bool DualAudioCapture::isActive() const {
    std::lock_guard lock(lock_);
    return isActive_;
}

void DualAudioCapture::handleMicrophone(std::span<const float> interleaved, const AudioFormat& format) {
    if (!format.isUsable()) {
        dropped_.add(0, "the microphone stream's format is unusable");
        return;
    }
    const std::size_t frames = interleaved.size() / format.channelCount;
    if (frames == 0) return;

    float level = 0.0F;
    if (format.channelCount == 1) {
        level = InputLevelMeter::inputLevel(interleaved.first(frames));
    } else {
        std::vector<float> channel0(frames);
        for (std::size_t i = 0; i < frames; ++i) channel0[i] = interleaved[i * format.channelCount];
        level = InputLevelMeter::inputLevel(channel0);
    }
    AudioStreamConverter* converter = nullptr;
    float system = 0.0F;
    {
        std::lock_guard lock(lock_);
        micLevel_ = level;
        system = systemLevel_;
        // The first fragment can come before start() handed its converter over.
        if (!micConverter_ && isActive_) micConverter_ = makeConverter_(format);
        converter = micConverter_.get();
    }
    // Sent before the converter check, so the meter still moves when the buffer is then dropped.
    onInputLevels(level, system);
    // The converter is not rebuilt when the format changes in mid-stream; buffers in another
    // format are counted as dropped instead of being converted at the wrong rate.
    if (!converter || converter->sourceFormat() != format) {
        dropped_.add(frames, converter ? std::string("its format differs from the stream's")
                                       : "no converter to 16 kHz mono takes " + std::to_string(format.sampleRateHz) +
                                             " Hz, " + std::to_string(format.channelCount) + " channels");
        return;
    }
    // The converter is used only here, on the stream's one delivery thread, until stop()
    // has closed the stream and taken it.
    std::vector<float> samples;
    // Room for the expected output plus a small margin: 4096 frames at 48 kHz give 1365 + 16 =
    // 1381 samples.
    samples.reserve(frames * 16000 / format.sampleRateHz + 16);
    if (!converter->convert(interleaved, samples)) {
        dropped_.add(frames, "the converter refused it");
        return;
    }
    if (samples.empty()) return;  // the resampler keeps a short buffer for the next one
    deliverMicrophone(std::move(samples));
}

void DualAudioCapture::reportDroppedAudio() {
    dropped_.report("AudioCapture", "Meeting microphone");
    systemCapture_.reportDroppedAudio();
}

void DualAudioCapture::deliverMicrophone(std::vector<float> samples) {
    double timestamp = 0.0;
    {
        std::lock_guard lock(lock_);
        // The clock is read at delivery, so the time lies after the audio was captured; without a
        // start time it stays 0.
        if (startTime_) timestamp = std::chrono::duration<double>(clock_.now() - *startTime_).count();
    }
    onAudioChunk(AudioChunk{Channel::microphone, std::move(samples), timestamp});
}

void DualAudioCapture::handleMicrophoneEvent(const CaptureStreamEvent& event) {
    if (event.kind != CaptureStreamEvent::failed) return;
    log::logger("AudioCapture")->error("Meeting microphone stopped: {}", event.message);
    // isActive_ stays true and system audio goes on; the session still has to be ended with
    // stop().
    onError(Channel::microphone, "Microphone capture stopped: " + event.message);
}

}  // namespace velory
