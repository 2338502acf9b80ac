// MeetingTranscriptionEngine: turns the audio chunks of a chunked meeting or monologue into
// transcript segments. The session's chunk buffers hand it chunks of both channels; one
// worker thread owned by the engine sends them, oldest first and one request at a time,
// through a transcription provider. Around each request it applies the rules that keep a
// long recording usable: a chunk over 4 MiB of samples is refused, a silent or too-short
// chunk is skipped without a request, the tail of the channel's previous text goes along
// as prompt context, filler and hallucinated results are dropped, and a failure that may
// pass is retried once. Failed chunks are reported and the session goes on.
//
// Ownership: a session pipeline owns one engine for the life of the session. The worker
// runs between start() and stop(); stop() is safe twice and the destructor calls it.
//
// Threads:
//   - enqueue() may be called from any thread (the buffers call it on the capture threads
//     and on the stopping thread); it only appends under a short lock.
//   - start(), stop(), drain(), cancelDrain() and the two readers may be called from any
//     thread, start() and stop() from different ones. stop() requests stop, which cancels
//     the request in flight, and joins the worker; once it has returned, no callback of
//     the engine runs. Called from a callback (on the worker itself) stop() does not join;
//     the engine must not be destroyed from its own callback.
//   - onSegmentTranscribed and onError run on the worker thread, outside every lock; they
//     may call stop(), cancelDrain() or the readers, never start() or drain().
//
// Time (the worker's idle poll, the retry delay, the drain's poll) goes through the Clock.
// An idle worker and a waiting drain also wake as soon as the queue changes.
#pragma once

#include "VeloryCore/audio/ChunkedAudioBuffer.h"
#include "VeloryCore/audio/DualAudioCapture.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/sessions/TranscribedSegment.h"
#include "VeloryCore/support/CallbackSlot.h"
#include "VeloryCore/support/Clock.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velory {

class TranscriptionProvider;

class MeetingTranscriptionEngine {
public:
    using TranscribedSegment = velory::TranscribedSegment;
    using Channel = DualAudioCapture::Channel;
    using Chunk = ChunkedAudioBuffer::AudioChunkData;

    class EngineError : public std::runtime_error {
    public:
        enum class Kind : std::uint8_t { providerFailed, alreadyRunning, notRunning };

        // "Transcription failed: " + message.
        static EngineError providerFailed(std::string message);
        // "Transcription engine is already running."
        static EngineError alreadyRunning();
        // "Transcription engine is not running." Nothing raises it today.
        static EngineError notRunning();

        Kind kind() const { return kind_; }
        // The payload of providerFailed; empty for the other kinds.
        const std::string& message() const { return message_; }

    private:
        EngineError(Kind kind, std::string message, const std::string& description);
        Kind kind_;
        std::string message_;
    };

    // Larger chunks are refused (4 MiB of float samples, about 65.5 s).
    static constexpr std::size_t kMaxChunkBytes = 4'194'304;
    // Shorter chunks (0.1 s) are dropped: the services refuse audio that short, and the
    // final chunk of a recording may be a few samples long.
    static constexpr std::size_t kMinChunkSamples = 1'600;
    // A chunk whose RMS is below its channel's threshold is silence (equal passes).
    static constexpr float kMicrophoneSilenceRMS = 0.005f;
    static constexpr float kSystemAudioSilenceRMS = 0.001f;
    // A result of at least this many characters becomes the channel's prompt context,
    // of which the last kPromptTailCharacters go along with the next request.
    static constexpr std::size_t kMinRememberedCharacters = 5;
    static constexpr std::size_t kPromptTailCharacters = 80;
    static constexpr Clock::Duration kIdlePollInterval = std::chrono::milliseconds(200);
    static constexpr Clock::Duration kDrainPollInterval = std::chrono::milliseconds(100);

