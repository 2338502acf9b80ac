// Average-linkage clustering of unit vectors, whole and in blocks: long recordings are
// clustered block by block and then by the blocks' clusters, which must give the grouping
// the whole would, and must end when nothing merges.
#include "VeloryCore/platform/diarization/AgglomerativeClustering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace velory::diarization {
namespace {

// `count` unit vectors in 3 dimensions around the centres, taken in turn, with a little
// seeded noise.
std::vector<float> around(const std::vector<std::array<float, 3>>& centres, std::size_t count, float noise) {
    std::mt19937 random(3);
    std::normal_distribution<float> jitter(0.0f, noise);
    std::vector<float> vectors;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& centre = centres[(i / 7) % centres.size()];  // runs of 7, like turns
        float v[3], norm = 0;
        for (int k = 0; k < 3; ++k) {
            v[k] = centre[k] + jitter(random);
            norm += v[k] * v[k];
        }
        for (float x : v) vectors.push_back(x / std::sqrt(norm));
    }
    return vectors;
}

TEST(AgglomerativeClustering, GroupsTheSameWholeAndInBlocks) {
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> centres;
        std::size_t count;
        int clusters;
    };
    const Case cases[] = {
        {"one group", {{1, 0, 0}}, 95, 1},
        {"two groups", {{1, 0, 0}, {0, 1, 0}}, 95, 2},
        {"three groups", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 95, 3},
    };
    const BlockWorkers workers(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> vectors = around(c.centres, c.count, 0.05f);
        const std::vector<int> whole = AgglomerativeClustering::averageLinkage(vectors, 3, 0.5);
        EXPECT_EQ(*std::max_element(whole.begin(), whole.end()) + 1, c.clusters);
        for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(whole[i], static_cast<int>((i / 7) % c.centres.size()));
        for (std::size_t blockSize : {10u, 30u, 1000u}) {
            SCOPED_TRACE(blockSize);
            EXPECT_EQ(AgglomerativeClustering::cluster(vectors, 3, 0.5, workers, {}, blockSize), whole);
        }
    }
}

TEST(AgglomerativeClustering, EndsWhenNothingMerges) {
    // Threshold 0: no pair is closer, so every vector stays alone, also across blocks.
    const std::vector<float> vectors = around({{1, 0, 0}, {0, 1, 0}}, 40, 0.3f);
    const std::vector<int> labels = AgglomerativeClustering::cluster(vectors, 3, 0.0, BlockWorkers(2), {}, 8);
    ASSERT_EQ(labels.size(), 40u);
    for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i], static_cast<int>(i));
    EXPECT_TRUE(AgglomerativeClustering::cluster({}, 3, 0.5, BlockWorkers(2), {}).empty());
}

}  // namespace
}  // namespace velory::diarization
