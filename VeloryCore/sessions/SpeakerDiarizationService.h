// SpeakerDiarizationService: gives the segments of a finished meeting their speaker labels.
// At stop the meeting pipeline hands it the spool file of each channel (the whole recording
// of the microphone and of the system audio) with the number of samples written, and the
// segments sorted by time. Each channel's recording is diarized on its own, every segment
// gets the speaker who talked most during it: "Speaker 1" to "Speaker 8" for local
// speakers when the microphone heard more than one, "Speaker A" to "Speaker H" for remote
// ones, numbered on each side in the order in which they first lead a segment, otherwise
// "You" and "Remote".
//
// The engine is made by the first diarize() that has a recording, through the factory the
// service was given, and kept for the service's life; unload() releases its models after
// each meeting.
//
// Ownership and threads: each meeting pipeline makes its own service. Its operations block
// and may be called from any thread; they run one at a time (a second caller waits).
#pragma once

#include "VeloryCore/audio/DualAudioCapture.h"
#include "VeloryCore/platform/DiarizationEngine.h"
#include "VeloryCore/sessions/TranscribedSegment.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace velory {

// Why a meeting was kept without speaker labels: what the meeting pipeline reports when the
// diarization failed, so the window can say so in words rather than pass on the engine's
// own error. The meeting itself is saved with "You" and "Remote".
class SpeakerLabellingError : public std::runtime_error {
public:
    enum class Kind : std::uint8_t {
        modelUnavailable,  // the voice activity model could not be loaded
        failed,            // anything else
    };
    // "The meeting was saved without speaker labels: " and the cause's description.
    SpeakerLabellingError(Kind kind, const std::string& cause);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class SpeakerDiarizationService {
public:
    static constexpr std::string_view kLocalSpeakerLabel = "You";
    static constexpr std::string_view kRemoteSpeakerLabel = "Remote";
    // At most this much of a spool file is read (about 2 h 10 min of audio).
    static constexpr std::int64_t kMaxReadBytes = 500'000'000;
    // Channels with fewer samples (one second) are not diarized.
    static constexpr std::int64_t kMinDiarizedSamples = 16'000;

    explicit SpeakerDiarizationService(DiarizationEngineFactory makeEngine,
                                       DiarizationConfiguration configuration = {});
    SpeakerDiarizationService(const SpeakerDiarizationService&) = delete;
    SpeakerDiarizationService& operator=(const SpeakerDiarizationService&) = delete;

    // The segments in the same order, each with its speaker label. A missing or unreadable
    // file, a short recording or a failed analysis leaves that channel on its default
    // label. Throws only what making the engine throws, and CancellationError on `stop`.
    std::vector<TranscribedSegment> diarize(const std::optional<std::filesystem::path>& micURL,
                                            std::int64_t micSampleCount,
                                            const std::optional<std::filesystem::path>& systemURL,
                                            std::int64_t systemSampleCount, std::vector<TranscribedSegment> segments,
                                            std::stop_token stop = {});

    // Releases the engine's models when there is an engine; the engine is kept.
    void unload();

    // A read-only view of the first `count` samples of a spool file (count x 4 bytes, at
    // most kMaxReadBytes, no more than the file holds, a trailing part-sample ignored),
    // mapped rather than copied so that an hour of audio costs no memory of its own.
    class MappedSamples {
    public:
        MappedSamples() = default;
        ~MappedSamples();
        MappedSamples(MappedSamples&& other) noexcept;
        MappedSamples& operator=(MappedSamples&& other) noexcept;

        std::span<const float> samples() const { return samples_; }

    private:
        friend class SpeakerDiarizationService;
        void* mapping_ = nullptr;
        std::size_t mappedBytes_ = 0;
        std::span<const float> samples_;
    };
    // Throws std::system_error when the file cannot be opened or mapped.
    static MappedSamples readSamples(const std::filesystem::path& url, std::int64_t count);

    // The labelling rule, given each channel's result (none: not diarized or no speaker).
    // Segments keep their order; names are handed out in the order of their start offsets.
    static std::vector<TranscribedSegment> assignLabels(std::vector<TranscribedSegment> segments,
                                                        const std::optional<DiarizationResult>& micResult,
                                                        const std::optional<DiarizationResult>& systemResult);
    // The speaker whose single-speaker turns overlap the segment longest, in 32-bit float
    // seconds; a tie goes to the lowest speaker number. None when nothing overlaps.
    static std::optional<int> dominantSpeaker(const TranscribedSegment& segment, const DiarizationResult& result);

private:
    std::shared_ptr<DiarizationEngine> loadEngine(std::stop_token stop);
    std::optional<DiarizationResult> diarizeChannel(DiarizationEngine& engine,
                                                    const std::optional<std::filesystem::path>& url,
                                                    std::int64_t sampleCount, std::stop_token stop);

    const DiarizationEngineFactory makeEngine_;
    const DiarizationConfiguration configuration_;

    // Held for the whole of each operation: they run one at a time.
    std::mutex operationMutex_;
    std::shared_ptr<DiarizationEngine> engine_;
};

}  // namespace velory
