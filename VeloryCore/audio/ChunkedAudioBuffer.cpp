#include "VeloryCore/audio/ChunkedAudioBuffer.h"

#include "VeloryCore/audio/SpoolFolder.h"
#include "VeloryCore/support/Log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velory {
namespace {

constexpr std::int64_t kMinPendingForTimeCut = 8000;    // 0.5 s
constexpr std::int64_t kMinPendingForPauseCut = 16000;  // 1 s
constexpr std::int64_t kSplitSearchReach = 80000;       // 5 s either side of the nominal end
constexpr std::int64_t kSplitWindow = 1600;             // 0.1 s
constexpr double kSplitWindowSeconds = 0.1;
constexpr std::int64_t kBytesPerSample = sizeof(float);

float rmsLevel(std::span<const float> samples) {
    if (samples.empty()) return 0.0f;
    float sum = 0.0f;
    for (float x : samples) sum += x * x;
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

// Writes all of `bytes` at `offset`; false with errno set on failure. Writing at an
// explicit offset means a write that fails half-way leaves nothing counted: the next one
// starts at the same place and overwrites the partial bytes.
bool writeAllAt(int fd, const void* bytes, std::size_t count, off_t offset) {
    const auto* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::pwrite(fd, p, count, offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        p += written;
        count -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// Reads exactly `count` bytes at `offset`; false on a failure or an early end of file.
bool readAllAt(int fd, void* bytes, std::size_t count, off_t offset) {
    auto* p = static_cast<char*>(bytes);
    while (count > 0) {
        const ssize_t got = ::pread(fd, p, count, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return false;
        p += got;
        count -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

}  // namespace

ChunkedAudioBuffer::BufferError ChunkedAudioBuffer::BufferError::fileWriteFailed(const std::string& message) {
    return BufferError(Kind::fileWriteFailed, "Failed to write audio data: " + message);
}

ChunkedAudioBuffer::BufferError ChunkedAudioBuffer::BufferError::notStarted() {
    return BufferError(Kind::notStarted, "Buffer has not been started.");
}

ChunkedAudioBuffer::ChunkedAudioBuffer(double targetChunkDuration, double overlapDuration, double silenceThreshold,
                                       float silenceRMSThreshold, bool vadDriven, double vadSilenceDuration,
                                       Clock& clock, std::filesystem::path spoolFolder)
    : targetChunkDuration_(targetChunkDuration),
      overlapDuration_(overlapDuration),
      silenceThreshold_(silenceThreshold),
      silenceRMSThreshold_(silenceRMSThreshold),
      vadDriven_(vadDriven),
      vadSilenceDuration_(vadSilenceDuration),
      clock_(clock),
      spoolFolder_(std::move(spoolFolder)) {}

ChunkedAudioBuffer::~ChunkedAudioBuffer() { stopRecording(false, false); }

std::filesystem::path ChunkedAudioBuffer::defaultSpoolFolder() { return SpoolFolder::defaultPath(); }

void ChunkedAudioBuffer::removeStaleTempFiles() { removeStaleTempFiles(defaultSpoolFolder(), Clock::system()); }

void ChunkedAudioBuffer::removeStaleTempFiles(const std::filesystem::path& spoolFolder, const Clock& clock) {
    SpoolFolder::removeStaleFiles(spoolFolder, clock);
}

std::int64_t ChunkedAudioBuffer::samplesFor(double seconds) const {
    return static_cast<std::int64_t>(seconds * static_cast<double>(kSampleRate));
}

void ChunkedAudioBuffer::start() {
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return !stopping_; });
    if (isActive_) return;
    const SpoolFolder::CreatedFile file = SpoolFolder::createFile(spoolFolder_);
    if (file.fd < 0) {
        // Read before anything else runs: creating the logger on first use may touch errno.
        const int reason = errno;
        log::logger("AudioCapture")->error("Could not create spool file: {}", std::strerror(reason));
        throw BufferError::fileWriteFailed("Could not create temp file for audio buffer");
    }
    fd_ = file.fd;
    tempFileURL_ = file.path;
    totalSamplesWritten_ = 0;
    lastChunkEndSample_ = 0;
    chunkIndex_ = 0;
    consecutiveSilentFrames_ = 0;
    hasSpeechSinceLastChunk_ = false;
    isActive_ = true;
    ++generation_;
    lastChunkTime_ = clock_.now();
}

void ChunkedAudioBuffer::append(std::span<const float> samples) {
    std::unique_lock lock(stateMutex_);
    if (!isActive_ || fd_ < 0) throw BufferError::notStarted();
    // No audio: nothing to write, count or judge.
    if (samples.empty()) return;

    if (!writeAllAt(fd_, samples.data(), samples.size_bytes(),
                    static_cast<off_t>(totalSamplesWritten_ * kBytesPerSample))) {
        const int error = errno;
        lock.unlock();
        throw BufferError::fileWriteFailed(std::strerror(error));
    }
    const auto n = static_cast<std::int64_t>(samples.size());
    totalSamplesWritten_ += n;

    if (vadDriven_) {
        if (silenceRMSThreshold_ > rmsLevel(samples)) {
            ++consecutiveSilentFrames_;
        } else {
            consecutiveSilentFrames_ = 0;
            hasSpeechSinceLastChunk_ = true;
        }
    }

    const std::chrono::duration<double> elapsed = clock_.now() - lastChunkTime_;
    const std::int64_t pending = totalSamplesWritten_ - lastChunkEndSample_;
    const std::uint64_t generation = generation_;

    // The pause length is counted in appended buffers of the current buffer's length.
    const double bufferSeconds = static_cast<double>(n) / static_cast<double>(kSampleRate);
    const auto needed = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(vadSilenceDuration_ / bufferSeconds)));
    if (vadDriven_ && hasSpeechSinceLastChunk_ && consecutiveSilentFrames_ >= needed &&
        pending > kMinPendingForPauseCut) {
        consecutiveSilentFrames_ = 0;
        hasSpeechSinceLastChunk_ = false;
        lock.unlock();
        emitChunk(generation);
        return;
    }
    lock.unlock();

    const bool timeRule = (elapsed.count() >= targetChunkDuration_ && pending > kMinPendingForTimeCut) ||
                          pending >= samplesFor(targetChunkDuration_);
    if (timeRule) emitChunk(generation);
}

void ChunkedAudioBuffer::emitChunk(std::uint64_t generation) {
    std::int64_t lastEnd = 0;
    std::int64_t total = 0;
    std::int64_t index = 0;
    int fd = -1;
    {
        std::lock_guard lock(stateMutex_);
        // stop() (and perhaps a new start()) got in between the append and this cut, or a
        // cut is already under way (an append from inside its callback): the next append
        // judges the rules again.
        if (!isActive_ || generation_ != generation || cutInProgress_) return;
        cutInProgress_ = true;
        cuttingThread_ = std::this_thread::get_id();
        lastEnd = lastChunkEndSample_;
        total = totalSamplesWritten_;
        index = chunkIndex_;
        fd = fd_;
    }
    // However this ends, stop() must learn that the cut is over.
    struct CutDone {
        ChunkedAudioBuffer& buffer;
        ~CutDone() {
            {
                std::lock_guard lock(buffer.stateMutex_);
                buffer.cutInProgress_ = false;
            }
            buffer.stateChanged_.notify_all();
        }
    } cutDone{*this};

    // fd stays open without the lock: stop() waits for cutInProgress_ before it closes
    // it. Appends go on meanwhile, past `total`, which is as far as this cut reads.
    const std::int64_t chunkStart = std::max<std::int64_t>(0, lastEnd - samplesFor(overlapDuration_));
    const std::int64_t nominalEnd = lastEnd + samplesFor(targetChunkDuration_);
    const std::int64_t upper = std::min(nominalEnd + kSplitSearchReach, total);

    const std::optional<std::int64_t> split = findSplitPoint(fd, nominalEnd, chunkStart, upper);
    const std::int64_t end = split && *split > lastEnd ? *split : std::min(total, nominalEnd);
    if (end <= lastEnd) return;

    const std::optional<AudioChunkData> chunk = readChunk(fd, chunkStart, end, index);
    {
        std::lock_guard lock(stateMutex_);
        if (chunk) {
            chunkIndex_ = index + 1;
            lastChunkEndSample_ = end;
        }
        lastChunkTime_ = clock_.now();
    }
    if (chunk) onChunkReady(*chunk);
}

std::optional<std::int64_t> ChunkedAudioBuffer::findSplitPoint(int fd, std::int64_t centre, std::int64_t lower,
                                                               std::int64_t upper) const {
    const std::int64_t from = std::max(lower, centre - kSplitSearchReach);
    const std::int64_t to = std::min(centre + kSplitSearchReach, upper);
    if (fd < 0 || from >= to) return std::nullopt;
    const std::int64_t windows = (to - from) / kSplitWindow;
    if (windows < 1) return std::nullopt;

    std::vector<float> samples(static_cast<std::size_t>(windows * kSplitWindow));
    if (!readAllAt(fd, samples.data(), samples.size() * sizeof(float), static_cast<off_t>(from * kBytesPerSample)))
        return std::nullopt;

    std::optional<std::int64_t> bestStart;
    std::int64_t bestLength = 0;
    std::int64_t runStart = 0;
    std::int64_t runLength = 0;
    const auto judgeRun = [&] {
        const bool longEnough = static_cast<double>(runLength) * kSplitWindowSeconds >= silenceThreshold_;
        if (runLength > 0 && longEnough && runLength > bestLength) {
            bestStart = runStart;
            bestLength = runLength;
        }
        runLength = 0;
    };
    for (std::int64_t w = 0; w < windows; ++w) {
        const std::span<const float> window(samples.data() + w * kSplitWindow, kSplitWindow);
        if (rmsLevel(window) < silenceRMSThreshold_) {
            if (runLength == 0) runStart = w;
            ++runLength;
        } else {
            judgeRun();
        }
    }
    judgeRun();
    if (!bestStart) return std::nullopt;
    return from + kSplitWindow * *bestStart;
}

std::optional<ChunkedAudioBuffer::AudioChunkData> ChunkedAudioBuffer::readChunk(int fd, std::int64_t start,
                                                                                std::int64_t end,
                                                                                std::int64_t index) const {
    if (fd < 0 || end <= start) return std::nullopt;
    AudioChunkData chunk;
    chunk.pcmData.resize(static_cast<std::size_t>(end - start));
    // A short read leaves the counters where they were, so the next cut covers this
    // audio again rather than delivering a chunk with a hole.
    if (!readAllAt(fd, chunk.pcmData.data(), chunk.pcmData.size() * sizeof(float),
                   static_cast<off_t>(start * kBytesPerSample))) {
        const int reason = errno;  // before the logger call, which may change it
        log::logger("AudioCapture")->error("Could not read back spooled audio: {}", std::strerror(reason));
        return std::nullopt;
    }
    chunk.startOffset = static_cast<double>(start) / static_cast<double>(kSampleRate);
    chunk.endOffset = static_cast<double>(end) / static_cast<double>(kSampleRate);
    chunk.index = index;
    return chunk;
}

ChunkedAudioBuffer::StopResult ChunkedAudioBuffer::stop(bool keepFile) { return stopRecording(keepFile, true); }

std::optional<ChunkedAudioBuffer::AudioChunkData> ChunkedAudioBuffer::stop() {
    return stopRecording(false, true).finalChunk;
}

ChunkedAudioBuffer::StopResult ChunkedAudioBuffer::stopKeepingFile() { return stopRecording(true, true); }

ChunkedAudioBuffer::StopResult ChunkedAudioBuffer::stopRecording(bool keepFile, bool deliver) {
    StopResult result;
    int fd = -1;
    std::optional<std::filesystem::path> path;
    std::int64_t lastEnd = 0;
    std::int64_t index = 0;
    {
        std::unique_lock lock(stateMutex_);
        if (!isActive_ || stopping_) return result;
        // From here on append() throws notStarted and no new cut begins, so the file no
        // longer changes once a cut under way has finished.
        isActive_ = false;
        stopping_ = true;
        stateChanged_.wait(lock, [this] {
            return !cutInProgress_ || cuttingThread_ == std::this_thread::get_id();
        });
        fd = std::exchange(fd_, -1);
        path = std::exchange(tempFileURL_, std::nullopt);
        lastEnd = lastChunkEndSample_;
        index = chunkIndex_;
        result.totalSamples = totalSamplesWritten_;
    }
    // The file is ours alone now; no lock is needed to finish it.
    // Every sample still pending is delivered, however little.
    if (deliver && result.totalSamples > lastEnd) {
        const std::int64_t start = std::max<std::int64_t>(0, lastEnd - samplesFor(overlapDuration_));
        result.finalChunk = readChunk(fd, start, result.totalSamples, index);
    }
    if (keepFile && path) {
        // A failed write may have left bytes past the counted samples; the file handed
        // over holds exactly the recording.
        if (::ftruncate(fd, static_cast<off_t>(result.totalSamples * kBytesPerSample)) != 0) {
            const int reason = errno;  // before the logger call, which may change it
            log::logger("AudioCapture")->error("Could not trim spool file: {}", std::strerror(reason));
        }
        result.fileURL = path;
    } else if (path) {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
    // Closing releases the file's lock; a kept file stays young for the sweep because
    // its age counts from its last write.
    if (fd >= 0) ::close(fd);
    {
        std::lock_guard lock(stateMutex_);
        stopping_ = false;
    }
    stateChanged_.notify_all();
    if (result.finalChunk) onChunkReady(*result.finalChunk);
    return result;
}

double ChunkedAudioBuffer::recordedDuration() const {
    std::lock_guard lock(stateMutex_);
    return static_cast<double>(totalSamplesWritten_) / static_cast<double>(kSampleRate);
}

}  // namespace velory
