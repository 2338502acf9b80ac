#include "VeloryCore/platform/diarization/AgglomerativeClustering.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velory::diarization {

namespace {

// Renumbers labels by first appearance, so equal groupings give equal labels.
std::vector<int> byFirstAppearance(const std::vector<int>& labels) {
    std::vector<int> renamed(labels.size());
    std::vector<int> mapping;
    int next = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto label = static_cast<std::size_t>(labels[i]);
        if (label >= mapping.size()) mapping.resize(label + 1, -1);
        if (mapping[label] < 0) mapping[label] = next++;
        renamed[i] = mapping[label];
    }
    return renamed;
}

}  // namespace

std::vector<int> AgglomerativeClustering::averageLinkage(std::span<const float> vectors, std::size_t dimension,
                                                         double threshold) {
    const std::size_t n = dimension == 0 ? 0 : vectors.size() / dimension;
    if (n == 0) return {};
    // Distances between the current clusters; a merged cluster keeps the lower index.
    std::vector<double> distance(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            double dot = 0;
            for (std::size_t k = 0; k < dimension; ++k) dot += double(vectors[i * dimension + k]) * vectors[j * dimension + k];
            distance[i * n + j] = distance[j * n + i] = 1.0 - dot;
        }
    std::vector<std::size_t> size(n, 1);
    std::vector<bool> active(n, true);
    std::vector<int> owner(n);
    for (std::size_t i = 0; i < n; ++i) owner[i] = static_cast<int>(i);

    for (;;) {
        double best = std::numeric_limits<double>::infinity();
        std::size_t a = 0, b = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!active[i]) continue;
            for (std::size_t j = i + 1; j < n; ++j)
                if (active[j] && distance[i * n + j] < best) {
                    best = distance[i * n + j];
                    a = i;
                    b = j;
                }
        }
        if (!(best < threshold)) break;
        // Average linkage (Lance-Williams): the merged cluster's distance to k is the
        // size-weighted mean of its parts' distances.
        for (std::size_t k = 0; k < n; ++k) {
            if (!active[k] || k == a || k == b) continue;
            const double merged = (double(size[a]) * distance[a * n + k] + double(size[b]) * distance[b * n + k]) /
                                  double(size[a] + size[b]);
            distance[a * n + k] = distance[k * n + a] = merged;
        }
        size[a] += size[b];
        active[b] = false;
        for (int& o : owner)
            if (o == static_cast<int>(b)) o = static_cast<int>(a);
    }
    return byFirstAppearance(owner);
}

std::vector<int> AgglomerativeClustering::cluster(std::span<const float> vectors, std::size_t dimension,
                                                  double threshold, const BlockWorkers& workers,
                                                  std::stop_token stop, std::size_t blockSize) {
    const std::size_t n = dimension == 0 ? 0 : vectors.size() / dimension;
    if (n <= blockSize) return averageLinkage(vectors, dimension, threshold);

    const std::size_t blocks = (n + blockSize - 1) / blockSize;
    std::vector<std::vector<int>> blockLabels(blocks);
    workers.run(
        blocks,
        [&](std::size_t block) {
            const std::size_t first = block * blockSize, count = std::min(blockSize, n - first);
            blockLabels[block] = averageLinkage(vectors.subspan(first * dimension, count * dimension), dimension, threshold);
        },
        stop);

    // The blocks' clusters by their centroids, normalised back to unit length.
    std::vector<float> centroids;
    std::vector<std::size_t> centroidBase(blocks);
    std::size_t total = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        centroidBase[block] = total;
        const int clusters = blockLabels[block].empty()
                                 ? 0
                                 : *std::max_element(blockLabels[block].begin(), blockLabels[block].end()) + 1;
        std::vector<double> sums(static_cast<std::size_t>(clusters) * dimension, 0.0);
        for (std::size_t i = 0; i < blockLabels[block].size(); ++i) {
            const std::size_t row = block * blockSize + i;
            const auto label = static_cast<std::size_t>(blockLabels[block][i]);
            for (std::size_t k = 0; k < dimension; ++k) sums[label * dimension + k] += vectors[row * dimension + k];
        }
        for (int c = 0; c < clusters; ++c) {
            double norm = 0;
            for (std::size_t k = 0; k < dimension; ++k) norm += sums[c * dimension + k] * sums[c * dimension + k];
            norm = std::sqrt(norm);
            for (std::size_t k = 0; k < dimension; ++k)
                centroids.push_back(static_cast<float>(norm > 0 ? sums[c * dimension + k] / norm : 0.0));
        }
        total += static_cast<std::size_t>(clusters);
    }
    // Blocks that merged nothing leave as many clusters as vectors: going on would recurse
    // without end, so their clusters stay apart.
    std::vector<int> merged(total);
    if (total < n)
        merged = cluster(centroids, dimension, threshold, workers, stop, blockSize);
    else
        for (std::size_t i = 0; i < total; ++i) merged[i] = static_cast<int>(i);

    std::vector<int> labels(n);
    for (std::size_t block = 0; block < blocks; ++block)
        for (std::size_t i = 0; i < blockLabels[block].size(); ++i)
            labels[block * blockSize + i] =
                merged[centroidBase[block] + static_cast<std::size_t>(blockLabels[block][i])];
    return byFirstAppearance(labels);
}

}  // namespace velory::diarization
