// MeetingSessionManager: runs one meeting from start to stop without any user interface.
// Dual capture records the microphone (speaker "You") and the system's or one
// application's audio (speaker "Remote"); each channel is spooled to disk by its own chunk
// buffer. Two pipelines, chosen when the manager is made:
//   - chunked: the buffers cut their channel into chunks of a fixed length, and one
//     chunk transcription engine transcribes the chunks of both channels through a
//     transcription provider;
//   - streaming: each channel also feeds a live engine of its own, whose final results a
//     streaming segment collector per channel numbers; the buffers only keep the whole
//     recording for the speaker diarization at stop.
// At stop the manager drains the pipeline, sorts the segments by time, has the diarization
// service label them (or gives "You" and "Remote") and returns the session's result.
//
// Ownership: made through make(), shared by the window that drives it; the handlers it
// installs on its parts never keep it alive (they pass a gate that the destructor closes
// before anything is torn down). One manager runs one session: start() is accepted once.
// Destroying a manager whose session was not stopped stops capture, the engines, the
// ticker and the buffers (deleting their spool files) and logs a warning. Never drop the
// last reference, nor call stop(), from inside one of the manager's callbacks.
//
// Threads: start(), pause(), resume() and stop() block and may be called from any thread,
// also at the same time: they never overlap on capture; once a stop has begun a pause or
// resume returns at once, and a second stop() waits for the first and returns its result.
// finishNow() returns at once. Callbacks run outside the manager's lock, on the thread
// that produced them: onAudioChunk's threads for input levels and append failures, the
// chunk engine's worker or a live engine's result thread for segments, volatile text and
// engine errors, the stopping thread for progress and stop's errors. onStateChanged gets
// every state in the order it was set. Nothing is called once stop() has returned. Lock
// order: the manager's lock, then a collector's; nothing else is taken under it.
#pragma once

#include "VeloryCore/audio/ChunkedAudioBuffer.h"
#include "VeloryCore/audio/DualAudioCapture.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/platform/DiarizationEngine.h"
#include "VeloryCore/sessions/CaptureRecovery.h"
#include "VeloryCore/sessions/SessionLifecycle.h"
#include "VeloryCore/sessions/SessionState.h"
#include "VeloryCore/sessions/TranscribedSegment.h"
#include "VeloryCore/support/CallbackSlot.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/support/Uuid.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velory {

class AudioBackend;
class MeetingTranscriptionEngine;
class SpeakerDiarizationService;
class StreamingSegmentCollector;
class StreamingTranscriptionEngine;
class TranscriptionProvider;

// What one place of the application builds and every session manager is handed.
struct SessionEnvironment {
    AudioBackend& backend;
    Clock& clock = Clock::system();
    std::filesystem::path spoolFolder = ChunkedAudioBuffer::defaultSpoolFolder();
};

class MeetingSessionManager {
    struct Passkey {};

public:
    using SessionState = BasicSessionState<MeetingSessionManager>;
    using Channel = DualAudioCapture::Channel;
    using EngineFactory = std::function<std::shared_ptr<StreamingTranscriptionEngine>(Channel)>;

    struct SessionResult {
        Uuid sessionID;
        Clock::WallTime startedAt;
        Clock::WallTime endedAt;
        std::vector<TranscribedSegment> segments;  // by start offset, each labelled

        bool operator==(const SessionResult&) const = default;
    };

    static constexpr std::string_view localSpeakerLabel = "You";
    static constexpr std::string_view remoteSpeakerLabel = "Remote";

    // The chunked pipeline: chunks of `chunkDuration` seconds through `provider`.
    static std::shared_ptr<MeetingSessionManager> make(std::shared_ptr<TranscriptionProvider> provider,
                                                       WhisperConfiguration config, double chunkDuration,
                                                       SessionEnvironment environment,
                                                       DiarizationEngineFactory makeDiarizationEngine);
    // The streaming pipeline: `makeEngine` is called for the microphone, then for system audio.
    static std::shared_ptr<MeetingSessionManager> make(const EngineFactory& makeEngine,
                                                       SessionEnvironment environment,
                                                       DiarizationEngineFactory makeDiarizationEngine);

