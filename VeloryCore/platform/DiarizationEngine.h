// DiarizationEngine: the port to an on-device speaker-diarization engine, which tells who
// spoke when in one channel's recording. The speaker diarization service sees only this
// port and a factory for it; one place (PlatformDiarization.h) chooses the backend.
//
// An engine is made by a DiarizationEngineFactory from a DiarizationConfiguration; making
// it may download and load models, so it blocks, honours a stop token and may throw.
// diarize() is given one channel's samples (16 kHz mono 32-bit float) and gives back the
// number of speakers found and their turns. unloadModels() releases the models; the
// engine stays usable and loads them again on the next diarize().
//
// Threads: an engine may be called from any thread, one call at a time (its owner
// serialises them). Failures are the backend's own exceptions; CancellationError when a
// stop was requested.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace velory {

// How an engine is set up. Unset optionals leave the choice to the engine.
struct DiarizationConfiguration {
    // Models missing from the machine may be fetched when the engine is made. Off: the
    // engines of this desktop carry their model, and a meeting's stop must not wait for a
    // network that may not be there.
    bool downloadModelsWhenMissing = false;
    // The model set to load; empty: the engine's default set from its default repository.
    std::string modelSet;
    bool verbose = false;
    // Segmentation over fully overlapping windows (slower, steadier turns).
    bool fullRedundancy = true;
    int segmentationWorkers = 4;
    std::optional<int> embeddingWorkers;

    bool operator==(const DiarizationConfiguration&) const = default;
};

// A stretch of the recording and who spoke in it: no speaker, one speaker number
// (0, 1, 2 ...), or several speakers at once.
struct SpeakerTurn {
    float startSeconds = 0;  // from the first sample given
    float endSeconds = 0;
    std::vector<int> speakers;

    // The speaker when exactly one is attributed.
    std::optional<int> singleSpeaker() const {
        if (speakers.size() != 1) return std::nullopt;
        return speakers.front();
    }

    bool operator==(const SpeakerTurn&) const = default;
};

struct DiarizationResult {
    int speakerCount = 0;
    std::vector<SpeakerTurn> turns;

    bool operator==(const DiarizationResult&) const = default;
};

// An engine cannot be made or cannot load its models (a damaged model, say).
class DiarizationEngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DiarizationEngine {
public:
    virtual ~DiarizationEngine() = default;

    // Who spoke when in `samples` (16 kHz mono). Blocks for the analysis.
    virtual DiarizationResult diarize(std::span<const float> samples, std::stop_token stop) = 0;
    // Releases the models; a later diarize() loads them again.
    virtual void unloadModels() = 0;
};

// Makes a ready engine; throws when it cannot (models missing and not fetched, say).
using DiarizationEngineFactory =
    std::function<std::shared_ptr<DiarizationEngine>(const DiarizationConfiguration&, std::stop_token)>;

}  // namespace velory
