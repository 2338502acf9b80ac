#include "VeloryCore/sessions/SpeakerDiarizationService.h"

#include "VeloryCore/audio/PosixHandles.h"
#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

namespace velory {

namespace {

constexpr std::string_view kLocalSpeakerNames[] = {"Speaker 1", "Speaker 2", "Speaker 3", "Speaker 4",
                                                   "Speaker 5", "Speaker 6", "Speaker 7", "Speaker 8"};
constexpr std::string_view kRemoteSpeakerNames[] = {"Speaker A", "Speaker B", "Speaker C", "Speaker D",
                                                    "Speaker E", "Speaker F", "Speaker G", "Speaker H"};
constexpr int kNamedSpeakers = 8;

}  // namespace

SpeakerLabellingError::SpeakerLabellingError(Kind kind, const std::string& cause)
    : std::runtime_error("The meeting was saved without speaker labels: " + cause), kind_(kind) {}

SpeakerDiarizationService::MappedSamples::~MappedSamples() {
    if (mapping_) ::munmap(mapping_, mappedBytes_);
}

SpeakerDiarizationService::MappedSamples::MappedSamples(MappedSamples&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)),
      samples_(std::exchange(other.samples_, {})) {}

SpeakerDiarizationService::MappedSamples& SpeakerDiarizationService::MappedSamples::operator=(
    MappedSamples&& other) noexcept {
    if (this != &other) {
        if (mapping_) ::munmap(mapping_, mappedBytes_);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
        samples_ = std::exchange(other.samples_, {});
    }
    return *this;
}

SpeakerDiarizationService::SpeakerDiarizationService(DiarizationEngineFactory makeEngine,
                                                     DiarizationConfiguration configuration)
    : makeEngine_(std::move(makeEngine)), configuration_(std::move(configuration)) {}

std::vector<TranscribedSegment> SpeakerDiarizationService::diarize(
    const std::optional<std::filesystem::path>& micURL, std::int64_t micSampleCount,
    const std::optional<std::filesystem::path>& systemURL, std::int64_t systemSampleCount,
    std::vector<TranscribedSegment> segments, std::stop_token stop) {
    std::lock_guard operation(operationMutex_);
    if (!micURL && !systemURL) return assignLabels(std::move(segments), std::nullopt, std::nullopt);
    const std::shared_ptr<DiarizationEngine> engine = loadEngine(stop);
    std::optional<DiarizationResult> micResult = diarizeChannel(*engine, micURL, micSampleCount, stop);
    std::optional<DiarizationResult> systemResult = diarizeChannel(*engine, systemURL, systemSampleCount, stop);
    return assignLabels(std::move(segments), micResult, systemResult);
}

void SpeakerDiarizationService::unload() {
    std::lock_guard operation(operationMutex_);
    if (engine_) engine_->unloadModels();
}

std::shared_ptr<DiarizationEngine> SpeakerDiarizationService::loadEngine(std::stop_token stop) {
    if (!engine_) engine_ = makeEngine_(configuration_, std::move(stop));
    return engine_;
}

std::optional<DiarizationResult> SpeakerDiarizationService::diarizeChannel(
    DiarizationEngine& engine, const std::optional<std::filesystem::path>& url, std::int64_t sampleCount,
    std::stop_token stop) {
    if (!url || sampleCount < 1) return std::nullopt;
    MappedSamples mapped;
    try {
        mapped = readSamples(*url, sampleCount);
    } catch (const std::exception& error) {
        log::logger("SpeakerDiarization")->error("Could not read a spool file: {}", SecretRedactor::redact(error.what()));
        return std::nullopt;
    }
    if (static_cast<std::int64_t>(mapped.samples().size()) < kMinDiarizedSamples) return std::nullopt;
    std::optional<DiarizationResult> result;
    try {
        result = engine.diarize(mapped.samples(), stop);
    } catch (const std::exception& error) {
        // The channel keeps its default label; the user is not told.
        if (stop.stop_requested()) throw;
        log::logger("SpeakerDiarization")->error("Diarization failed: {}", SecretRedactor::redact(error.what()));
        return std::nullopt;
    }
    throwIfStopRequested(stop);
    if (result->speakerCount < 1) return std::nullopt;
    return result;
}

