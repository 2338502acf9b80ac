// ChunkedAudioBuffer: spools one channel's continuous 16 kHz mono float stream to a file
// on disk, so memory stays flat however long a session runs, and cuts the stream into
// transcription chunks that it reads back from the file and hands to its owner.
//
// Cutting:
//   - time rule: once targetChunkDuration of audio is pending, or that much time has
//     passed since the last cut with more than 0.5 s pending, a chunk is cut near
//     targetChunkDuration, at the start of the longest silent stretch (at least
//     silenceThreshold long, RMS below silenceRMSThreshold) within 5 s either side of the
//     nominal end, or at the nominal end when there is none;
//   - pause rule (vadDriven): after speech, vadSilenceDuration of silent appends with
//     more than 1 s pending cuts a chunk at the current end;
//   - stop(): whatever audio is still pending becomes the final chunk, however short.
// Chunks carry consecutive indexes from 0 and cover the recording without gaps (each
// reaching overlapDuration back before the previous end when an overlap is set).
//
// Spool file: "velory_meeting_<UUID>.pcm" in SpoolFolder (private, 0600, exclusive
// create), raw native-order floats, no header. stop(true) hands the file to the caller,
// who then deletes it; otherwise stop() deletes it. While the buffer writes it, the file
// carries a lock that keeps removeStaleTempFiles() of any session or process away.
//
// Ownership and threads: owned by one session pipeline. append() is called by one
// producer (the channel's capture thread); start(), stop() and recordedDuration() may be
// called from any other thread at the same time. A chunk is cut and read either within
// append() or within stop(), never both at once, and never while stop() closes or
// removes the file. onChunkReady runs on the thread that cut the chunk (the producer's,
// or stop()'s for the final chunk), outside every lock, so it may call back into the
// buffer. The destructor stops an active buffer, deletes its file and delivers nothing.
#pragma once

#include "VeloryCore/support/CallbackSlot.h"
#include "VeloryCore/support/Clock.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velory {

class ChunkedAudioBuffer {
public:
    static constexpr std::int64_t kSampleRate = 16000;

    struct AudioChunkData {
        std::vector<float> pcmData;  // the chunk's samples, 16 kHz mono
        double startOffset = 0;      // seconds from the start of the recording to the first sample
        double endOffset = 0;        // seconds to the end (exclusive)
        std::int64_t index = 0;      // 0, 1, 2 ... in the order chunks are cut, the final one included

        bool operator==(const AudioChunkData&) const = default;
    };

    class BufferError : public std::runtime_error {
    public:
        enum class Kind { fileWriteFailed, notStarted };

        static BufferError fileWriteFailed(const std::string& message);
        static BufferError notStarted();

        Kind kind() const { return kind_; }

    private:
        BufferError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
        Kind kind_;
    };

    struct StopResult {
        std::optional<AudioChunkData> finalChunk;
        std::optional<std::filesystem::path> fileURL;  // set only when the file was kept
        std::int64_t totalSamples = 0;

        bool operator==(const StopResult&) const = default;
    };

    // Durations in seconds. `clock` times the time rule; `spoolFolder` is where spool
    // files are made (SpoolFolder::defaultPath() in the application).
    ChunkedAudioBuffer(double targetChunkDuration, double overlapDuration, double silenceThreshold,
                       float silenceRMSThreshold, bool vadDriven, double vadSilenceDuration,
                       Clock& clock = Clock::system(), std::filesystem::path spoolFolder = defaultSpoolFolder());
    ~ChunkedAudioBuffer();
    ChunkedAudioBuffer(const ChunkedAudioBuffer&) = delete;
    ChunkedAudioBuffer& operator=(const ChunkedAudioBuffer&) = delete;

    // Begins a recording in a new spool file with fresh counters; does nothing when one
    // is running. Throws BufferError (fileWriteFailed) when the file cannot be made.
    void start();

    // Adds samples to the spool and may deliver a chunk through onChunkReady before it
    // returns. Throws BufferError: notStarted when idle, fileWriteFailed when the write
    // fails (the samples are then not counted and the buffer stays active).
    void append(std::span<const float> samples);

    // Ends the recording: delivers the final chunk (also through onChunkReady), closes
    // the file and keeps it for the caller or deletes it. On an idle buffer returns
    // {none, none, 0}.
    StopResult stop(bool keepFile);
    std::optional<AudioChunkData> stop();
    StopResult stopKeepingFile();

    // Seconds of audio appended since start().
    double recordedDuration() const;

    CallbackSlot<void(const AudioChunkData&)> onChunkReady;

    // Removes spool files left behind by sessions that never stopped (see SpoolFolder).
    static void removeStaleTempFiles();
    static void removeStaleTempFiles(const std::filesystem::path& spoolFolder, const Clock& clock);
    static std::filesystem::path defaultSpoolFolder();

private:
    StopResult stopRecording(bool keepFile, bool deliver);
    void emitChunk(std::uint64_t generation);
    std::optional<std::int64_t> findSplitPoint(int fd, std::int64_t centre, std::int64_t lower,
                                               std::int64_t upper) const;
    std::optional<AudioChunkData> readChunk(int fd, std::int64_t start, std::int64_t end,
                                            std::int64_t index) const;
    std::int64_t samplesFor(double seconds) const;

    const double targetChunkDuration_;
    const double overlapDuration_;
    const double silenceThreshold_;
    const float silenceRMSThreshold_;
    const bool vadDriven_;
    const double vadSilenceDuration_;
    Clock& clock_;
    const std::filesystem::path spoolFolder_;

    // Held for a whole cut (split search, read-back, counter update) and for the whole
    // of start() and stop(): cuts never overlap each other, and the file is never closed
    // or removed under a read. Taken before stateMutex_, never inside it.
    std::mutex cutMutex_;
    // Guards the fields below for short updates; the producer's writes happen under it.
    mutable std::mutex stateMutex_;
    int fd_ = -1;
    std::optional<std::filesystem::path> tempFileURL_;
    std::int64_t totalSamplesWritten_ = 0;
    std::int64_t lastChunkEndSample_ = 0;
    std::int64_t chunkIndex_ = 0;
    bool isActive_ = false;
    std::uint64_t generation_ = 0;  // +1 at every start(); a cut of an earlier recording is dropped
    Clock::MonotonicTime lastChunkTime_{};
    std::int64_t consecutiveSilentFrames_ = 0;
    bool hasSpeechSinceLastChunk_ = false;
};

}  // namespace velory