    // `provider` is shared with the session that built it; `retryDelay` is the pause
    // before the one retry (the meeting pipeline gives 1 s).
    MeetingTranscriptionEngine(std::shared_ptr<TranscriptionProvider> provider, WhisperConfiguration config,
                               Clock::Duration retryDelay, Clock& clock = Clock::system());
    ~MeetingTranscriptionEngine();
    MeetingTranscriptionEngine(const MeetingTranscriptionEngine&) = delete;
    MeetingTranscriptionEngine& operator=(const MeetingTranscriptionEngine&) = delete;

    // Empties the queue, forgets the prompt context and a cancelled drain, and starts the
    // worker. Throws EngineError (alreadyRunning) when running.
    void start();
    // Drops what is queued, cancels the request in flight (its outcome is dropped too) and
    // joins the worker. Leaves the prompt context and a cancelled drain as they are.
    void stop();

    // Queues a chunk of `channel`. Dropped without a word when the engine is not running.
    void enqueue(Chunk chunk, Channel channel);

    // Blocks until nothing is left to transcribe, cancelDrain() was called (since the last
    // start()), the engine is not running, or `stop` is requested. Tells `onProgress` the
    // remaining count on the calling thread: at once, then whenever it changes.
    void drain(const std::function<void(int remaining)>& onProgress = {}, std::stop_token stop = {});
    // Ends a drain in progress, and every later drain until the next start().
    void cancelDrain();

    // Chunks queued, plus one while a chunk is being transcribed.
    int remainingChunkCount() const;
    bool isRunning() const;

    // A useful result; worker thread.
    CallbackSlot<void(const TranscribedSegment&)> onSegmentTranscribed;
    // A chunk that failed: the provider's error as it came, or EngineError (providerFailed)
    // for a chunk too large; worker thread.
    CallbackSlot<void(std::exception_ptr)> onError;

    // The rules, exposed for their tests and the benchmark.
    // Root mean square of the samples, accumulated in double and given as float; 0 for none.
    static float rms(std::span<const float> samples);
    // The text trimmed; empty when it is a prompt echo, else HallucinationFilter's result.
    static std::string cleanResult(std::string_view text, std::string_view language);
    // Results the services give back when they echo a prompt instead of hearing speech.
    static const std::array<std::string_view, 16>& promptEchoPhrases();

private:
    using Item = std::pair<Chunk, Channel>;

    void run(std::stop_token stop, std::uint64_t generation);
    void processChunk(const Item& item, const std::stop_token& stop, std::uint64_t generation);
    // The text, empty when the provider found no speech; throws the final failure.
    std::string transcribeWithRetry(std::span<const std::uint8_t> wav, const WhisperConfiguration& request,
                                    const std::stop_token& stop);
    void reportError(std::exception_ptr error, const std::stop_token& stop);
    // Ends the current run under the lock; returns its stop source and the change to fire.
    std::pair<std::stop_source, std::optional<std::stop_source>> retireRunLocked();

    // Change notification: waiters take a token under the lock; a change under the lock
    // takes the source, and the changer requests stop on it after releasing the lock.
    std::stop_token watchChangesLocked();
    std::optional<std::stop_source> takeChangeLocked();

    const std::shared_ptr<TranscriptionProvider> provider_;
    const WhisperConfiguration config_;
    const Clock::Duration retryDelay_;
    Clock& clock_;

    // Serialises start() and stop() (not a stop() made on the worker), so a stop() returns
    // only once the worker it stopped has ended. Never held by the worker.
    std::mutex lifecycleMutex_;
    std::jthread worker_;

    // Guards everything below; never held while calling out.
    mutable std::mutex mutex_;
    bool isRunning_ = false;
    bool drainCancelled_ = false;
    bool hasChunkInFlight_ = false;
    std::deque<Item> pendingChunks_;
    std::map<Channel::Value, std::string> lastTranscribedText_;
    // +1 at every start() and stop(); a worker whose run has ended changes nothing.
    std::uint64_t generation_ = 0;
    std::stop_source runStop_;
    std::thread::id workerThread_;
    std::stop_source changed_;
    bool changeWatched_ = false;
};

}  // namespace velory
