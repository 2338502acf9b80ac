// MonologueSessionManager: runs one monologue, a long session of one speaker on the
// microphone alone, from start to stop without any user interface. It opens the microphone
// itself on the AudioBackend (4096-frame fragments, converted to 16 kHz mono by one
// AudioStreamConverter per opened stream, flushed when the stream closes) and turns the
// samples into text through one of two pipelines chosen when it is made:
//   - chunked: a chunk buffer spools the samples to disk and cuts chunks at pauses of
//     speech; the chunk transcription engine transcribes them through a provider;
//   - streaming: a live engine receives the samples and a streaming segment collector
//     numbers its final results.
// Every finished segment is reported with whether it begins a paragraph (it starts more
// than 3 s of recorded audio after the previous one ended); at stop the manager drains the
// pipeline and returns the segments sorted by time with the whole text in paragraphs.
//
// Ownership: made through make(), shared by the window; the handlers it installs on its
// parts and on the microphone stream never keep it alive. One manager runs one session.
// Destroying it mid-session closes the microphone, stops the engine and deletes the spool
// file. Never drop the last reference, nor call stop(), from inside one of its callbacks.
//
// Threads: start() and stop() block and may run on any thread; pause() and resume() run
// synchronously on the caller's thread (the window's). They never overlap on the
// microphone; once a stop has begun a pause or resume returns at once, and a second stop()
// waits for the first and returns its result. onTextReady runs on the chunk engine's
// worker or the live engine's result thread, onVolatileText on the latter, onError on
// those, on the microphone's delivery thread (a failed spool write, a stream the server
// ended) or on the stopping thread; onStopProgress on the stopping thread. onStateChanged
// gets every state in the order it was set. Nothing is called once stop() has returned.
#pragma once

#include "VeloryCore/audio/ChunkedAudioBuffer.h"
#include "VeloryCore/audio/AudioPCMBuffer.h"
#include "VeloryCore/audio/DroppedAudio.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/sessions/CaptureRecovery.h"
#include "VeloryCore/sessions/MeetingSessionManager.h"
#include "VeloryCore/sessions/SessionLifecycle.h"
#include "VeloryCore/sessions/SessionState.h"
#include "VeloryCore/sessions/TranscribedSegment.h"
#include "VeloryCore/support/CallbackSlot.h"
#include "VeloryCore/support/Uuid.h"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velory {

class AudioCaptureStream;
class AudioStreamConverter;
class MeetingTranscriptionEngine;
class StreamingSegmentCollector;
class StreamingTranscriptionEngine;
class TranscriptionProvider;

// The microphone cannot be recorded: no input source, or one without a usable format.
class MonologueSessionError : public std::runtime_error {
public:
    static constexpr std::string_view kDomain = "MonologueSessionManager";

    // "Microphone permission is required."
    static MonologueSessionError microphonePermissionRequired();
    std::string_view domain() const { return kDomain; }
    int code() const { return -1; }

private:
    using std::runtime_error::runtime_error;
};

class MonologueSessionManager {
    struct Passkey {};

public:
    using SessionState = BasicSessionState<MonologueSessionManager>;

    struct SessionResult {
        Uuid sessionID;
        Clock::WallTime startedAt;
        Clock::WallTime endedAt;
        std::vector<TranscribedSegment> segments;  // by start offset, all microphone, unlabelled
        std::string fullText;

        bool operator==(const SessionResult&) const = default;
    };

    static constexpr double kParagraphGapSeconds = 3.0;
    static constexpr std::uint32_t kFragmentFrames = 4096;

    // The chunked pipeline: chunks of at most `chunkDuration` seconds, cut at pauses.
    static std::shared_ptr<MonologueSessionManager> make(std::shared_ptr<TranscriptionProvider> provider,
                                                         WhisperConfiguration config, double chunkDuration,
                                                         SessionEnvironment environment);
    // The streaming pipeline over `engine`.
    static std::shared_ptr<MonologueSessionManager> make(std::shared_ptr<StreamingTranscriptionEngine> engine,
                                                         SessionEnvironment environment);

