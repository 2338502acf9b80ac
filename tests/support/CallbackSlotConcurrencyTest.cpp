// ctest-labels: concurrency
#include "VeloryCore/support/CallbackSlot.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/support/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velory {
namespace {

TEST(CallbackSlot, SetAndInvokeFromManyThreads) {
    CallbackSlot<void(int)> slot;
    std::atomic<long> sum{0};
    std::atomic<bool> done{false};
    std::jthread setter([&] {
        for (int i = 0; i < 2000; ++i) {
            if (i % 2) slot.set([&](int v) { sum += v; });
            else slot.reset();
        }
        done = true;
    });
    std::vector<std::jthread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            while (!done) slot(1);
        });
    callers.clear();
    setter.join();
    slot.set([&](int v) { sum += v; });
    const long before = sum;
    EXPECT_TRUE(slot(5));
    EXPECT_EQ(sum, before + 5);
}

TEST(CallbackSlot, CallbackMayResetItsOwnSlot) {
    CallbackSlot<void()> slot;
    int calls = 0;
    slot.set([&] {
        ++calls;
        slot.reset();
    });
    EXPECT_TRUE(slot());
    EXPECT_FALSE(slot());
    EXPECT_EQ(calls, 1);
}

TEST(Signal, ListenersRunInOrderAndMayDisconnectDuringEmit) {
    Signal<int> signal;
    std::vector<int> order;
    Signal<int>::ConnectionId second = 0;
    signal.connect([&](int v) {
        order.push_back(v);
        signal.disconnect(second);
    });
    second = signal.connect([&](int v) { order.push_back(v * 10); });
    signal.connect([&](int v) { order.push_back(v * 100); });
    signal.emit(1);
    signal.emit(2);
    EXPECT_EQ(order, (std::vector<int>{1, 100, 2, 200}));
}

TEST(Signal, ConcurrentEmitConnectDisconnect) {
    Signal<int> signal;
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    std::jthread emitter([&] {
        while (!stop) signal.emit(1);
    });
    for (int i = 0; i < 500; ++i) {
        auto id = signal.connect([&](int v) { received += v; });
        signal.disconnect(id);
    }
    stop = true;
    emitter.join();
    EXPECT_EQ(signal.listenerCount(), 0u);
}

TEST(ManualClock, SleeperWakesWhenAdvancedPastDeadline) {
    ManualClock clock;
    const auto start = clock.now();
    std::atomic<bool> woke{false};
    std::jthread sleeper([&] {
        EXPECT_TRUE(clock.sleepFor(std::chrono::seconds(2)));
        woke = true;
    });
    clock.waitForSleepers(1);
    clock.advance(std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    clock.advance(std::chrono::seconds(1));
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.now() - start, std::chrono::seconds(2));
}

TEST(Clock, StopRequestEndsSleepEarly) {
    for (Clock* clock : {static_cast<Clock*>(&Clock::system()), static_cast<Clock*>(new ManualClock)}) {
        std::stop_source source;
        std::jthread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            source.request_stop();
        });
        EXPECT_FALSE(clock->sleepFor(std::chrono::hours(1), source.get_token()));
        if (clock != &Clock::system()) delete clock;
    }
}

}  // namespace
}  // namespace velory