    MeetingSessionManager(Passkey, SessionEnvironment environment, DiarizationEngineFactory makeDiarizationEngine,
                          double chunkDuration);
    ~MeetingSessionManager();
    MeetingSessionManager(const MeetingSessionManager&) = delete;
    MeetingSessionManager& operator=(const MeetingSessionManager&) = delete;

    SessionState state() const;

    // Starts recording. Throws SessionManagerError (alreadyStarted) at once, touching
    // nothing, unless this is the manager's first start() and no stop() came before it;
    // otherwise the failure of a buffer, engine or capture start, after cleaning up and
    // setting state `error`.
    void start(const std::optional<std::string>& micDeviceID, const SystemAudioCapture::CaptureSource& source);
    // Acts only in `recording`; throws what stopping capture throws.
    void pause();
    // Acts only in `paused`; throws what starting capture throws (the state stays `paused`).
    void resume(const std::optional<std::string>& micDeviceID, const SystemAudioCapture::CaptureSource& source);
    // Never throws; also in any state other than the expected ones.
    SessionResult stop();
    // Chunked: makes a drain under way end at its next poll.
    void finishNow();

    CallbackSlot<void(const SessionState&)> onStateChanged;
    CallbackSlot<void(const TranscribedSegment&)> onSegmentReady;
    CallbackSlot<void(Channel, const std::string&)> onVolatileUpdate;
    CallbackSlot<void(float micLevel, float systemLevel)> onInputLevels;
    CallbackSlot<void(std::exception_ptr)> onError;
    CallbackSlot<void(int remaining)> onStopProgress;
    // The sound server went away and capture waits for it (true), or capture runs again
    // (false). The state stays `recording`; nothing is recorded meanwhile.
    CallbackSlot<void(bool lost)> onAudioLostChanged;
    // No sound server came back within CaptureRecovery::kGiveUpAfter: the owner should stop
    // the meeting, which keeps what was recorded.
    CallbackSlot<void()> onAudioGaveUp;
    bool isAudioLost() const;

private:
    struct Live {
        std::shared_ptr<StreamingTranscriptionEngine> engine;
        std::shared_ptr<StreamingSegmentCollector> collector;
    };

    void wireCallbacks();
    CaptureRecovery::Actions recoveryActions();
    void handleAudio(const DualAudioCapture::AudioChunk& chunk);
    void reportError(std::exception_ptr error);
    void cleanup();
    // The live engines finish side by side; failures are reported, microphone first.
    void finishLiveEngines();
    SessionResult runStop();

    SessionEnvironment environment_;
    // Shared with the handlers installed on the parts, so a handler that runs late (a live
    // engine outlives its manager) finds the gate closed rather than freed.
    std::shared_ptr<HandlerGate> partsGate_ = std::make_shared<HandlerGate>();
    HandlerGate ownerGate_;
    SessionLifecycle lifecycle_;

    DualAudioCapture dualCapture_;
    ChunkedAudioBuffer micBuffer_;
    ChunkedAudioBuffer systemBuffer_;
    // Chunked pipeline.
    std::unique_ptr<MeetingTranscriptionEngine> engine_;
    // Streaming pipeline.
    std::optional<Live> mic_;
    std::optional<Live> system_;
    std::unique_ptr<SpeakerDiarizationService> diarizationService_;

    // Serialises the uses of capture by start, pause, resume and stop.
    std::mutex operationMutex_;

    // Guarded by the lifecycle's lock.
    std::vector<TranscribedSegment> collectedSegments_;
    std::optional<SessionResult> result_;

    // What capture was last opened with, for reopening it after the server came back.
    // Guarded by operationMutex_.
    SystemAudioCapture::CaptureSource captureSource_;
    std::optional<std::string> lostMicrophoneName_;

    // Last: it calls into the parts above, so it goes first.
    std::unique_ptr<CaptureRecovery> recovery_;
};

}  // namespace velory
