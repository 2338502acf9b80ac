// ctest-labels: concurrency
// The segment translation coordinator under load: threads hand in segments, install and
// remove translators that fail or stall at random, reset, and read the table, all at once.
// Run repeatedly under ThreadSanitizer (the tsan preset).
#include "VeloryCore/sessions/SegmentTranslationCoordinator.h"

#include "VeloryCore/support/Cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velory {
namespace {

using Channel = DualAudioCapture::Channel;

// A segment's text names its generation as the test counts them ("g3:s17"), so the table
// can be checked against the generation it must belong to.
std::int64_t generationOf(const std::string& text) { return std::stoll(text.substr(1, text.find(':') - 1)); }

class Stress {
public:
    Stress() {
        coordinator.onTranslated.set([this](const SegmentTranslationKey& key, const std::string& text) {
            std::lock_guard lock(toldMutex_);
            const std::int64_t generation = generationOf(text);
            // Within a generation, results come in the order segments were handed in.
            const std::int64_t sequence = std::stoll(text.substr(text.find(":s") + 2));
            auto& last = lastToldSequence_[generation];
            if (sequence < last) outOfOrder_ = true;
            last = sequence;
            told_[key] = text;
            toldChanged_.notify_all();
        });
        coordinator.onError.set([this](std::exception_ptr) { errors_.fetch_add(1); });
    }

    // Fails about one call in six and stalls about one in eight until stopped or a few
    // other things have happened; never two calls at once.
    SegmentTranslationCoordinator::Translator flakyTranslator(unsigned seed) {
        return [this, rng = std::make_shared<std::mt19937>(seed)](const std::string& text, std::stop_token stop) {
            if (inCall_.fetch_add(1) != 0) overlapped_ = true;
            struct Leave {
                std::atomic<int>& count;
                ~Leave() { count.fetch_sub(1); }
            } leave{inCall_};
            int roll = 0;
            {
                std::lock_guard lock(rngMutex_);
                roll = static_cast<int>((*rng)() % 48);
            }
            if (roll < 8) throw std::runtime_error("flaky " + text);
            if (roll < 14) {
                // Stalls until some other thread has done a few more steps, or stop.
                std::unique_lock lock(stepMutex_);
                const std::uint64_t until = steps_ + 3;
                stepChanged_.wait(lock, stop, [&] { return steps_ >= until || finishing_; });
                throwIfStopRequested(stop);
            }
            return text;
        };
    }

    SegmentTranslationCoordinator::Translator reliableTranslator() {
        return [this](const std::string& text, std::stop_token) {
            if (inCall_.fetch_add(1) != 0) overlapped_ = true;
            inCall_.fetch_sub(1);
            return text;
        };
    }

    void step() {
        std::lock_guard lock(stepMutex_);
        ++steps_;
        stepChanged_.notify_all();
    }

    void finishStalls() {
        std::lock_guard lock(stepMutex_);
        finishing_ = true;
        stepChanged_.notify_all();
    }

    // Hand-ins and resets are ordered by the test's own lock so a text's generation tag is
    // exact; everything else runs free.
    void enqueue(Channel channel, std::int64_t index) {
        std::lock_guard lock(generationMutex_);
        const std::string text = "g" + std::to_string(generation_) + ":s" + std::to_string(++sequence_);
        coordinator.enqueue({channel, index}, text);
        lastEnqueued_[{channel, index}] = text;
    }

    void reset() {
        std::lock_guard lock(generationMutex_);
        coordinator.reset();
        ++generation_;
        lastEnqueued_.clear();
    }

    // Every entry of a snapshot belongs to the generation current when it was taken.
    void checkSnapshot() {
        std::lock_guard lock(generationMutex_);
        const auto snapshot = coordinator.translations();
        for (const auto& [key, text] : *snapshot)
            if (generationOf(text) != generation_) staleStored_ = true;
    }

    // Blocks until the coordinator has told a result for every segment handed in since the
    // last reset (its latest text). No time limit: a lost wake-up is a hang.
    void waitForAllOfThisGeneration() {
        std::map<std::pair<int, std::int64_t>, std::string> expected;
        {
            std::lock_guard lock(generationMutex_);
            for (const auto& [key, text] : lastEnqueued_) expected[{int(key.channel.value), key.index}] = text;
        }
        std::unique_lock lock(toldMutex_);
        toldChanged_.wait(lock, [&] {
            for (const auto& [key, text] : expected) {
                const auto found = told_.find({Channel(Channel::Value(key.first)), key.second});
                if (found == told_.end() || found->second != text) return false;
            }
            return true;
        });
    }

