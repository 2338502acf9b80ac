// ctest-labels: concurrency
// BlockWorkers, which every diarization stage spreads its blocks over: each block runs once
// whatever the number of workers, a failure and a stop end the run with every thread
// joined, and the lowest failed block's error is the one reported.
#include "VeloryCore/platform/diarization/BlockWorkers.h"

#include "VeloryCore/support/Cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace velory::diarization {
namespace {

TEST(BlockWorkers, RunsEveryBlockOnceWithAnyNumberOfWorkers) {
    for (int workers : {0, 1, 2, 4, 9}) {
        SCOPED_TRACE(workers);
        for (std::size_t blocks : {0u, 1u, 3u, 100u}) {
            std::vector<std::atomic<int>> runs(blocks);
            BlockWorkers(workers).run(blocks, [&](std::size_t block) { runs[block].fetch_add(1); }, {});
            for (std::size_t b = 0; b < blocks; ++b) EXPECT_EQ(runs[b].load(), 1) << b;
        }
    }
}

TEST(BlockWorkers, ReportsTheLowestFailedBlock) {
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        try {
            BlockWorkers(workers).run(
                8,
                [](std::size_t block) {
                    if (block == 2 || block == 5) throw std::runtime_error("block " + std::to_string(block));
                },
                {});
            FAIL() << "no failure reported";
        } catch (const std::runtime_error& error) {
            // Blocks are handed out in order, so block 2 has started before block 5 can; even
            // when 5 fails first, 2 is the one reported.
            EXPECT_STREQ(error.what(), "block 2");
        }
    }
}

TEST(BlockWorkers, AStopEndsTheRunBetweenBlocks) {
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        std::stop_source stop;
        std::atomic<int> ran{0};
        EXPECT_THROW(BlockWorkers(workers).run(
                         1000,
                         [&](std::size_t block) {
                             ran.fetch_add(1);
                             if (block == 10) stop.request_stop();
                         },
                         stop.get_token()),
                     CancellationError);
        // No block starts after the stop was seen; those already running finish.
        EXPECT_LE(ran.load(), 11 + workers);
    }
}

}  // namespace
}  // namespace velory::diarization
