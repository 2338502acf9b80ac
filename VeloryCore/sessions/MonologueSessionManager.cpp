#include "VeloryCore/sessions/MonologueSessionManager.h"

#include "VeloryCore/audio/AudioInputDevice.h"
#include "VeloryCore/audio/AudioStreamConverter.h"
#include "VeloryCore/platform/AudioBackend.h"
#include "VeloryCore/sessions/MeetingTranscriptionEngine.h"
#include "VeloryCore/sessions/StreamingSegmentCollector.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/StreamingTranscriptionEngine.h"

#include <algorithm>

namespace velory {

namespace {

constexpr Clock::Duration kMonologueRetryDelay = std::chrono::seconds(1);


bool isAsciiWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

MonologueSessionError MonologueSessionError::microphonePermissionRequired() {
    return MonologueSessionError("Microphone permission is required.");
}

MonologueSessionManager::MonologueSessionManager(Passkey, SessionEnvironment environment)
    : environment_(std::move(environment)),
      lifecycle_(environment_.clock,
                 [this](const SessionStateData& state) {
                     ownerGate_.run([&] { onStateChanged(SessionState(state)); });
                 }),
      recovery_(std::make_unique<CaptureRecovery>(environment_.backend, environment_.clock, recoveryActions())) {}

CaptureRecovery::Actions MonologueSessionManager::recoveryActions() {
    CaptureRecovery::Actions actions;
    actions.close = [this] {
        std::lock_guard operation(operationMutex_);
        if (!lifecycle_.isRecording()) return false;
        if (micStream_) lostMicrophoneName_ = micStream_->sourceName();
        closeMicrophone();
        return true;
    };
    actions.reopen = [this] {
        std::lock_guard operation(operationMutex_);
        if (!lifecycle_.isRecording()) return false;
        if (micStream_) return true;
        // The same microphone by its name (its number changes with the server), else the default.
        std::optional<std::string> microphone;
        if (lostMicrophoneName_)
            if (const auto id = AudioInputDevice::deviceID(environment_.backend, *lostMicrophoneName_))
                microphone = std::to_string(*id);
        openMicrophone(microphone);
        return true;
    };
    actions.lostChanged = [this](bool lost) {
        partsGate_->run([&] { ownerGate_.run([&] { onAudioLostChanged(lost); }); });
    };
    actions.gaveUp = [this] { partsGate_->run([&] { ownerGate_.run([&] { onAudioGaveUp(); }); }); };
    return actions;
}

bool MonologueSessionManager::isAudioLost() const { return recovery_->isLost(); }

std::shared_ptr<MonologueSessionManager> MonologueSessionManager::make(std::shared_ptr<TranscriptionProvider> provider,
                                                                       WhisperConfiguration config,
                                                                       double chunkDuration,
                                                                       SessionEnvironment environment) {
    auto manager = std::make_shared<MonologueSessionManager>(Passkey{}, std::move(environment));
    Clock& clock = manager->environment_.clock;
    manager->buffer_ = std::make_unique<ChunkedAudioBuffer>(chunkDuration, 0, 0.3, 0.005f, true, 1.5, clock,
                                                            manager->environment_.spoolFolder);
    manager->engine_ =
        std::make_unique<MeetingTranscriptionEngine>(std::move(provider), std::move(config), kMonologueRetryDelay, clock);
    return manager;
}

std::shared_ptr<MonologueSessionManager> MonologueSessionManager::make(
    std::shared_ptr<StreamingTranscriptionEngine> engine, SessionEnvironment environment) {
    if (!engine) throw std::invalid_argument("A streaming monologue needs a live engine.");
    auto manager = std::make_shared<MonologueSessionManager>(Passkey{}, std::move(environment));
    manager->liveEngine_ = std::move(engine);
    manager->collector_ =
        std::make_shared<StreamingSegmentCollector>(DualAudioCapture::Channel::microphone, kParagraphGapSeconds);
    return manager;
}

MonologueSessionManager::~MonologueSessionManager() {
    recovery_->stop();
    // From here no handler of a part reaches this object, and no callback reaches the owner.
    partsGate_->close();
    ownerGate_.close();
    lifecycle_.warnIfUnfinished("MonologueSession", "Monologue");
    {
        std::lock_guard operation(operationMutex_);
        closeMicrophone();
    }
    cleanup();
    lifecycle_.joinTickers();
}

MonologueSessionManager::SessionState MonologueSessionManager::state() const {
    return SessionState(lifecycle_.state());
}

void MonologueSessionManager::reportError(std::exception_ptr error) {
    ownerGate_.run([&] { onError(std::move(error)); });
}

void MonologueSessionManager::wireCallbacks() {
    if (engine_) {
        buffer_->onChunkReady.set([this, gate = partsGate_](const ChunkedAudioBuffer::AudioChunkData& chunk) {
            gate->run([&] { engine_->enqueue(chunk, DualAudioCapture::Channel::microphone); });
        });
        engine_->onSegmentTranscribed.set([this, gate = partsGate_](const TranscribedSegment& segment) {
            gate->run([&] { handleTranscribedSegment(segment); });
        });
        engine_->onError.set(
            [this, gate = partsGate_](std::exception_ptr error) { gate->run([&] { reportError(error); }); });
        return;
    }
    std::weak_ptr<StreamingSegmentCollector> collector = collector_;
    liveEngine_->onUpdate.set([collector](const StreamingTranscriptionUpdate& update) {
        if (auto strong = collector.lock()) strong->handle(update);
    });
    liveEngine_->onError.set(
        [this, gate = partsGate_](std::exception_ptr error) { gate->run([&] { reportError(error); }); });
    collector_->onFinal.set([this, gate = partsGate_](const TranscribedSegment& segment, bool paragraphBreak) {
        gate->run([&] { ownerGate_.run([&] { onTextReady(segment.text, paragraphBreak, segment.index); }); });
    });
    collector_->onVolatile.set([this, gate = partsGate_](const std::string& text) {
        gate->run([&] { ownerGate_.run([&] { onVolatileText(text); }); });
    });
}

void MonologueSessionManager::handleTranscribedSegment(const TranscribedSegment& segment) {
    bool paragraphBreak = false;
    {
        std::lock_guard lock(lifecycle_.mutex());
        paragraphBreak =
            !collectedSegments_.empty() && segment.startOffset - lastSegmentEndOffset_ > kParagraphGapSeconds;
        lastSegmentEndOffset_ = segment.endOffset;
        collectedSegments_.push_back(segment);
    }
    ownerGate_.run([&] { onTextReady(segment.text, paragraphBreak, segment.index); });
}

void MonologueSessionManager::openMicrophone(const std::optional<std::string>& micDeviceID) {
    // Without a server no microphone is listed: the server is what is missing, not a permission.
    if (!environment_.backend.isServerConnected()) throw AudioBackendError::noSoundServer();
    const std::optional<AudioSourceInfo> source = AudioInputDevice::selectSource(environment_.backend, micDeviceID);
    // What the sound server shows when there is no microphone to record, or no access to it.
    if (!source || !source->format.isUsable()) throw MonologueSessionError::microphonePermissionRequired();

    auto tap = std::make_shared<Tap>();
    CaptureRequest request;
    request.sourceName = source->name;
    request.fragmentFrames = kFragmentFrames;
    request.streamName = "Monologue microphone";
    CaptureCallbacks callbacks;
    callbacks.onData = [this, gate = partsGate_, tap](std::span<const float> interleaved, const AudioFormat& format) {
        gate->run([&] { handleMicrophone(*tap, interleaved, format); });
    };
    callbacks.onEvent = [this, gate = partsGate_](const CaptureStreamEvent& event) {
        if (event.kind != CaptureStreamEvent::failed) return;
        gate->run([&] {
            // The whole sound server went away: the monologue waits for it.
            if (recovery_->streamFailed()) return;
            log::logger("MonologueSession")->error("Monologue microphone stopped: {}", event.message);
            reportError(std::make_exception_ptr(std::runtime_error("Microphone capture stopped: " + event.message)));
        });
    };
    std::unique_ptr<AudioCaptureStream> stream = environment_.backend.openCapture(request, std::move(callbacks));
    if (!stream->format().isUsable()) {
        stream.reset();
        throw MonologueSessionError::microphonePermissionRequired();
    }
    micStream_ = std::move(stream);
    tap_ = std::move(tap);
}

void MonologueSessionManager::closeMicrophone() {
    if (!micStream_) return;
    // Closing delivers what the stream still held and returns once its callbacks are over.
    micStream_.reset();
    std::unique_ptr<AudioStreamConverter> converter;
    {
        std::lock_guard lock(tap_->mutex);
        tap_->closed = true;
        converter = std::move(tap_->converter);
    }
    tap_.reset();
    if (!converter) return;
    std::vector<float> tail;
    converter->finish(tail);
    if (!tail.empty()) partsGate_->run([&] { deliverSamples(tail); });
}

void MonologueSessionManager::handleMicrophone(Tap& tap, std::span<const float> interleaved,
                                               const AudioFormat& format) {
    std::vector<float> samples;
    {
        std::lock_guard lock(tap.mutex);
        if (tap.closed) return;
        if (!format.isUsable()) {
            dropped_.add(0, "the microphone stream's format is unusable");
            return;
        }
        const std::size_t frames = interleaved.size() / format.channelCount;
        if (!tap.converter) tap.converter = AudioStreamConverter::make(format);
        // A fragment in a format other than the stream's cannot be converted; it is dropped.
        if (!tap.converter || tap.converter->sourceFormat() != format) {
            dropped_.add(frames, tap.converter ? std::string("its format differs from the stream's")
                                               : "no converter to 16 kHz mono takes " +
                                                     std::to_string(format.sampleRateHz) + " Hz, " +
                                                     std::to_string(format.channelCount) + " channels");
            return;
        }
        samples.reserve(frames * 16000 / format.sampleRateHz + 16);
        if (!tap.converter->convert(interleaved, samples)) {
            dropped_.add(frames, "the converter refused it");
            return;
        }
    }
    if (!samples.empty()) deliverSamples(samples);
}

void MonologueSessionManager::deliverSamples(std::span<const float> samples) {
    if (liveEngine_) {
        liveEngine_->append(samples);
        return;
    }
    try {
        buffer_->append(samples);
    } catch (...) {
        // A full disk must not end in a quietly empty monologue.
        reportError(std::current_exception());
    }
}

void MonologueSessionManager::cleanup() {
    if (engine_) {
        engine_->stop();
        buffer_->stop(false);
    } else {
        liveEngine_->cancel();
    }
    std::lock_guard lock(lifecycle_.mutex());
    lifecycle_.retireTickerLocked();
}

void MonologueSessionManager::start(const std::optional<std::string>& micDeviceID) {
    lifecycle_.runStart(
        operationMutex_,
        [&] {
            collectedSegments_.clear();
            lastSegmentEndOffset_ = 0;
        },
        [&] {
            wireCallbacks();
            if (engine_) {
                ChunkedAudioBuffer::removeStaleTempFiles(environment_.spoolFolder, environment_.clock);
                buffer_->start();
                engine_->start();
            } else {
                liveEngine_->start();
            }
            openMicrophone(micDeviceID);
        },
        [&] {
            closeMicrophone();
            cleanup();
        });
}

void MonologueSessionManager::pause() {
    lifecycle_.runPause(operationMutex_, [&] { closeMicrophone(); });
    recovery_->cancel();
}

void MonologueSessionManager::resume(const std::optional<std::string>& micDeviceID) {
    lifecycle_.runResume(operationMutex_, [&] { openMicrophone(micDeviceID); });
}

void MonologueSessionManager::finishNow() {
    if (engine_) engine_->cancelDrain();
}

MonologueSessionManager::SessionResult MonologueSessionManager::stop() {
    return lifecycle_.runStop(result_, [this] { return runStop(); });
}

MonologueSessionManager::SessionResult MonologueSessionManager::runStop() {
    // No reopening from here on; a lost state ends with the stop, and the backend is not
    // listened to any more.
    recovery_->cancel();
    recovery_->stop();
    {
        std::lock_guard operation(operationMutex_);
        closeMicrophone();
    }
    dropped_.report("MonologueSession", "Monologue microphone");
    lifecycle_.joinTickers();

    if (engine_) {
        // The final chunk reaches the engine before the drain begins.
        buffer_->stop(false);
        engine_->drain([this](int remaining) { ownerGate_.run([&] { onStopProgress(remaining); }); });
        engine_->stop();
        engine_->onSegmentTranscribed.reset();
        engine_->onError.reset();
    } else {
        try {
            liveEngine_->finish();
        } catch (...) {
            liveEngine_->cancel();
            reportError(std::current_exception());
        }
        liveEngine_->onUpdate.reset();
        liveEngine_->onError.reset();
        std::lock_guard lock(lifecycle_.mutex());
        collectedSegments_ = collector_->segments();
    }

    SessionResult result;
    {
        std::lock_guard lock(lifecycle_.mutex());
        std::vector<TranscribedSegment> sorted = collectedSegments_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const TranscribedSegment& a, const TranscribedSegment& b) {
            return a.startOffset < b.startOffset;
        });
        const Clock::WallTime now = environment_.clock.wallNow();
        result.sessionID = lifecycle_.sessionID.value_or(Uuid::random());
        result.startedAt = lifecycle_.sessionStartTime.value_or(now);
        result.endedAt = now;
        result.fullText = assembleFullText(sorted);
        result.segments = std::move(sorted);
        lifecycle_.sessionID.reset();
        lifecycle_.sessionStartTime.reset();
        collectedSegments_.clear();
    }
    lifecycle_.setState(SessionState::idle());
    lifecycle_.waitForDeliveries();
    ownerGate_.close();
    return result;
}

std::string MonologueSessionManager::assembleFullText(const std::vector<TranscribedSegment>& sortedSegments) {
    std::string text;
    double previousEnd = 0;
    for (const TranscribedSegment& segment : sortedSegments) {
        if (!text.empty() && segment.startOffset - previousEnd > kParagraphGapSeconds) {
            text += "\n\n";
        } else if (!text.empty()) {
            const auto last = static_cast<unsigned char>(text.back());
            // Latin words get a space between them; Japanese, accented letters and text
            // that already ends in white space run on.
            if (last < 0x80 && !isAsciiWhitespace(static_cast<char>(last))) text += ' ';
        }
        text += segment.text;
        previousEnd = segment.endOffset;
    }
    return text;
}

}  // namespace velory
