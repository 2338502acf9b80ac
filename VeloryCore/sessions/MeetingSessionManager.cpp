#include "VeloryCore/sessions/MeetingSessionManager.h"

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
constexpr Clock::Duration kRetryDelay = std::chrono::seconds(1);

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
      diarizationService_(std::make_unique<SpeakerDiarizationService>(std::move(makeDiarizationEngine))) {}

std::shared_ptr<MeetingSessionManager> MeetingSessionManager::make(std::shared_ptr<TranscriptionProvider> provider,
                                                                   WhisperConfiguration config, double chunkDuration,
                                                                   SessionEnvironment environment,
                                                                   DiarizationEngineFactory makeDiarizationEngine) {
    Clock& clock = environment.clock;
    auto manager = std::make_shared<MeetingSessionManager>(Passkey{}, std::move(environment),
                                                           std::move(makeDiarizationEngine), chunkDuration);
    manager->engine_ =
        std::make_unique<MeetingTranscriptionEngine>(std::move(provider), std::move(config), kRetryDelay, clock);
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
    dualCapture_.onError.set([this, gate = partsGate_](Channel, const std::string& description) {
        gate->run([&] { reportError(std::make_exception_ptr(std::runtime_error(description))); });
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
        },
        [&] { cleanup(); });
}

void MeetingSessionManager::pause() {
    lifecycle_.runPause(operationMutex_, [&] { dualCapture_.stop(); });
}

void MeetingSessionManager::resume(const std::optional<std::string>& micDeviceID,
                                   const SystemAudioCapture::CaptureSource& source) {
    lifecycle_.runResume(operationMutex_, [&] { dualCapture_.start(micDeviceID, source); });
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
    } catch (...) {
        reportError(std::current_exception());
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
