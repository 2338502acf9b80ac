// ViterbiResegmenter: refines the speakers of speech frames after clustering. Clustering
// labels 1.5-s windows, so its turn edges are coarse; here each speaker gets a diagonal
// Gaussian mixture trained on the frames clustering gave it, and a Viterbi pass over the
// speech frames picks the likeliest speaker of every frame, a change of speaker costing a
// fixed penalty. Then turns shorter than kMinTurnFrames inside a stretch of speech join
// the turn before them (or after, at the stretch's start).
//
// Clustering over-counts: one voice saying different things can look like two, the more
// so the longer the recording. So the speakers are then merged, two at a time, while the
// pair told apart least surely is not apart by either of two measures: one for voices that
// differ in kind (pitch, the spectrum of 1.5-s pieces, frame margins), one for voices of one
// family (margins under models adapted from one background model of the recording, which
// compare the voices on the same sounds). Of such a pair, the speaker with less speech
// leaves and its frames go to the likeliest of the others (a speaker clustering made of
// pieces of two voices is shared out between them rather than joined to one). A speaker
// with less speech than kMinSpeakerFrames leaves first unless its voice differs in kind
// from all. The turns are found again after each merge. The measures are means per frame
// or per piece, so the marks do not drift with the length of the recording (a penalty that
// grows with the frames would).
//
// Training runs per speaker and scoring per fixed block of frames, spread over the
// workers; the stop token is looked at between them.
//
// Stateless; safe from any thread.
#pragma once

#include "VeloryCore/platform/diarization/BlockWorkers.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

namespace velory::diarization {

class ViterbiResegmenter {
public:
    static constexpr std::size_t kComponents = 8;
    static constexpr int kTrainingIterations = 6;
    static constexpr std::size_t kMaxTrainingFrames = 30'000;  // per speaker, evenly picked
    static constexpr std::size_t kScoreBlockFrames = 6'000;
    static constexpr std::size_t kMinTurnFrames = 50;  // 0.5 s
    static constexpr double kChangePenalty = 60.0;    // in log-likelihood, nats
    // Two speakers are kept apart when the product of their frame margin and the spreads
    // between their pieces and pitch reaches this (voices that differ in kind), or when
    // their margins under background-adapted models both reach kMinAdaptedMargin (voices
    // of one family); see leastSeparatedPair in the source for the figures behind them.
    // Calibrated on the benchmark's sets, with the clustering threshold at 0.5 and the
    // speaker with less speech of a merged pair leaving (speakers found in 10 minutes / an
    // hour of 3 voices; every test case and 2-minute set right at both): 1.35: 4 / 7 (13 s
    // of one voice kept apart in the 10 minutes); 1.45: 3 / 5. The two female voices of
    // the 4-voice set stand 1.50 apart at their last step, so 1.5 would join them. In the
    // hour (at 1.35) the pieces of one voice that stay apart are about 1.55 to 1.6 apart,
    // no nearer than the two male voices are (1.5 to 1.9): the margins of a speaker of a
    // minute against one of ten are not those of two of ten, which this rule does not
    // level out yet.
    static constexpr double kDistinctSeparation = 100.0;
    static constexpr double kMinAdaptedMargin = 1.45;  // nats per frame
    // The background model of the adapted margins, and how far a speaker's means move
    // towards its own frames (MAP relevance: a component with this many frames of the
    // speaker moves half way).
    static constexpr std::size_t kBackgroundComponents = 32;
    static constexpr double kRelevance = 16.0;
    // Less speech than this (3 s) does not carry a voice reliably: such a speaker joins
    // the one it is least apart from unless its voice differs in kind from every other's
    // (a female voice's one sentence of 2.6 s beside a male voice: 12 times the mark; a
    // stray piece of one voice: a tenth of it).
    static constexpr std::size_t kMinSpeakerFrames = 300;

    // `frames`: count x dimension features of the speech frames in time order. `labels`:
    // each frame's speaker from clustering (0 .. speakers-1). `stretchStarts`: the indices
    // of frames that begin a stretch of speech (0 first). `logPitch`: each frame's log
    // pitch, NaN where unvoiced; empty leaves pitch out. Returns each frame's speaker,
    // below `speakers` (speakers that left leave numbers unused).
    static std::vector<int> resegment(std::span<const float> frames, std::size_t dimension,
                                      const std::vector<int>& labels, int speakers,
                                      const std::vector<std::size_t>& stretchStarts, const BlockWorkers& workers,
                                      std::stop_token stop, std::span<const float> logPitch = {});

    // Turns shorter than kMinTurnFrames inside a stretch join a neighbour (in place).
    static void joinShortTurns(std::vector<int>& labels, const std::vector<std::size_t>& stretchStarts);
};

}  // namespace velory::diarization
