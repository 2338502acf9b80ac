// The segment translation coordinator: order, the generation rule, the failure rule and the
// table, driven through translators whose calls the test completes by hand.
#include "VeloryCore/sessions/SegmentTranslationCoordinator.h"

#include "VeloryCore/support/Cancellation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velory {
namespace {

using Channel = DualAudioCapture::Channel;

SegmentTranslationKey mic(std::int64_t index) { return {Channel::microphone, index}; }
SegmentTranslationKey remote(std::int64_t index) { return {Channel::systemAudio, index}; }

std::string describe(const SegmentTranslationKey& key) {
    return (key.channel == Channel::microphone ? "mic" : "sys") + std::to_string(key.index);
}

// Translators named "A", "B"...: an automatic one answers "<name>:<text>" at once; a manual
// one waits until the test completes its call (or the call's stop is requested). Every call
// is recorded with its thread, and what the coordinator told is kept in order.
class Fixture {
public:
    struct Call {
        std::string translator;
        std::string text;
        std::thread::id thread;
        bool done = false;
        std::optional<std::string> result;  // none: fail
    };

    Fixture() {
        coordinator.onTranslated.set([this](const SegmentTranslationKey& key, const std::string& text) {
            std::lock_guard lock(mutex_);
            told_.push_back(describe(key) + "=" + text);
            changed_.notify_all();
        });
        coordinator.onError.set([this](std::exception_ptr error) {
            std::string what;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            }
            std::lock_guard lock(mutex_);
            told_.push_back("error:" + what);
            changed_.notify_all();
        });
    }

    SegmentTranslationCoordinator::Translator automatic(std::string name) {
        return [this, name](const std::string& text, std::stop_token) {
            std::lock_guard lock(mutex_);
            track(name, text, true);
            return name + ":" + text;
        };
    }

    SegmentTranslationCoordinator::Translator manual(std::string name) {
        return [this, name](const std::string& text, std::stop_token stop) {
            std::unique_lock lock(mutex_);
            const std::size_t index = track(name, text, false);
            if (!changed_.wait(lock, stop, [&] { return calls_[index].done; })) throw CancellationError();
            --inCall_;
            if (!calls_[index].result) throw std::runtime_error("failed " + text);
            return *calls_[index].result;
        };
    }

    // Blocks until call `index` (0, 1, ...) has started.
    void waitForCall(std::size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return calls_.size() > index; });
    }
    void complete(std::size_t index, std::optional<std::string> result) {
        std::lock_guard lock(mutex_);
        calls_.at(index).done = true;
        calls_.at(index).result = std::move(result);
        changed_.notify_all();
    }
    // Blocks until the coordinator has told `count` things.
    std::vector<std::string> waitForTold(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return told_.size() >= count; });
        return told_;
    }
    std::vector<std::string> told() {
        std::lock_guard lock(mutex_);
        return told_;
    }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int mostCallsAtOnce() {
        std::lock_guard lock(mutex_);
        return mostInCall_;
    }
    std::map<std::string, std::string> table() const {
        std::map<std::string, std::string> out;
        for (const auto& [key, text] : *coordinator.translations()) out[describe(key)] = text;
        return out;
    }

    SegmentTranslationCoordinator coordinator;  // destroyed first: joins the drain

private:
    std::size_t track(const std::string& name, const std::string& text, bool done) {
        calls_.push_back(Call{name, text, std::this_thread::get_id(), done, std::nullopt});
        mostInCall_ = std::max(mostInCall_, ++inCall_);
        if (done) --inCall_;
        changed_.notify_all();
        return calls_.size() - 1;
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<Call> calls_;
    std::vector<std::string> told_;
    int inCall_ = 0;
    int mostInCall_ = 0;
};

using Told = std::vector<std::string>;
using Table = std::map<std::string, std::string>;

