// ctest-labels: concurrency
// The chunk engine and the segment collector under concurrent use, run repeatedly (and
// under ThreadSanitizer in the tsan build). Verdicts come from what the engine did, never
// from how long it took.
#include "VeloryCore/sessions/MeetingTranscriptionEngine.h"
#include "VeloryCore/sessions/StreamingSegmentCollector.h"

#include "VeloryCore/transcription/TranscriptionProvider.h"
#include "tests/fixtures/TestSignals.h"
#include "tests/fixtures/TextRulesWarmUp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace velory {
namespace {

using Channel = DualAudioCapture::Channel;

constexpr int kProducers = 2;

// A chunk carries who made it and its number in its first two samples, which survive the
// 16-bit WAV encoding exactly; the rest is a tone loud enough to be sent.
MeetingTranscriptionEngine::Chunk taggedChunk(int producer, int sequence, bool quiet) {
    std::vector<float> samples = quiet ? std::vector<float>(3200, 0.0005f) : test::tone(0.2, 0.3f);
    samples[0] = (static_cast<float>(producer) + 0.5f) / 32767.0f;
    samples[1] = (static_cast<float>(sequence) + 0.5f) / 32767.0f;
    return {std::move(samples), 0, 0.2, sequence};
}

std::pair<int, int> tagOf(std::span<const std::uint8_t> wav) {
    auto sample = [&](std::size_t i) {
        return static_cast<int>(static_cast<std::int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8)));
    };
    return {sample(0), sample(1)};
}

bool isQuiet(int sequence) { return sequence % 5 == 4; }

// Checks what only the engine can get wrong: two calls at once, a producer's chunks out of
// order, a call after stop() returned. It fails now and then so the retry runs too, and
// sometimes waits for the stop request, as a request held by a slow service would.
class CheckingProvider final : public TranscriptionProvider {
public:
    std::string transcribe(std::span<const std::uint8_t> audio, const WhisperConfiguration&,
                           std::stop_token stop) override {
        if (inFlight_.fetch_add(1) != 0) violations_.fetch_add(1);
        if (stopped.load()) violations_.fetch_add(1);
        const auto [producer, sequence] = tagOf(audio);
        const int call = calls_.fetch_add(1);
        {
            std::lock_guard lock(mutex_);
            int& last = lastSequence_[producer];
            if (sequence < last) violations_.fetch_add(1);  // equal: the retry of the same chunk
            last = sequence;
        }
        if (call % 13 == 6) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            cv.wait_for(lock, stop, std::chrono::milliseconds(2), [] { return false; });
        }
        inFlight_.fetch_sub(1);
        if (call % 7 == 3) throw std::runtime_error("passing fault");
        return "p" + std::to_string(producer) + " chunk " + std::to_string(sequence);
    }

    void newRound() {
        std::lock_guard lock(mutex_);
        lastSequence_.clear();
    }
    int violations() const { return violations_.load(); }

    std::atomic<bool> stopped{false};

private:
    std::atomic<int> inFlight_{0};
    std::atomic<int> calls_{0};
    std::atomic<int> violations_{0};
    std::mutex mutex_;
    std::map<int, int> lastSequence_;
};

