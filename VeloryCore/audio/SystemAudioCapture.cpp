/*
 * Records what a sink plays, for the whole system or for one application's playback, and hands it
 * on converted, with its level and its offset from the start. start() picks the sink's monitor
 * source and opens the stream; from then on handleAudio() meters and converts the buffers on the
 * delivery thread and deliver() stamps them. control_ makes start(), stop() and the destructor
 * take turns, while lock_ covers only short accesses to shared state, because closing a stream
 * with lock_ held would block deliver() and handleEvent(), which take it too.
 */
#include "VeloryCore/audio/SystemAudioCapture.h"

#include "VeloryCore/audio/AudioInputDevice.h"
#include "VeloryCore/audio/InputLevelMeter.h"
#include "VeloryCore/support/Log.h"

#include <unistd.h>

#include <algorithm>

namespace velory {

namespace {

std::string systemCaptureErrorText(SystemAudioCapture::CaptureError::Kind kind, const std::string& detail) {
    using E = SystemAudioCapture::CaptureError;
    switch (kind) {
    case E::applicationNotFound: return "Application not found: " + detail;
    case E::streamStartFailed: return "Failed to start audio capture: " + detail;
    case E::permissionDenied: return "Screen Recording permission is required to capture system audio.";
    case E::noContentAvailable: return "No shareable content available.";
    case E::notCapturing: return "Not currently capturing system audio.";
    case E::streamFailed: return "System audio capture stopped: " + detail;
    case E::noSoundServer: return "No sound server is running or reachable.";
    }
    return {};
}

}  // namespace

// The base class is initialised first, so the text is built from detail before it is moved into
// detail_.
SystemAudioCapture::CaptureError::CaptureError(Kind kind, std::string detail)
    : std::runtime_error(systemCaptureErrorText(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

SystemAudioCapture::SystemAudioCapture(AudioBackend& backend, Clock& clock) : backend_(backend), clock_(clock) {}

// Unlike stop(), this neither throws nor flushes the resampler's tail.
SystemAudioCapture::~SystemAudioCapture() {
    std::lock_guard control(control_);
    std::unique_ptr<AudioCaptureStream> stream;
    {
        std::lock_guard lock(lock_);
        stream = std::move(stream_);
        isCapturing_ = false;
    }
    stream.reset();
}

void SystemAudioCapture::start(const CaptureSource& source) {
    std::lock_guard control(control_);
    std::unique_ptr<AudioCaptureStream> ended;
    {
        std::lock_guard lock(lock_);
        // A second start() returns silently and keeps the running source, even if another one is
        // asked for.
        if (isCapturing_) return;
        ended = std::move(stream_);  // a stream the server ended, kept until now
    }
    ended.reset();
    // Without a server there is no sink either; the missing server is the cause to name.
    if (!backend_.isServerConnected()) throw CaptureError(CaptureError::noSoundServer);

    CaptureRequest request;
    request.fragmentFrames = 4096;
    if (source.kind == CaptureSource::allSystemAudio) {
        auto sink = backend_.defaultSink();
        if (!sink || sink->monitorSourceName.empty()) throw CaptureError(CaptureError::noContentAvailable);
        request.sourceName = sink->monitorSourceName;
        request.streamName = "System audio";
    } else {
        const auto processID = AudioInputDevice::parseDeviceID(source.applicationID);
        std::optional<SinkInputInfo> playback;
        if (processID) {
            // When a process has several playbacks, the first one listed is chosen.
            for (const auto& input : backend_.sinkInputs())
                if (input.processID == static_cast<std::int64_t>(*processID)) {
                    playback = input;
                    break;
                }
        }
        if (!playback) throw CaptureError(CaptureError::applicationNotFound, source.applicationID);
        auto sink = backend_.sink(playback->sinkIndex);
        if (!sink || sink->monitorSourceName.empty()) throw CaptureError(CaptureError::noContentAvailable);
        request.sourceName = sink->monitorSourceName;
        request.sinkInputIndex = playback->index;
        request.streamName = "Application audio";
    }

    {
        std::lock_guard lock(lock_);
        // Both are set before the stream opens, because audio or a failure can arrive before
        // openCapture() returns; clearing streamEnded_ later could wipe out that failure.
        sessionStartTime_ = clock_.now();
        streamEnded_ = false;
    }
    // No stream is open at this point, so the converter can go without a lock; starting afresh
    // keeps the last session's samples out of this one.
    converter_.reset();
    CaptureCallbacks callbacks;
    callbacks.onData = [this](std::span<const float> samples, const AudioFormat& format) { handleAudio(samples, format); };
    callbacks.onEvent = [this](const CaptureStreamEvent& event) { handleEvent(event); };
    std::unique_ptr<AudioCaptureStream> stream;
    try {
        stream = backend_.openCapture(request, std::move(callbacks));
    } catch (const AudioBackendError& error) {
        std::lock_guard lock(lock_);
        sessionStartTime_.reset();
        // The server can vanish after the check above, so that case is told apart again here.
        if (error.isNoSoundServer()) throw CaptureError(CaptureError::noSoundServer);
        throw CaptureError(CaptureError::streamStartFailed, error.what());
    }
    std::optional<std::string> endedEarly;
    {
        std::lock_guard lock(lock_);
        // The server may end the stream before it was handed over to us.
        if (streamEnded_) {
            endedEarly = endReason_;
            sessionStartTime_.reset();
        } else {
            // Handing over under lock_ settles who reports a failure: before this point
            // handleEvent() only records it and start() throws; after it, onError runs.
            stream_ = std::move(stream);
            isCapturing_ = true;
        }
    }
    if (endedEarly) {
        // The stream closes first because its callbacks may still be using converter_.
        stream.reset();
        converter_.reset();
        throw CaptureError(CaptureError::streamStartFailed, *endedEarly);
    }
}

void SystemAudioCapture::stop() {
    std::lock_guard control(control_);
    std::unique_ptr<AudioCaptureStream> stream;
    bool wasCapturing = false;
    {
        std::lock_guard lock(lock_);
        // Also false after handleEvent() saw the server end the stream; the leftover stream is
        // still closed below before notCapturing is thrown.
        wasCapturing = isCapturing_ && stream_;
        stream = std::move(stream_);
        isCapturing_ = false;
    }
    // Closing delivers what the stream still held; then the resampler's tail follows.
    stream.reset();
    if (!wasCapturing) {
        converter_.reset();
        throw CaptureError(CaptureError::notCapturing);
    }
    // With the stream closed, no delivery thread uses converter_ or converted_, so they need no
    // lock here.
    if (converter_) {
        converted_.clear();
        converter_->finish(converted_);
        if (!converted_.empty()) deliver(converted_);
    }
    converter_.reset();
    std::lock_guard lock(lock_);
    // Cleared only after the tail, whose offset deliver() counts from it.
    sessionStartTime_.reset();
}

bool SystemAudioCapture::isCapturing() const {
    std::lock_guard lock(lock_);
    return isCapturing_;
}

std::vector<SystemAudioCapture::RunningApplication> SystemAudioCapture::availableApplications() {
    const std::int64_t self = ::getpid();
    std::vector<RunningApplication> apps;
    for (const auto& input : backend_.sinkInputs()) {
        // Playbacks without a process ID are left out, since start() finds applications by that
        // ID, and so is this process itself.
        if (!input.processID || *input.processID == self) continue;
        const std::string id = std::to_string(*input.processID);
        // One entry per process: two playbacks of process 4321 give a single entry "4321" with the
        // first one's name.
        if (std::any_of(apps.begin(), apps.end(), [&](const RunningApplication& a) { return a.applicationID == id; }))
            continue;
        apps.push_back(RunningApplication{id, input.applicationName});
    }
    return apps;
}

void SystemAudioCapture::handleAudio(std::span<const float> interleaved, const AudioFormat& format) {
    // Nothing here logs per buffer: a meeting delivers about ten a second. A buffer that
    // cannot be converted is counted and reported once (reportDroppedAudio()).
    if (!format.isUsable()) {
        dropped_.add(0, "the stream's format is unusable (" + std::to_string(format.sampleRateHz) + " Hz, " +
                            std::to_string(format.channelCount) + " channels)");
        return;
    }
    const std::size_t frames = interleaved.size() / format.channelCount;
    if (frames == 0) return;
    // A changed format gets a new converter, so recording goes on, unlike the dual capture's
    // microphone, which drops such buffers.
    if (!converter_ || converter_->sourceFormat() != format) {
        converter_ = AudioStreamConverter::make(format);
        if (!converter_) {
            dropped_.add(frames, "no converter to 16 kHz mono takes " + std::to_string(format.sampleRateHz) + " Hz, " +
                                     std::to_string(format.channelCount) + " channels");
            return;
        }
    }

    std::span<const float> channel0 = interleaved;
    if (format.channelCount > 1) {
        channel0_.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) channel0_[i] = interleaved[i * format.channelCount];
        channel0 = channel0_;
    }
    onInputLevel(InputLevelMeter::inputLevel(channel0));

    converted_.clear();
    if (!converter_->convert(interleaved, converted_)) {
        dropped_.add(frames, "the converter refused it");
        return;
    }
    // A short buffer may give no output yet: the resampler keeps it for the next one.
    if (converted_.empty()) return;
    deliver(converted_);
}

void SystemAudioCapture::reportDroppedAudio() { dropped_.report("SystemAudioCapture", "System audio"); }

// The span points into converted_, which the next buffer overwrites, so a receiver that keeps the
// samples must copy them.
void SystemAudioCapture::deliver(std::span<const float> samples) {
    double offset = 0.0;
    {
        std::lock_guard lock(lock_);
        if (sessionStartTime_)
            offset = std::chrono::duration<double>(clock_.now() - *sessionStartTime_).count();
    }
    onAudioBuffer(samples, offset);
}

void SystemAudioCapture::handleEvent(const CaptureStreamEvent& event) {
    // A monitor stream that follows its application to another sink goes on recording.
    if (event.kind != CaptureStreamEvent::failed) return;
    {
        std::lock_guard lock(lock_);
        // Recorded even when not capturing yet, for a start() that is still inside openCapture().
        streamEnded_ = true;
        endReason_ = event.message;
        if (!isCapturing_) return;
        // stream_ stays in place, since this runs as one of its own callbacks; the next start(),
        // stop() or the destructor closes it.
        isCapturing_ = false;
    }
    log::logger("SystemAudioCapture")->error("System audio capture ended: {}", event.message);
    onError(CaptureError(CaptureError::streamFailed, event.message));
}

}  // namespace velory
