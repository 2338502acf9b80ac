#include "VeloryCore/audio/AudioCaptureEngine.h"

#include "VeloryCore/audio/AudioInputDevice.h"
#include "VeloryCore/audio/AudioResampler.h"
#include "VeloryCore/audio/InputLevelMeter.h"
#include "VeloryCore/support/Log.h"

namespace velory {

namespace {

std::string captureErrorText(AudioCaptureError::Kind kind, const std::string& detail) {
    switch (kind) {
    case AudioCaptureError::deviceNotFound: return "Audio device not found: " + detail;
    case AudioCaptureError::engineStartFailed: return "Failed to start audio engine: " + detail;
    case AudioCaptureError::notRecording: return "Not currently recording.";
    }
    return {};
}

constexpr const char* kNoInput = "No audio input available. Check microphone permission.";

}  // namespace

AudioCaptureError::AudioCaptureError(Kind kind, std::string detail, int serverErrorCode)
    : std::runtime_error(captureErrorText(kind, detail)),
      kind_(kind),
      detail_(std::move(detail)),
      serverErrorCode_(serverErrorCode) {}

AudioCaptureEngine::AudioCaptureEngine(AudioBackend& backend) : backend_(backend) {}

AudioCaptureEngine::~AudioCaptureEngine() {
    restartWorker_.stop();
    std::lock_guard engineLock(engineLock_);
    stream_.reset();
}

void AudioCaptureEngine::start(const std::optional<std::string>& deviceID) {
    {
        std::lock_guard lock(lock_);
        if (isRecording_) return;
        isRecording_ = true;
        holdsFailedRecording_ = false;
        recordedBuffers_.clear();
        pending_ = AudioPCMBuffer{};
        converted_.finish();  // drops what an earlier recording left
    }
    std::lock_guard engineLock(engineLock_);
    selectedDeviceID_ = deviceID;
    restartsThisRecording_ = 0;
    const std::int64_t generation = ++recordingGeneration_;
    try {
        const auto source = AudioInputDevice::selectSource(backend_, selectedDeviceID_);
        if (!source && !backend_.isServerConnected()) {
            const AudioBackendError noServer = AudioBackendError::noSoundServer();
            throw AudioCaptureError(AudioCaptureError::engineStartFailed, noServer.what(), noServer.serverErrorCode());
        }
        if (!source) throw AudioCaptureError(AudioCaptureError::engineStartFailed, kNoInput);
        startEngine(generation, *source);
    } catch (...) {
        std::lock_guard lock(lock_);
        isRecording_ = false;
        state_ = AudioCaptureState::makeIdle();
        throw;
    }
    std::lock_guard lock(lock_);
    state_ = AudioCaptureState::makeRecording();
}

// Called with engineLock_ held and no stream open.
void AudioCaptureEngine::startEngine(std::int64_t generation, const AudioSourceInfo& source) {
    const std::uint64_t serial = ++nextStreamSerial_;
    {
        // Set before opening: the first fragment can arrive before openCapture returns.
        std::lock_guard lock(lock_);
        activeStreamSerial_ = serial;
    }
    CaptureRequest request;
    request.sourceName = source.name;
    request.fragmentFrames = kBufferFrames;
    request.streamName = "Dictation";
    CaptureCallbacks callbacks;
    callbacks.onData = [this, serial](std::span<const float> samples, const AudioFormat& format) {
        append(serial, samples, format);
    };
    callbacks.onEvent = [this, generation, serial](const CaptureStreamEvent& event) {
        // Runs on the stream's delivery thread: the restart, which closes this very stream,
        // must run elsewhere.
        restartWorker_.post([this, generation, serial, reason = event.message] {
            handleConfigurationChange(generation, serial, reason);
        });
    };
    try {
        stream_ = backend_.openCapture(request, std::move(callbacks));
    } catch (const AudioBackendError& error) {
        throw AudioCaptureError(AudioCaptureError::engineStartFailed, error.what(), error.serverErrorCode());
    }
    if (!stream_->format().isUsable()) {
        stopEngine();
        throw AudioCaptureError(AudioCaptureError::engineStartFailed, kNoInput);
    }
    deviceName_ = AudioInputDevice::displayName(source);
}

// Called with engineLock_ held. Closing the stream delivers what it still had, so the
// last fragments land in the recording before the partial buffer is flushed.
void AudioCaptureEngine::stopEngine() {
    stream_.reset();
    std::lock_guard lock(lock_);
    activeStreamSerial_ = 0;
    flushPendingLocked();
}

void AudioCaptureEngine::append(std::uint64_t streamSerial, std::span<const float> interleaved,
                                const AudioFormat& format) {
    std::lock_guard lock(lock_);
    if (!isRecording_ || streamSerial != activeStreamSerial_ || format.channelCount == 0) return;
    if (pending_.format != format) {
        flushPendingLocked();
        pending_ = AudioPCMBuffer{format, {}};
    }
    const std::size_t bufferSamples = std::size_t{kBufferFrames} * format.channelCount;
    while (!interleaved.empty()) {
        if (pending_.samples.capacity() < bufferSamples) pending_.samples.reserve(bufferSamples);
        const std::size_t take = std::min(interleaved.size(), bufferSamples - pending_.samples.size());
        pending_.samples.insert(pending_.samples.end(), interleaved.begin(), interleaved.begin() + static_cast<std::ptrdiff_t>(take));
        interleaved = interleaved.subspan(take);
        if (pending_.samples.size() == bufferSamples) {
            currentInputLevel_ = InputLevelMeter::inputLevel(pending_);
            keepBufferLocked(std::move(pending_));
            pending_ = AudioPCMBuffer{format, {}};
        }
    }
}

void AudioCaptureEngine::flushPendingLocked() {
    if (pending_.frameCount() > 0) keepBufferLocked(std::move(pending_));
    pending_ = AudioPCMBuffer{};
}

void AudioCaptureEngine::keepBufferLocked(AudioPCMBuffer buffer) {
    converted_.append(buffer);
    recordedBuffers_.push_back(std::move(buffer));
}

void AudioCaptureEngine::handleConfigurationChange(std::int64_t generation, std::uint64_t streamSerial,
                                                   std::string reason) {
    auto logger = log::logger("AudioCapture");
    std::optional<AudioCaptureError> failure;
    {
        std::lock_guard engineLock(engineLock_);
        {
            std::lock_guard lock(lock_);
            // A notice from an earlier recording or an already replaced stream changes nothing.
            if (!isRecording_ || generation != recordingGeneration_ || streamSerial != activeStreamSerial_) return;
        }
        const std::int64_t attempt = ++restartsThisRecording_;
        logger->info("Input reconfigured while recording ({})", reason);
        stopEngine();
        if (attempt > kMaxRestartsPerRecording) {
            logger->error("Input kept reconfiguring; gave up after {} restarts", attempt - 1);
            failure = AudioCaptureError(AudioCaptureError::engineStartFailed,
                                        "Input kept reconfiguring; gave up after " + std::to_string(attempt - 1) +
                                            " restarts");
        } else {
            try {
                // With no input left (the last one unplugged, or the sound server gone
                // with all of them) the device the recording ran on is lost.
                const auto source = AudioInputDevice::selectSource(backend_, selectedDeviceID_);
                if (!source) throw AudioCaptureError(AudioCaptureError::deviceNotFound, deviceName_);
                startEngine(generation, *source);
                const AudioFormat format = stream_->format();
                logger->info("Input reconfigured while recording; restarted ({}) at {} Hz / {} ch", attempt,
                             format.sampleRateHz, format.channelCount);
            } catch (const AudioCaptureError& error) {
                logger->error("Restart after input reconfiguration failed ({}): {}", attempt, error.what());
                failure = error;
            }
        }
        if (failure) {
            // Nothing records any more: say so rather than pretend the recording goes on.
            std::lock_guard lock(lock_);
            isRecording_ = false;
            holdsFailedRecording_ = true;
            errorInFlight_ = true;
            currentInputLevel_ = 0.0F;
            state_ = AudioCaptureState::makeError(failure->what());
        }
    }
    if (!failure) return;
    onError(*failure);
    {
        std::lock_guard lock(lock_);
        errorInFlight_ = false;
    }
    errorDelivered_.notify_all();
}

CapturedAudio AudioCaptureEngine::stop() { return stopRecording().first; }

std::pair<CapturedAudio, std::vector<float>> AudioCaptureEngine::stopRecording() {
    std::unique_lock engineLock(engineLock_);
    {
        std::unique_lock lock(lock_);
        // Wait for the failure's onError without engineLock_, which its handler may need
        // for the readers; a failed recording cannot fail again meanwhile.
        while (errorInFlight_) {
            lock.unlock();
            engineLock.unlock();
            {
                std::unique_lock wait(lock_);
                errorDelivered_.wait(wait, [this] { return !errorInFlight_; });
            }
            engineLock.lock();
            lock.lock();
        }
        if (!isRecording_ && !holdsFailedRecording_) throw AudioCaptureError(AudioCaptureError::notRecording);
    }
    stopEngine();
    std::lock_guard lock(lock_);
    CapturedAudio captured{std::move(recordedBuffers_)};
    recordedBuffers_.clear();
    std::vector<float> samples = converted_.finish();
    isRecording_ = false;
    holdsFailedRecording_ = false;
    state_ = AudioCaptureState::makeIdle();
    currentInputLevel_ = 0.0F;
    return {std::move(captured), std::move(samples)};
}

std::vector<float> AudioCaptureEngine::stopAndConvert() { return stopRecording().second; }

std::vector<float> AudioCaptureEngine::convertTo16kMono(const CapturedAudio& audio) {
    return AudioResampler::convertTo16kMono(audio);
}

AudioCaptureState AudioCaptureEngine::state() const {
    std::lock_guard lock(lock_);
    return state_;
}

float AudioCaptureEngine::currentInputLevel() const {
    std::lock_guard lock(lock_);
    return currentInputLevel_;
}

bool AudioCaptureEngine::isRecording() const {
    std::lock_guard lock(lock_);
    return isRecording_;
}

std::int64_t AudioCaptureEngine::restartsThisRecording() const {
    std::lock_guard engineLock(engineLock_);
    return restartsThisRecording_;
}

void AudioCaptureEngine::waitForRestarts() { restartWorker_.drain(); }

}  // namespace velory
