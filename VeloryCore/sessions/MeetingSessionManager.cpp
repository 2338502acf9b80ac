#include "VeloryCore/sessions/MeetingSessionManager.h"

#include "VeloryCore/audio/AudioInputDevice.h"
#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/sessions/MeetingTranscriptionEngine.h"
#include "VeloryCore/sessions/SpeakerDiarizationService.h"
#include "VeloryCore/sessions/StreamingSegmentCollector.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/StreamingTranscriptionEngine.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace velory {

namespace {

constexpr double kStreamingSpoolChunkSeconds = 3600;
constexpr double kParagraphGapSeconds = 3;
constexpr Clock::Duration kMeetingRetryDelay = std::chrono::seconds(1);

}  // namespace

MeetingSessionManager::MeetingSessionManager(Passkey, SessionEnvironment environment,
                                             DiarizationEngineFactory makeDiarizationEngine, double chunkDuration)
    : environment_(std::move(environment)),
      lifecycle_(
          environment_.clock,
          [this](const SessionStateData& state) { ownerGate_.run([&] { onStateChanged(SessionState(state)); }); }),
      dualCapture_(environment_.backend, environment_.clock),
      micBuffer_(chunkDuration, 0, 0.3, 0.01f, false, 1.5, environment_.clock, environment_.spoolFolder),
      systemBuffer_(chunkDuration, 0, 0.3, 0.01f, false, 1.5, environment_.clock, environment_.spoolFolder),
      diarizationService_(std::make_unique<SpeakerDiarizationService>(std::move(makeDiarizationEngine))),
      recovery_(std::make_unique<CaptureRecovery>(environment_.backend, environment_.clock, recoveryActions())) {}

CaptureRecovery::Actions MeetingSessionManager::recoveryActions() {
    CaptureRecovery::Actions actions;
    actions.close = [this] {
        std::lock_guard operation(operationMutex_);
        if (!lifecycle_.isRecording()) return false;
        if (dualCapture_.isActive()) {
            lostMicrophoneName_ = dualCapture_.microphoneSourceName();
            try {
                dualCapture_.stop();
            } catch (const std::exception&) {
                // Both streams are gone with the server; nothing is left to close.
            }
        }
        return true;
    };
    actions.reopen = [this] {
        std::lock_guard operation(operationMutex_);
        if (!lifecycle_.isRecording()) return false;
        if (dualCapture_.isActive()) return true;
        // The microphone recorded before, by its name (its number changes with the server),
        // when the server lists it again; else the default input.
        std::optional<std::string> microphone;
        if (lostMicrophoneName_)
            if (const auto id = AudioInputDevice::deviceID(environment_.backend, *lostMicrophoneName_))
                microphone = std::to_string(*id);
        dualCapture_.start(microphone, captureSource_);
        return true;
    };
    actions.lostChanged = [this](bool lost) {
        partsGate_->run([&] { ownerGate_.run([&] { onAudioLostChanged(lost); }); });
    };
    actions.gaveUp = [this] { partsGate_->run([&] { ownerGate_.run([&] { onAudioGaveUp(); }); }); };
    return actions;
}

bool MeetingSessionManager::isAudioLost() const { return recovery_->isLost(); }

std::shared_ptr<MeetingSessionManager> MeetingSessionManager::make(std::shared_ptr<TranscriptionProvider> provider,
                                                                   WhisperConfiguration config, double chunkDuration,
                                                                   SessionEnvironment environment,
                                                                   DiarizationEngineFactory makeDiarizationEngine) {
    Clock& clock = environment.clock;
    auto manager = std::make_shared<MeetingSessionManager>(Passkey{}, std::move(environment),
                                                           std::move(makeDiarizationEngine), chunkDuration);
    manager->engine_ =
        std::make_unique<MeetingTranscriptionEngine>(std::move(provider), std::move(config), kMeetingRetryDelay, clock);
    return manager;
}

std::shared_ptr<MeetingSessionManager> MeetingSessionManager::make(const EngineFactory& makeEngine,
                                                                   SessionEnvironment environment,
                                                                   DiarizationEngineFactory makeDiarizationEngine) {
    auto manager = std::make_shared<MeetingSessionManager>(
        Passkey{}, std::move(environment), std::move(makeDiarizationEngine), kStreamingSpoolChunkSeconds);
    manager->mic_ = Live{makeEngine(Channel::microphone),
                         std::make_shared<StreamingSegmentCollector>(Channel::microphone, kParagraphGapSeconds)};
    manager->system_ = Live{makeEngine(Channel::systemAudio),
                            std::make_shared<StreamingSegmentCollector>(Channel::systemAudio, kParagraphGapSeconds)};
    if (!manager->mic_->engine || !manager->system_->engine)
        throw std::invalid_argument("The live engine factory gave no engine.");
    return manager;
}

MeetingSessionManager::~MeetingSessionManager() {
    recovery_->stop();
    // From here no handler of a part reaches this object, and no callback reaches the owner.
    partsGate_->close();
    ownerGate_.close();
    lifecycle_.warnIfUnfinished("MeetingSession", "Meeting");
    {
        std::lock_guard operation(operationMutex_);
        if (dualCapture_.isActive()) {
            try {
                dualCapture_.stop();
            } catch (const std::exception&) {
                // Nothing runs any more either way.
            }
        }
    }
    cleanup();
    lifecycle_.joinTickers();
}

