// ClusteringDiarizationEngine: the speaker-diarization engine of Linux desktops, a classical
// pipeline whose one neural part is the Silero voice activity model that the live
// recogniser installs (through whisper.cpp's VAD API):
//   1. speech: VAD probabilities, 0.5 up and 0.35 down, speech of at least 0.25 s, pauses
//      under 0.5 s bridged;
//   2. CepstralFeatures, normalised over the speech of the recording;
//   3. embeddings: mean and deviation of the features over 1.5-s windows every 0.75 s
//      inside speech, standardised over the recording, of unit length;
//   4. AgglomerativeClustering on cosine distance, then clusters whose frames one Gaussian
//      explains as well as two (ΔBIC) merged;
//   5. ViterbiResegmenter, which also merges the speakers it cannot tell apart with
//      confidence (by measures per frame and per piece that hold from minutes to hours:
//      pitch and spectrum for voices that differ in kind, margins under models adapted
//      from one background model for voices of one family) and folds speakers of under
//      3 s into a neighbour unless their voice differs in kind from every other's;
//   6. turns sorted, apart, one speaker each, numbered by first appearance.
// Overlapped speech goes to one speaker: the pipeline hears one voice at a time.
//
// The VAD model is the one built into the program (BundledVadModel), checked against its
// pinned digest each time it is loaded; nothing is fetched, so labelling works offline.
// Tests may name a file instead. The configuration's segmentation workers cap the threads
// (at most the machine's cores); embedding workers and full redundancy have no
// counterpart here; verbose logs stage times and counts at debug level.
//
// Threads: diarize() blocks its caller and runs its blocks on threads of its own, all
// joined before it returns or throws; the stop token is read between blocks
// (CancellationError). One diarize() at a time per engine (a second caller waits);
// unloadModels() may be called from any thread and waits for a running diarize().
//
// Memory: the samples are read where they lie (the service's mapping of a spool file) and
// never copied whole; the features of a 2-hour channel take about 60 MB.
#pragma once

#include "VeloryCore/platform/DiarizationEngine.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace velory {

namespace whisper {
class VoiceActivityDetector;
}  // namespace whisper

class ClusteringDiarizationEngine final : public DiarizationEngine {
public:
    struct Settings {
        int workers = 4;
        bool verbose = false;
        // Cosine distance under which clusters of embeddings merge, and the weight of the
        // model-size penalty when clusters are then merged by ΔBIC. At 0.6 the two male
        // voices of the 4-voice set already share clusters (13% of the speech lies in a
        // cluster of another voice, against 5% at 0.5 and 3% at 0.4), and nothing after
        // clustering takes a voice back out of a cluster; at 0.4 ΔBIC, which then has more
        // to decide, joins the two male voices of the 3-voice set. 0.5 keeps every set of
        // the benchmark right but the hour. Before the resegmenter merged speakers itself,
        // calibrated on the
        // generated conversations of the tests (DER with a 0.25-s collar; cases: male and
        // female / two male variants at one pitch / three voices / one voice / one voice
        // 12 dB quieter in its second half / two voices overlapping a fifth of the time):
        //   threshold 0.6, weight 2:    0% / 0% / 5.8% / 0% / 0% / 12.6%, speakers all right
        //   threshold 0.6, weight 1.75: the quieter voice splits in two (43.5%)
        //   threshold 0.6, weight 2.25: two of the three voices merge (37.5%)
        //   threshold 0.6, weight 1:    three voices give 5 speakers, overlap 4 (20.9%)
        //   threshold 0.4 or 0.8, weight 2: the same speakers; 0.4: 5.8%, 0.8: 8.1% for three
        //   threshold 1.0, weight 2:    two of the three voices merge
        // The weight leaves little room: ΔBIC is what tells one voice from two here, and
        // it splits one voice at a level change as readily as it merges similar voices.
        // A ΔBIC per frame instead of per cluster told no case apart that this does not.
        double clusteringThreshold = 0.5;
        double bicPenaltyWeight = 2.0;
    };

    // Loads the built-in VAD model. Throws DiarizationEngineError when it fails its digest
    // or structural check or whisper.cpp cannot load it.
    explicit ClusteringDiarizationEngine(Settings settings);
    // Loads the VAD model from `vadFile`, with the same errors.
    ClusteringDiarizationEngine(std::filesystem::path vadFile, Settings settings);
    ~ClusteringDiarizationEngine() override;

    DiarizationResult diarize(std::span<const float> samples, std::stop_token stop) override;
    void unloadModels() override;

    bool modelsLoaded() const;
    const Settings& settings() const { return settings_; }

    // Engines over the built-in VAD model. The configuration's downloadModelsWhenMissing is
    // not read: there is nothing to download. Throws DiarizationEngineError,
    // CancellationError on stop.
    static DiarizationEngineFactory factory();
    // Engines over the VAD file at `vadFile` (tests).
    static DiarizationEngineFactory factory(std::filesystem::path vadFile);
    // The settings a configuration gives on this machine.
    static Settings settingsFor(const DiarizationConfiguration& configuration);

private:
    std::unique_ptr<whisper::VoiceActivityDetector> loadVad() const;

    const std::optional<std::filesystem::path> vadFile_;  // none: the built-in model
    const Settings settings_;

    mutable std::mutex mutex_;  // held for a whole diarize(); guards vad_
    std::unique_ptr<whisper::VoiceActivityDetector> vad_;
};

}  // namespace velory