TEST(MeetingTranscriptionEngineConcurrency, ProducersDrainsCancelsAndStops) {
    test::warmUpTextRules();
    ManualClock clock;  // retries pause 0; waits end on changes, never on time
    auto provider = std::make_shared<CheckingProvider>();
    MeetingTranscriptionEngine engine(provider, WhisperConfiguration{"", "m", "en", "", "json"}, {}, clock);

    std::mutex mutex;
    std::map<int, std::set<int>> reported;  // producer -> sequences told (segment or error)
    std::map<int, int> lastReported;
    int duplicates = 0;
    int outOfOrder = 0;
    std::atomic<int> afterStop{0};
    std::atomic<int> errors{0};
    auto record = [&](int producer, int sequence) {
        if (provider->stopped.load()) afterStop.fetch_add(1);
        std::lock_guard lock(mutex);
        if (!reported[producer].insert(sequence).second) ++duplicates;
        auto [it, fresh] = lastReported.emplace(producer, sequence);
        if (!fresh) {
            if (sequence <= it->second) ++outOfOrder;
            it->second = sequence;
        }
    };
    engine.onSegmentTranscribed.set([&](const TranscribedSegment& segment) {
        int producer = 0, sequence = 0;
        ASSERT_EQ(std::sscanf(segment.text.c_str(), "p%d chunk %d", &producer, &sequence), 2) << segment.text;
        EXPECT_EQ(segment.index, sequence);
        record(producer, sequence);
    });
    // Which chunk failed is not in the error; the producer's count of errors is enough.
    engine.onError.set([&](std::exception_ptr) {
        if (provider->stopped.load()) afterStop.fetch_add(1);
        errors.fetch_add(1);
    });

    constexpr int kRounds = 30;
    constexpr int kChunksPerProducer = 40;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const bool clean = round % 5 == 4;  // every fifth round runs to the end undisturbed
        {
            std::lock_guard lock(mutex);
            reported.clear();
            lastReported.clear();
        }
        errors.store(0);
        provider->newRound();
        provider->stopped.store(false);
        engine.start();

        std::vector<std::thread> threads;
        std::atomic<int> producersDone{0};
        for (int p = 0; p < kProducers; ++p) {
            threads.emplace_back([&, p] {
                for (int s = 0; s < kChunksPerProducer; ++s) {
                    engine.enqueue(taggedChunk(p, s, isQuiet(s)), s % 2 ? Channel::systemAudio : Channel::microphone);
                    if (s % 8 == 0) std::this_thread::yield();
                }
                producersDone.fetch_add(1);
            });
        }
        if (!clean) {
            threads.emplace_back([&] {
                for (int i = 0; i < 3; ++i) engine.drain([](int remaining) { EXPECT_GE(remaining, 0); });
            });
            threads.emplace_back([&] {
                std::this_thread::yield();
                engine.cancelDrain();
            });
            threads.emplace_back([&] {
                while (producersDone.load() == 0 && engine.remainingChunkCount() < 3 + round % 7)
                    std::this_thread::yield();
                engine.stop();
                provider->stopped.store(true);
                engine.stop();
            });
        }
        for (auto& t : threads) t.join();
        if (clean) {
            engine.drain();
            engine.stop();
            provider->stopped.store(true);
        }
        EXPECT_FALSE(engine.isRunning());

        std::lock_guard lock(mutex);
        EXPECT_EQ(duplicates, 0);
        EXPECT_EQ(outOfOrder, 0);
        for (const auto& [producer, sequences] : reported)
            for (int s : sequences) EXPECT_FALSE(isQuiet(s)) << "a silent chunk was sent";
        if (clean) {
            // Nothing stopped this run: every loud chunk was told, as a segment or an error.
            int told = errors.load();
            for (const auto& [producer, sequences] : reported) told += static_cast<int>(sequences.size());
            int loud = 0;
            for (int s = 0; s < kChunksPerProducer; ++s) loud += isQuiet(s) ? 0 : 1;
            EXPECT_EQ(told, loud * kProducers);
        }
    }
    EXPECT_EQ(provider->violations(), 0);
    EXPECT_EQ(afterStop.load(), 0);
}

TEST(StreamingSegmentCollectorConcurrency, SegmentsReadWhileUpdatesArrive) {
    test::warmUpTextRules();
    for (int round = 0; round < 20; ++round) {
        StreamingSegmentCollector collector(Channel::microphone, 3.0);
        std::atomic<int> finals{0};
        collector.onFinal.set([&](const TranscribedSegment&, bool) { finals.fetch_add(1); });
        collector.onVolatile.set([](const std::string&) {});
        constexpr int kFinals = 300;
        std::atomic<bool> done{false};
        std::thread engineThread([&] {
            for (int i = 0; i < kFinals; ++i) {
                collector.handle({StreamingTranscriptionUpdate::Phase::volatile_, "…", 0, 0});
                collector.handle({StreamingTranscriptionUpdate::Phase::final_, "word " + std::to_string(i),
                                  static_cast<double>(i), static_cast<double>(i) + 0.5});
            }
            done.store(true);
        });
        int bad = 0;
        std::size_t seen = 0;
        while (!done.load()) {
            const auto segments = collector.segments();
            if (segments.size() < seen) ++bad;  // never shrinks
            seen = segments.size();
            for (std::size_t i = 0; i < segments.size(); ++i)
                if (segments[i].index != static_cast<std::int64_t>(i) || segments[i].text != "word " + std::to_string(i))
                    ++bad;
        }
        engineThread.join();
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(collector.segments().size(), static_cast<std::size_t>(kFinals));
        EXPECT_EQ(finals.load(), kFinals);
    }
}

}  // namespace
}  // namespace velory