SpeakerDiarizationService::MappedSamples SpeakerDiarizationService::readSamples(const std::filesystem::path& url,
                                                                              std::int64_t count) {
    MappedSamples mapped;
    if (count <= 0) return mapped;
    const std::int64_t wanted = count > kMaxReadBytes / 4 ? kMaxReadBytes : count * 4;

    const UniqueFd fd(::open(url.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw std::system_error(errno, std::generic_category(), "open");
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
    const std::int64_t available = S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
    const auto bytes = static_cast<std::size_t>(std::min(wanted, available) / 4 * 4);
    if (bytes == 0) return mapped;

    void* mapping = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapping == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
    // The engine reads the whole recording once, front to back.
    ::madvise(mapping, bytes, MADV_SEQUENTIAL);
    mapped.mapping_ = mapping;
    mapped.mappedBytes_ = bytes;
    mapped.samples_ = std::span<const float>(static_cast<const float*>(mapping), bytes / 4);
    return mapped;
}

std::vector<TranscribedSegment> SpeakerDiarizationService::assignLabels(
    std::vector<TranscribedSegment> segments, const std::optional<DiarizationResult>& micResult,
    const std::optional<DiarizationResult>& systemResult) {
    // The engine's speaker numbers follow its clustering, not the meeting: the names go out
    // in the order in which the speakers first lead a segment, so the first voice heard on
    // a side is "Speaker 1" ("Speaker A"), the next new one "Speaker 2", and so on.
    std::vector<std::size_t> byTime(segments.size());
    for (std::size_t i = 0; i < byTime.size(); ++i) byTime[i] = i;
    std::stable_sort(byTime.begin(), byTime.end(),
                     [&](std::size_t a, std::size_t b) { return segments[a].startOffset < segments[b].startOffset; });
    std::map<int, int> localOrder;
    std::map<int, int> remoteOrder;
    auto ordinal = [](std::map<int, int>& order, int speaker) {
        return order.try_emplace(speaker, static_cast<int>(order.size())).first->second;
    };

    for (const std::size_t i : byTime) {
        TranscribedSegment& segment = segments[i];
        if (segment.channel == DualAudioCapture::Channel::microphone) {
            std::string label(kLocalSpeakerLabel);
            // A single local speaker is the user: "You", whatever the overlaps.
            if (micResult && micResult->speakerCount > 1) {
                if (const std::optional<int> speaker = dominantSpeaker(segment, *micResult)) {
                    const int place = ordinal(localOrder, *speaker);
                    if (place < kNamedSpeakers) label = kLocalSpeakerNames[place];
                }
            }
            segment.speakerLabel = std::move(label);
        } else if (!systemResult) {
            segment.speakerLabel = std::string(kRemoteSpeakerLabel);
        } else {
            std::optional<int> place;
            if (const std::optional<int> speaker = dominantSpeaker(segment, *systemResult))
                place = ordinal(remoteOrder, *speaker);
            if (place && *place < kNamedSpeakers)
                segment.speakerLabel = std::string(kRemoteSpeakerNames[*place]);
            else if (systemResult->speakerCount == 1)
                segment.speakerLabel = std::string(kRemoteSpeakerNames[0]);
            else
                segment.speakerLabel = std::string(kRemoteSpeakerLabel);
        }
    }
    return segments;
}

std::optional<int> SpeakerDiarizationService::dominantSpeaker(const TranscribedSegment& segment,
                                                              const DiarizationResult& result) {
    const auto start = static_cast<float>(segment.startOffset);
    const auto end = static_cast<float>(segment.endOffset);
    std::map<int, float> totals;
    for (const SpeakerTurn& turn : result.turns) {
        if (!(turn.endSeconds > start && turn.startSeconds < end)) continue;
        const float overlap = std::min(turn.endSeconds, end) - std::max(turn.startSeconds, start);
        const std::optional<int> speaker = turn.singleSpeaker();
        if (!(overlap > 0) || !speaker) continue;
        totals[*speaker] += overlap;
    }
    std::optional<int> dominant;
    float longest = 0;
    // Ascending speaker numbers and a strict comparison: a tie goes to the lowest number.
    for (const auto& [speaker, total] : totals) {
        if (!dominant || total > longest) {
            dominant = speaker;
            longest = total;
        }
    }
    return dominant;
}

}  // namespace velory
