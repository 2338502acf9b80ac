// ctest-labels: concurrency
#include "VeloryCore/audio/ChunkedAudioBuffer.h"

#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace velory {
namespace {

using Chunk = ChunkedAudioBuffer::AudioChunkData;

// Sample n of the stream carries the value n (exact in float up to 2^24), so any gap,
// overlap or misplaced byte shows in the chunks and the file.
std::vector<float> ramp(std::int64_t from, std::size_t count) {
    std::vector<float> s(count);
    for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<float>(from + static_cast<std::int64_t>(i));
    return s;
}

// One producer appends 4096-sample pieces as fast as it can while the main thread stops
// the buffer at a varying moment, many times over. Every sample appended before stop()
// must arrive in exactly one chunk, in order, with consecutive indexes, and the kept file
// must hold exactly those samples.
TEST(ChunkedAudioBufferConcurrency, AppendWhileAnotherThreadStops) {
    test::TempDir dir;
    constexpr std::size_t kPiece = 4096;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Short chunks and a silence threshold every sample exceeds (except 0) keep both
        // cutting paths busy: nominal cuts, and a split search over the whole window.
        ChunkedAudioBuffer buffer(0.5, 0.0, 0.3, round % 2 ? 0.01f : 1e9f, false, 1.5, Clock::system(),
                                  dir / "spool");
        std::mutex mutex;
        std::vector<Chunk> chunks;
        buffer.onChunkReady.set([&](const Chunk& chunk) {
            std::lock_guard lock(mutex);
            chunks.push_back(chunk);
        });
        buffer.start();

        std::atomic<std::int64_t> appended{0};
        std::atomic<bool> stoppedSeen{false};
        std::jthread producer([&] {
            std::int64_t next = 0;
            for (;;) {
                const auto piece = ramp(next, kPiece);
                try {
                    buffer.append(piece);
                } catch (const ChunkedAudioBuffer::BufferError& error) {
                    EXPECT_EQ(error.kind(), ChunkedAudioBuffer::BufferError::Kind::notStarted);
                    stoppedSeen = true;
                    return;
                }
                next += static_cast<std::int64_t>(kPiece);
                appended = next;
            }
        });
        std::jthread reader([&] {
            while (!stoppedSeen) (void)buffer.recordedDuration();
        });

        // Let a varying amount of audio through first: from none to a few dozen chunks.
        const std::int64_t waitFor = (round % 8) * 40000;
        while (appended < waitFor) std::this_thread::yield();
        const auto result = buffer.stopKeepingFile();
        producer.join();
        reader.join();

        // The producer may have finished one more append before stop() shut the door;
        // stop() counts exactly what went in.
        EXPECT_GE(result.totalSamples, waitFor);
        EXPECT_LE(result.totalSamples, appended.load() + static_cast<std::int64_t>(kPiece));
        EXPECT_EQ(result.totalSamples % static_cast<std::int64_t>(kPiece), 0);

        std::lock_guard lock(mutex);
        std::sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.index < b.index; });
        std::int64_t expectedStart = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            ASSERT_EQ(chunks[i].index, static_cast<std::int64_t>(i));
            const auto start = static_cast<std::int64_t>(chunks[i].startOffset * 16000);
            ASSERT_EQ(start, expectedStart);
            ASSERT_EQ(chunks[i].pcmData, ramp(start, chunks[i].pcmData.size()));
            expectedStart += static_cast<std::int64_t>(chunks[i].pcmData.size());
            ASSERT_EQ(static_cast<std::int64_t>(chunks[i].endOffset * 16000), expectedStart);
        }
        EXPECT_EQ(expectedStart, result.totalSamples);
        if (result.totalSamples > 0) {
            ASSERT_TRUE(result.finalChunk);
            EXPECT_EQ(result.finalChunk->index, static_cast<std::int64_t>(chunks.size()) - 1);
        }

        ASSERT_TRUE(result.fileURL);
        std::ifstream in(*result.fileURL, std::ios::binary);
        std::vector<float> file(static_cast<std::size_t>(result.totalSamples));
        in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size() * sizeof(float)));
        EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(file.size() * sizeof(float)));
        EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
        EXPECT_EQ(file, ramp(0, file.size()));
        std::filesystem::remove(*result.fileURL);
    }
}

// stop() and start() from one thread while the producer keeps appending: every chunk
// of a recording, the final one last, has been delivered when stop() returns, and a cut
// that began in one recording never delivers into the next.
TEST(ChunkedAudioBufferConcurrency, RestartWhileAppendingNeverMixesRecordings) {
    test::TempDir dir;
    ChunkedAudioBuffer buffer(0.25, 0.0, 0.3, 0.01f, false, 1.5, Clock::system(), dir / "spool");
    std::mutex mutex;
    std::vector<Chunk> chunks;
    buffer.onChunkReady.set([&](const Chunk& chunk) {
        // A slow owner widens the window in which stop() meets a delivery under way.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::lock_guard lock(mutex);
        chunks.push_back(chunk);
    });
    buffer.start();
    // A failing assertion returns early; the jthread then asks the producer to stop.
    std::jthread producer([&](std::stop_token stop) {
        const std::vector<float> piece(2048, 0.5f);
        while (!stop.stop_requested()) {
            try {
                buffer.append(piece);
            } catch (const ChunkedAudioBuffer::BufferError&) {
                std::this_thread::yield();
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < round % 20; ++i) std::this_thread::yield();
        const auto result = buffer.stop(false);
        std::lock_guard lock(mutex);
        std::int64_t expectedStart = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            ASSERT_EQ(chunks[i].index, static_cast<std::int64_t>(i));
            ASSERT_EQ(static_cast<std::int64_t>(chunks[i].startOffset * 16000), expectedStart);
            expectedStart += static_cast<std::int64_t>(chunks[i].pcmData.size());
        }
        EXPECT_EQ(expectedStart, result.totalSamples);
        if (result.finalChunk) {
            EXPECT_EQ(chunks.back(), *result.finalChunk);
        }
        chunks.clear();
        buffer.start();
    }
    producer.request_stop();
    producer.join();
    buffer.stop(false);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "spool"));
}

}  // namespace
}  // namespace velory