    bool overlapped() const { return overlapped_; }
    bool staleStored() const { return staleStored_; }
    bool outOfOrder() {
        std::lock_guard lock(toldMutex_);
        return outOfOrder_;
    }
    int errors() const { return errors_; }

    SegmentTranslationCoordinator coordinator;

private:
    struct KeyHash {
        std::size_t operator()(const SegmentTranslationKey& key) const { return std::hash<SegmentTranslationKey>{}(key); }
    };

    std::atomic<int> inCall_{0};
    std::atomic<bool> overlapped_{false};
    std::atomic<bool> staleStored_{false};
    std::atomic<int> errors_{0};
    std::mutex rngMutex_;

    std::mutex stepMutex_;
    std::condition_variable_any stepChanged_;
    std::uint64_t steps_ = 0;
    bool finishing_ = false;

    std::mutex generationMutex_;
    std::int64_t generation_ = 0;
    std::int64_t sequence_ = 0;
    std::unordered_map<SegmentTranslationKey, std::string, KeyHash> lastEnqueued_;

    std::mutex toldMutex_;
    std::condition_variable toldChanged_;
    std::unordered_map<SegmentTranslationKey, std::string, KeyHash> told_;
    std::map<std::int64_t, std::int64_t> lastToldSequence_;
    bool outOfOrder_ = false;
};

TEST(SegmentTranslationCoordinatorConcurrency, ManyThreadsKeepOneCallOrderAndGenerations) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        Stress stress;
        std::vector<std::jthread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&stress, t] {
                for (std::int64_t i = 0; i < 150; ++i) {
                    stress.enqueue(t == 0 ? Channel::microphone : Channel::systemAudio, i % 40);
                    stress.step();
                }
            });
        }
        threads.emplace_back([&stress, round] {
            for (unsigned i = 0; i < 40; ++i) {
                if (i % 5 == 4)
                    stress.coordinator.setTranslator(nullptr);
                else
                    stress.coordinator.setTranslator(stress.flakyTranslator(round * 100 + i));
                stress.step();
                std::this_thread::yield();
            }
        });
        threads.emplace_back([&stress] {
            for (int i = 0; i < 12; ++i) {
                stress.reset();
                stress.step();
                for (int y = 0; y < 200; ++y) std::this_thread::yield();
            }
        });
        threads.emplace_back([&stress] {
            for (int i = 0; i < 300; ++i) {
                stress.checkSnapshot();
                (void)stress.coordinator.pendingCount();
                (void)stress.coordinator.hasTranslator();
                stress.step();
            }
        });
        threads.clear();  // joins
        stress.finishStalls();

        // No later reset: with a translator that works, everything of this generation ends
        // translated, the segment a failure left at the head first.
        stress.coordinator.setTranslator(stress.reliableTranslator());
        stress.waitForAllOfThisGeneration();
        // The drain goes idle and wakes again each time.
        for (std::int64_t i = 0; i < 50; ++i) {
            stress.enqueue(Channel::microphone, 1000 + i);
            stress.waitForAllOfThisGeneration();
        }
        stress.checkSnapshot();

        EXPECT_FALSE(stress.overlapped()) << "two translator calls ran at once";
        EXPECT_FALSE(stress.staleStored()) << "a result of an earlier generation was stored";
        EXPECT_FALSE(stress.outOfOrder()) << "results of one generation came out of order";
    }
}

TEST(SegmentTranslationCoordinatorConcurrency, DestroyingDuringAStalledCallStopsItWithoutReleasingIt) {
    std::atomic<bool> stalled{false};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> reported{false};
    std::mutex mutex;
    std::condition_variable_any changed;
    {
        SegmentTranslationCoordinator coordinator;
        coordinator.onError.set([&](std::exception_ptr) { reported = true; });
        coordinator.setTranslator([&](const std::string&, std::stop_token stop) -> std::string {
            std::unique_lock lock(mutex);
            stalled = true;
            changed.notify_all();
            // Nothing ever releases this wait but the stop request.
            changed.wait(lock, stop, [] { return false; });
            sawStop = stop.stop_requested();
            throw CancellationError();
        });
        coordinator.enqueue({Channel::microphone, 0}, "held");
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stalled.load(); });
    }
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(reported) << "the ended call is told like any failure, before the destructor returns";
}

}  // namespace
}  // namespace velory