    MonologueSessionManager(Passkey, SessionEnvironment environment);
    ~MonologueSessionManager();
    MonologueSessionManager(const MonologueSessionManager&) = delete;
    MonologueSessionManager& operator=(const MonologueSessionManager&) = delete;

    SessionState state() const;

    // Starts recording the microphone `micDeviceID` names (none, or one not available: the
    // default input). Throws SessionManagerError (alreadyStarted) at once, touching nothing,
    // unless this is the first start() and no stop() came before; otherwise what the
    // pipeline or the microphone throws (MonologueSessionError, AudioBackendError), after
    // cleaning up and setting state `error`.
    void start(const std::optional<std::string>& micDeviceID);
    // Acts only in `recording`: closes the microphone.
    void pause();
    // Acts only in `paused`: opens the microphone again; throws what opening throws (the
    // state stays `paused` and nothing is left open).
    void resume(const std::optional<std::string>& micDeviceID);
    // Never throws.
    SessionResult stop();
    // Chunked: makes a drain under way end at its next poll.
    void finishNow();

    // The segments' texts joined: a blank line where more than 3 s lie between one's end
    // and the next one's start, one space after text ending in a printable ASCII
    // character, nothing otherwise (so Japanese runs on).
    static std::string assembleFullText(const std::vector<TranscribedSegment>& sortedSegments);

    CallbackSlot<void(const SessionState&)> onStateChanged;
    CallbackSlot<void(const std::string& text, bool paragraphBreak, std::int64_t index)> onTextReady;
    CallbackSlot<void(const std::string& text)> onVolatileText;
    CallbackSlot<void(std::exception_ptr)> onError;
    CallbackSlot<void(int remaining)> onStopProgress;
    // The sound server went away and the microphone waits for it (true), or records again
    // (false); the state stays `recording`. As in the meeting (MeetingSessionManager).
    CallbackSlot<void(bool lost)> onAudioLostChanged;
    // No sound server came back within CaptureRecovery::kGiveUpAfter: stop the monologue.
    CallbackSlot<void()> onAudioGaveUp;
    bool isAudioLost() const;

private:
    // What one opened microphone stream shares with its delivery thread.
    struct Tap {
        std::mutex mutex;
        std::unique_ptr<AudioStreamConverter> converter;
        bool closed = false;
    };

    void wireCallbacks();
    CaptureRecovery::Actions recoveryActions();
    void openMicrophone(const std::optional<std::string>& micDeviceID);
    void closeMicrophone();
    void handleMicrophone(Tap& tap, std::span<const float> interleaved, const AudioFormat& format);
    void deliverSamples(std::span<const float> samples);
    void handleTranscribedSegment(const TranscribedSegment& segment);
    void reportError(std::exception_ptr error);
    void cleanup();
    SessionResult runStop();

    SessionEnvironment environment_;
    // Shared with the handlers installed on the parts, so a handler that runs late (a live
    // engine outlives its manager) finds the gate closed rather than freed.
    std::shared_ptr<HandlerGate> partsGate_ = std::make_shared<HandlerGate>();
    HandlerGate ownerGate_;
    SessionLifecycle lifecycle_;

    // Chunked pipeline.
    std::unique_ptr<ChunkedAudioBuffer> buffer_;
    std::unique_ptr<MeetingTranscriptionEngine> engine_;
    // Streaming pipeline.
    std::shared_ptr<StreamingTranscriptionEngine> liveEngine_;
    std::shared_ptr<StreamingSegmentCollector> collector_;

    // Serialises the uses of the microphone by start, pause, resume and stop; guards the two below.
    std::mutex operationMutex_;
    std::unique_ptr<AudioCaptureStream> micStream_;
    std::shared_ptr<Tap> tap_;
    DroppedAudio dropped_;

    // Guarded by the lifecycle's lock.
    std::vector<TranscribedSegment> collectedSegments_;
    double lastSegmentEndOffset_ = 0;
    std::optional<SessionResult> result_;

    // Guarded by operationMutex_: the microphone to reopen after the server came back.
    std::optional<std::string> lostMicrophoneName_;
    // Last: it calls into the parts above, so it goes first.
    std::unique_ptr<CaptureRecovery> recovery_;
};

}  // namespace velory
