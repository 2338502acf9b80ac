// AgglomerativeClustering: groups speaker embeddings (unit vectors) bottom-up with average
// linkage on cosine distance, merging the closest pair until no pair is closer than the
// threshold.
//
// A full distance matrix grows with the square of the recording, so long recordings are
// clustered in blocks of at most kBlockSize embeddings (10 minutes of 0.75-s steps), and
// then the blocks' clusters, by their normalised centroids, with the same rule. Blocks are
// fixed by position, so the result is the same with any number of workers.
//
// Stateless; safe from any thread.
#pragma once

#include "VeloryCore/platform/diarization/BlockWorkers.h"

#include <cstddef>
#include <span>
#include <stop_token>
#include <vector>

namespace velory::diarization {

class AgglomerativeClustering {
public:
    static constexpr std::size_t kBlockSize = 800;

    // The cluster of each vector, numbered from 0 by first appearance. `vectors` holds
    // count x dimension values, each row of unit length.
    static std::vector<int> cluster(std::span<const float> vectors, std::size_t dimension, double threshold,
                                    const BlockWorkers& workers, std::stop_token stop,
                                    std::size_t blockSize = kBlockSize);

    // One block: average linkage over all pairs. Clusters numbered by first appearance.
    static std::vector<int> averageLinkage(std::span<const float> vectors, std::size_t dimension, double threshold);
};

}  // namespace velory::diarization