TEST(SegmentTranslationCoordinator, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> run;
    };
    const std::vector<Case> cases{
        {"aSegmentWaitsForATranslator",
         [](Fixture& f) {
             f.coordinator.enqueue(mic(0), "hello");
             EXPECT_EQ(f.coordinator.pendingCount(), 1u);
             EXPECT_FALSE(f.coordinator.hasTranslator());
             f.coordinator.setTranslator(f.automatic("A"));
             EXPECT_EQ(f.waitForTold(1), (Told{"mic0=A:hello"}));
             EXPECT_EQ(f.table(), (Table{{"mic0", "A:hello"}}));
             EXPECT_EQ(f.coordinator.pendingCount(), 0u);
         }},
        {"whiteSpaceAndLineBreaksAreIgnored",
         [](Fixture& f) {
             f.coordinator.setTranslator(f.automatic("A"));
             f.coordinator.enqueue(mic(0), " \n\t\r\u3000\u2028 ");
             f.coordinator.enqueue(mic(1), "");
             EXPECT_EQ(f.coordinator.pendingCount(), 0u);
             f.coordinator.enqueue(mic(2), "  real \n");
             EXPECT_EQ(f.waitForTold(1), (Told{"mic2=A:real"}));
             ASSERT_EQ(f.calls().size(), 1u) << "the blank texts never reached the translator";
             EXPECT_EQ(f.calls()[0].text, "real") << "handed over trimmed";
         }},
        {"orderIsKeptOneCallAtATime",
         [](Fixture& f) {
             f.coordinator.setTranslator(f.manual("A"));
             f.coordinator.enqueue(mic(0), "one");
             f.coordinator.enqueue(remote(0), "two");
             f.coordinator.enqueue(mic(1), "three");
             for (std::size_t i = 0; i < 3; ++i) {
                 f.waitForCall(i);
                 EXPECT_EQ(f.calls().size(), i + 1) << "the next call waits for this one";
                 f.complete(i, "T" + std::to_string(i));
             }
             EXPECT_EQ(f.waitForTold(3), (Told{"mic0=T0", "sys0=T1", "mic1=T2"}));
             EXPECT_EQ(f.mostCallsAtOnce(), 1);
             std::vector<std::string> texts;
             for (const auto& call : f.calls()) texts.push_back(call.text);
             EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
         }},
        {"aKeyHandedInTwiceIsTranslatedTwiceAndTheLaterResultKept",
         [](Fixture& f) {
             f.coordinator.setTranslator(f.automatic("A"));
             f.coordinator.enqueue(mic(4), "first");
             f.coordinator.enqueue(mic(4), "second");
             EXPECT_EQ(f.waitForTold(2), (Told{"mic4=A:first", "mic4=A:second"}));
             EXPECT_EQ(f.table(), (Table{{"mic4", "A:second"}}));
         }},
        {"resetWithACallInFlightThatThenSucceeds",
         [](Fixture& f) {
             f.coordinator.setTranslator(f.manual("A"));
             f.coordinator.enqueue(mic(0), "old");
             f.coordinator.enqueue(mic(1), "dropped");
             f.waitForCall(0);
             f.coordinator.reset();
             EXPECT_TRUE(f.coordinator.translations()->empty());
             EXPECT_EQ(f.coordinator.pendingCount(), 0u);
             EXPECT_FALSE(f.coordinator.hasTranslator());
             f.complete(0, "stale");
             // A later segment of the new generation shows the stale result was passed over.
             f.coordinator.setTranslator(f.automatic("B"));
             f.coordinator.enqueue(mic(2), "new");
             EXPECT_EQ(f.waitForTold(1), (Told{"mic2=B:new"}));
             EXPECT_EQ(f.table(), (Table{{"mic2", "B:new"}}));
             EXPECT_EQ(f.calls().size(), 2u) << "the dropped segment was never translated";
         }},
        {"resetWithACallInFlightThatThenFails",
         [](Fixture& f) {
             f.coordinator.setTranslator(f.manual("A"));
             f.coordinator.enqueue(mic(0), "old");
             f.waitForCall(0);
             f.coordinator.reset();
             f.complete(0, std::nullopt);
             f.coordinator.setTranslator(f.automatic("B"));
             f.coordinator.enqueue(mic(1), "new");
             EXPECT_EQ(f.waitForTold(1), (Told{"mic1=B:new"})) << "the stale failure is not reported";
             EXPECT_TRUE(f.coordinator.hasTranslator()) << "nor does it remove the new translator";
         }},
        {"afterAResetTheSameDrainServesTheNewTranslatorsSegments",
         [](Fixture& f) {
             f.coordinator.setTranslator(f.manual("A"));
             f.coordinator.enqueue(mic(0), "old");
             f.waitForCall(0);
             f.coordinator.reset();
             f.coordinator.setTranslator(f.automatic("B"));
             f.coordinator.enqueue(mic(1), "x");
             f.coordinator.enqueue(mic(2), "y");
             EXPECT_EQ(f.calls().size(), 1u) << "no second drain starts while the first is in its call";
             f.complete(0, "stale");
             EXPECT_EQ(f.waitForTold(2), (Told{"mic1=B:x", "mic2=B:y"}));
             const auto calls = f.calls();
             ASSERT_EQ(calls.size(), 3u);
             EXPECT_EQ(calls[1].thread, calls[0].thread);
             EXPECT_EQ(calls[2].thread, calls[0].thread);
             EXPECT_EQ(f.table(), (Table{{"mic1", "B:x"}, {"mic2", "B:y"}}));
         }},
        {"aFailureKeepsItsSegmentAtTheHeadAndRemovesTheTranslator",
         [](Fixture& f) {
             f.coordinator.setTranslator(f.manual("A"));
             f.coordinator.enqueue(mic(0), "one");
             f.coordinator.enqueue(mic(1), "two");
             f.waitForCall(0);
             f.coordinator.enqueue(mic(2), "three");
             f.complete(0, std::nullopt);
             EXPECT_EQ(f.waitForTold(1), (Told{"error:failed one"}));
             EXPECT_FALSE(f.coordinator.hasTranslator());
             EXPECT_EQ(f.coordinator.pendingCount(), 3u);
             EXPECT_EQ(f.calls().size(), 1u) << "not retried by the coordinator";
             f.coordinator.setTranslator(f.automatic("B"));
             EXPECT_EQ(f.waitForTold(4), (Told{"error:failed one", "mic0=B:one", "mic1=B:two", "mic2=B:three"}));
         }},
        {"removingTheTranslatorWhileDrainingLetsTheRunningCallFinish",
         [](Fixture& f) {
             f.coordinator.setTranslator(f.manual("A"));
             f.coordinator.enqueue(mic(0), "one");
             f.coordinator.enqueue(mic(1), "two");
             f.coordinator.enqueue(mic(2), "three");
             f.waitForCall(0);
             f.coordinator.setTranslator(nullptr);
             f.complete(0, "A:one");
             EXPECT_EQ(f.waitForTold(1), (Told{"mic0=A:one"})) << "stored although removed meanwhile";
             EXPECT_EQ(f.coordinator.pendingCount(), 2u);
             f.coordinator.setTranslator(f.automatic("B"));
             EXPECT_EQ(f.waitForTold(3), (Told{"mic0=A:one", "mic1=B:two", "mic2=B:three"}));
             EXPECT_EQ(f.calls().size(), 3u) << "the removed translator was not called again";
         }},
        {"theStoredTextIsExactlyWhatTheTranslatorReturned",
         [](Fixture& f) {
             f.coordinator.setTranslator(f.manual("A"));
             f.coordinator.enqueue(mic(0), "x");
             f.waitForCall(0);
             f.complete(0, "  spaced out \n");
             EXPECT_EQ(f.waitForTold(1), (Told{"mic0=  spaced out \n"}));
             EXPECT_EQ(f.table(), (Table{{"mic0", "  spaced out \n"}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        c.run(fixture);
    }
}

TEST(SegmentTranslationCoordinator, ASnapshotStaysAsTakenWhileTheTableMovesOn) {
    Fixture f;
    f.coordinator.setTranslator(f.automatic("A"));
    f.coordinator.enqueue(mic(0), "one");
    f.waitForTold(1);
    const SegmentTranslationCoordinator::Translations before = f.coordinator.translations();
    EXPECT_EQ(before, f.coordinator.translations()) << "unchanged table: the same storage";
    f.coordinator.enqueue(mic(1), "two");
    f.waitForTold(2);
    EXPECT_EQ(before->size(), 1u);
    EXPECT_EQ(f.coordinator.translations()->size(), 2u);
    f.coordinator.reset();
    EXPECT_EQ(before->size(), 1u);
}

TEST(SegmentTranslationCoordinator, KeysDifferByChannelAndIndex) {
    std::unordered_map<SegmentTranslationKey, int> keys{{mic(1), 1}, {remote(1), 2}, {mic(2), 3}};
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys.at(remote(1)), 2);
    EXPECT_EQ(mic(1), mic(1));
    EXPECT_NE(mic(1), remote(1));
    EXPECT_NE(mic(1), mic(2));
}

}  // namespace
}  // namespace velory
