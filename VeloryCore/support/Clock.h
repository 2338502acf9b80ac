// Clock: the one source of time for the core. Monotonic time drives timers, timeouts and
// delays; wall time stamps records. Code that waits takes a Clock& so tests can drive
// time with ManualClock instead of sleeping. All members may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace velory {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using MonotonicTime = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    virtual MonotonicTime now() const = 0;
    virtual WallTime wallNow() const = 0;

    // Blocks until `deadline` or until `stop` is requested, whichever comes first.
    // Returns true when the deadline was reached, false when woken by the stop request.
    virtual bool sleepUntil(MonotonicTime deadline, std::stop_token stop = {}) = 0;

    bool sleepFor(Duration duration, std::stop_token stop = {}) {
        return sleepUntil(now() + duration, std::move(stop));
    }

    // The process's real clock (stateless, shared).
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    MonotonicTime now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    bool sleepUntil(MonotonicTime deadline, std::stop_token stop = {}) override;
};

// A clock that moves only when told to. Sleepers wake when advance() or set() carries the
// monotonic time past their deadline. With advanceOnSleep, every sleep moves the clock to
// its deadline at once, which makes polling loops deterministic and instant.
class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime wallStart = WallTime{std::chrono::seconds{1'700'000'000}});

    MonotonicTime now() const override;
    WallTime wallNow() const override;
    bool sleepUntil(MonotonicTime deadline, std::stop_token stop = {}) override;

    void advance(Duration by);
    void setAdvanceOnSleep(bool enabled);
    // How many sleeps have started; lets a test wait until a worker is parked.
    int sleepCount() const;
    // Blocks until at least `count` sleeps have started (for driving worker threads).
    void waitForSleepers(int count) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    Duration elapsed_{0};
    WallTime wallStart_;
    bool advanceOnSleep_ = false;
    int sleepCount_ = 0;
};

}  // namespace velory