MeetingSessionManager::SessionState MeetingSessionManager::state() const {
    return SessionState(lifecycle_.state());
}

void MeetingSessionManager::reportError(std::exception_ptr error) {
    ownerGate_.run([&] { onError(std::move(error)); });
}

void MeetingSessionManager::wireCallbacks() {
    dualCapture_.onAudioChunk.set([this, gate = partsGate_](const DualAudioCapture::AudioChunk& chunk) {
        gate->run([&] { handleAudio(chunk); });
    });
    dualCapture_.onInputLevels.set([this, gate = partsGate_](float micLevel, float systemLevel) {
        gate->run([&] { ownerGate_.run([&] { onInputLevels(micLevel, systemLevel); }); });
    });
    // A channel the sound server ended is not silent: the meeting goes on with the other.
    // When the whole server went away, the meeting waits for it instead.
    dualCapture_.onError.set([this, gate = partsGate_](Channel, const std::string& description) {
        gate->run([&] {
            if (recovery_->streamFailed()) return;
            reportError(std::make_exception_ptr(std::runtime_error(description)));
        });
    });

    if (engine_) {
        micBuffer_.onChunkReady.set([this, gate = partsGate_](const ChunkedAudioBuffer::AudioChunkData& chunk) {
            gate->run([&] { engine_->enqueue(chunk, Channel::microphone); });
        });
        systemBuffer_.onChunkReady.set([this, gate = partsGate_](const ChunkedAudioBuffer::AudioChunkData& chunk) {
            gate->run([&] { engine_->enqueue(chunk, Channel::systemAudio); });
        });
        engine_->onSegmentTranscribed.set([this, gate = partsGate_](const TranscribedSegment& segment) {
            gate->run([&] {
                {
                    std::lock_guard lock(lifecycle_.mutex());
                    collectedSegments_.push_back(segment);
                }
                ownerGate_.run([&] { onSegmentReady(segment); });
            });
        });
        engine_->onError.set(
            [this, gate = partsGate_](std::exception_ptr error) { gate->run([&] { reportError(error); }); });
        return;
    }

    for (Live* live : {&*mic_, &*system_}) {
        std::weak_ptr<StreamingSegmentCollector> collector = live->collector;
        live->engine->onUpdate.set([collector](const StreamingTranscriptionUpdate& update) {
            if (auto strong = collector.lock()) strong->handle(update);
        });
        live->engine->onError.set(
            [this, gate = partsGate_](std::exception_ptr error) { gate->run([&] { reportError(error); }); });
        live->collector->onFinal.set([this, gate = partsGate_](const TranscribedSegment& segment, bool) {
            gate->run([&] { ownerGate_.run([&] { onSegmentReady(segment); }); });
        });
        const Channel channel = live == &*mic_ ? Channel::microphone : Channel::systemAudio;
        live->collector->onVolatile.set([this, gate = partsGate_, channel](const std::string& text) {
            gate->run([&] { ownerGate_.run([&] { onVolatileUpdate(channel, text); }); });
        });
    }
}

void MeetingSessionManager::handleAudio(const DualAudioCapture::AudioChunk& chunk) {
    const bool system = chunk.channel == Channel::systemAudio;
    try {
        (system ? systemBuffer_ : micBuffer_).append(chunk.pcmData);
    } catch (...) {
        reportError(std::current_exception());
    }
    if (mic_) (system ? system_ : mic_)->engine->append(chunk.pcmData);
}

void MeetingSessionManager::cleanup() {
    if (engine_) {
        engine_->stop();
    } else {
        if (mic_) mic_->engine->cancel();
        if (system_) system_->engine->cancel();
    }
    micBuffer_.stop(false);
    systemBuffer_.stop(false);
    std::lock_guard lock(lifecycle_.mutex());
    lifecycle_.retireTickerLocked();
}

void MeetingSessionManager::start(const std::optional<std::string>& micDeviceID,
                                  const SystemAudioCapture::CaptureSource& source) {
    lifecycle_.runStart(
        operationMutex_, [&] { collectedSegments_.clear(); },
        [&] {
            wireCallbacks();
            ChunkedAudioBuffer::removeStaleTempFiles(environment_.spoolFolder, environment_.clock);
            micBuffer_.start();
            systemBuffer_.start();
            if (engine_) {
                engine_->start();
            } else {
                mic_->engine->start();
                system_->engine->start();
            }
            dualCapture_.start(micDeviceID, source);
            captureSource_ = source;
            lostMicrophoneName_.reset();
        },
        [&] { cleanup(); });
}

void MeetingSessionManager::pause() {
    // Capture may already be closed: the server went away and the meeting waits for it.
    lifecycle_.runPause(operationMutex_, [&] {
        if (dualCapture_.isActive() || !recovery_->isLost()) dualCapture_.stop();
    });
    recovery_->cancel();
}

