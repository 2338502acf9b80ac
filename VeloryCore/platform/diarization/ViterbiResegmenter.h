// ViterbiResegmenter: refines the speakers of speech frames after clustering. Clustering
// labels 1.5-s windows, so its turn edges are coarse; here each speaker gets a diagonal
// Gaussian mixture trained on the frames clustering gave it, and a Viterbi pass over the
// speech frames picks the likeliest speaker of every frame, a change of speaker costing a
// fixed penalty. Then turns shorter than kMinTurnFrames inside a stretch of speech join
// the turn before them (or after, at the stretch's start).
//
// Clustering over-counts: one voice saying different things can look like two, the more
// so the longer the recording. So the speakers are then merged, two at a time, while a
// pair is told apart by less than kMinSeparation, and a speaker with less speech than
// kMinSpeakerFrames joins another first unless it stands far apart from all; the turns are found again after each merge. The
// measures are means per frame or per 1.5-s piece, so the threshold does not drift with
// the length of the recording (a penalty that grows with the frames would).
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
    // Speakers told apart by less than this are one voice (see the separation in the
    // source: nats per frame times spreads between pieces).
    static constexpr double kMinSeparation = 3.0;
    // Less speech than this (3 s) does not carry a voice reliably: such a speaker joins
    // the one it is least apart from, unless it lies at least kMinShortSpeakerSeparation
    // from every other. Its measures rest on a few pieces and a mixture fitted to few
    // frames, so they run high: a piece of one voice came out at 9, one sentence of a
    // female voice beside a male one at 1200 (the clear voice whose 2.6 s of speech must
    // not vanish into the other).
    static constexpr std::size_t kMinSpeakerFrames = 300;
    static constexpr double kMinShortSpeakerSeparation = 100.0;

    // `frames`: count x dimension features of the speech frames in time order. `labels`:
    // each frame's speaker from clustering (0 .. speakers-1). `stretchStarts`: the indices
    // of frames that begin a stretch of speech (0 first). `logPitch`: each frame's log
    // pitch, NaN where unvoiced; empty leaves pitch out. Returns each frame's speaker,
    // below `speakers` (merged speakers leave numbers unused).
    static std::vector<int> resegment(std::span<const float> frames, std::size_t dimension,
                                      const std::vector<int>& labels, int speakers,
                                      const std::vector<std::size_t>& stretchStarts, const BlockWorkers& workers,
                                      std::stop_token stop, std::span<const float> logPitch = {});

    // Turns shorter than kMinTurnFrames inside a stretch join a neighbour (in place).
    static void joinShortTurns(std::vector<int>& labels, const std::vector<std::size_t>& stretchStarts);
};

}  // namespace velory::diarization
