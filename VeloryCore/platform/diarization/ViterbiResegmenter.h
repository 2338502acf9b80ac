// ViterbiResegmenter: refines the speakers of speech frames after clustering. Clustering
// labels 1.5-s windows, so its turn edges are coarse; here each speaker gets a diagonal
// Gaussian mixture trained on the frames clustering gave it, and a Viterbi pass over the
// speech frames picks the likeliest speaker of every frame, a change of speaker costing a
// fixed penalty. Then turns shorter than kMinTurnFrames inside a stretch of speech join
// the turn before them (or after, at the stretch's start).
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

    // `frames`: count x dimension features of the speech frames in time order. `labels`:
    // each frame's speaker from clustering (0 .. speakers-1). `stretchStarts`: the indices
    // of frames that begin a stretch of speech (0 first). Returns each frame's speaker.
    static std::vector<int> resegment(std::span<const float> frames, std::size_t dimension,
                                      const std::vector<int>& labels, int speakers,
                                      const std::vector<std::size_t>& stretchStarts, const BlockWorkers& workers,
                                      std::stop_token stop);

    // Turns shorter than kMinTurnFrames inside a stretch join a neighbour (in place).
    static void joinShortTurns(std::vector<int>& labels, const std::vector<std::size_t>& stretchStarts);
};

}  // namespace velory::diarization