void MeetingSessionManager::resume(const std::optional<std::string>& micDeviceID,
                                   const SystemAudioCapture::CaptureSource& source) {
    lifecycle_.runResume(operationMutex_, [&] {
        dualCapture_.start(micDeviceID, source);
        captureSource_ = source;
        lostMicrophoneName_.reset();
    });
}

void MeetingSessionManager::finishNow() {
    if (engine_) engine_->cancelDrain();
}

MeetingSessionManager::SessionResult MeetingSessionManager::stop() {
    return lifecycle_.runStop(result_, [this] { return runStop(); });
}

void MeetingSessionManager::finishLiveEngines() {
    std::exception_ptr micFailure;
    std::exception_ptr systemFailure;
    {
        std::jthread micFinish([&] {
            try {
                mic_->engine->finish();
            } catch (...) {
                micFailure = std::current_exception();
            }
        });
        std::jthread systemFinish([&] {
            try {
                system_->engine->finish();
            } catch (...) {
                systemFailure = std::current_exception();
            }
        });
        micFinish.join();
        if (micFailure) {
            mic_->engine->cancel();
            reportError(micFailure);
        }
        systemFinish.join();
        if (systemFailure) {
            system_->engine->cancel();
            reportError(systemFailure);
        }
    }
}

MeetingSessionManager::SessionResult MeetingSessionManager::runStop() {
    // No reopening from here on; a lost state ends with the stop, and the backend is not
    // listened to any more.
    recovery_->cancel();
    recovery_->stop();
    {
        // Waits for a start, pause or resume that is using capture right now.
        std::lock_guard operation(operationMutex_);
        if (dualCapture_.isActive()) {
            try {
                dualCapture_.stop();
            } catch (const std::exception& e) {
                log::logger("MeetingSession")->warn("Stopping capture at the end of a meeting failed: {}", e.what());
            }
        }
    }
    dualCapture_.reportDroppedAudio();
    lifecycle_.joinTickers();

    if (mic_) finishLiveEngines();

    const ChunkedAudioBuffer::StopResult micFlush = micBuffer_.stop(true);
    const ChunkedAudioBuffer::StopResult systemFlush = systemBuffer_.stop(true);

    if (engine_) {
        engine_->drain([this](int remaining) { ownerGate_.run([&] { onStopProgress(remaining); }); });
        engine_->stop();
        engine_->onSegmentTranscribed.reset();
        engine_->onError.reset();
    } else {
        for (Live* live : {&*mic_, &*system_}) {
            live->engine->onUpdate.reset();
            live->engine->onError.reset();
        }
        std::lock_guard lock(lifecycle_.mutex());
        collectedSegments_ = mic_->collector->segments();
        const std::vector<TranscribedSegment> systemSegments = system_->collector->segments();
        collectedSegments_.insert(collectedSegments_.end(), systemSegments.begin(), systemSegments.end());
    }

    std::vector<TranscribedSegment> sorted;
    {
        std::lock_guard lock(lifecycle_.mutex());
        sorted = collectedSegments_;
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const TranscribedSegment& a, const TranscribedSegment& b) {
        return a.startOffset < b.startOffset;
    });

    std::vector<TranscribedSegment> labelled;
    try {
        labelled = diarizationService_->diarize(micFlush.fileURL, micFlush.totalSamples, systemFlush.fileURL,
                                                systemFlush.totalSamples, sorted);
    } catch (const DiarizationEngineError& error) {
        reportError(std::make_exception_ptr(SpeakerLabellingError(SpeakerLabellingError::Kind::modelUnavailable,
                                                                  SecretRedactor::redact(error.what()))));
        labelled = sorted;
    } catch (const std::exception& error) {
        reportError(std::make_exception_ptr(
            SpeakerLabellingError(SpeakerLabellingError::Kind::failed, SecretRedactor::redact(error.what()))));
        labelled = sorted;
    }
    for (TranscribedSegment& segment : labelled)
        if (!segment.speakerLabel)
            segment.speakerLabel =
                std::string(segment.channel == Channel::microphone ? localSpeakerLabel : remoteSpeakerLabel);

    SessionResult result;
    {
        std::lock_guard lock(lifecycle_.mutex());
        const Clock::WallTime now = environment_.clock.wallNow();
        result.sessionID = lifecycle_.sessionID.value_or(Uuid::random());
        result.startedAt = lifecycle_.sessionStartTime.value_or(now);
        result.endedAt = now;
        result.segments = std::move(labelled);
        lifecycle_.sessionID.reset();
        lifecycle_.sessionStartTime.reset();
        collectedSegments_.clear();
    }

    diarizationService_->unload();
    lifecycle_.setState(SessionState::idle());

    for (const auto& url : {micFlush.fileURL, systemFlush.fileURL}) {
        if (!url) continue;
        std::error_code ignored;
        std::filesystem::remove(*url, ignored);
    }

    // Whatever a part still has on its way (an update of a cancelled live engine) stays
    // with the manager from now on.
    lifecycle_.waitForDeliveries();
    ownerGate_.close();
    return result;
}

}  // namespace velory
