// TaskClock: awaitable sleeps on the Clock port for GUI-thread coroutines. Every delay of
// the application's flows waits here, so a test that hands in a ManualClock drives them with
// advance():
//
//     if (!co_await taskClock.sleepFor(2s, stop)) co_return;   // false: cancelled
//     if (!self) co_return;                                    // QPointer checked after it
//
// A sleeping coroutine holds no thread: one timer thread of the TaskClock waits in
// Clock::sleepUntil for the earliest deadline, and the sleeper is resumed by a queued call
// on the thread that owns the TaskClock (the GUI thread), never before Clock::now() has
// reached its deadline. A stop request on the token ends the sleep early, also resumed by a
// queued call, never inside request_stop(). The awaited value says which: true when the
// deadline was reached, false when the sleep was stopped (or the TaskClock is going away).
//
// Make it on the GUI thread and await its sleeps there. Destroying it ends every pending
// sleep as stopped, resuming those coroutines on the destroying thread before it returns,
// so no coroutine frame is left suspended; a sleep started after that ends at once. The
// Clock must outlive it.
#pragma once

#include "VeloryCore/support/Clock.h"

#include <QObject>

#include <condition_variable>
#include <coroutine>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace velory::app {

class TaskClock final : public QObject {
    Q_OBJECT

    struct Sleeper;

public:
    class SleepAwaiter;

    explicit TaskClock(Clock& clock, QObject* parent = nullptr);
    ~TaskClock() override;
    TaskClock(const TaskClock&) = delete;
    TaskClock& operator=(const TaskClock&) = delete;

    Clock& clock() const { return clock_; }
    Clock::MonotonicTime now() const { return clock_.now(); }

    // The token is taken by reference and copied into the awaiter: GCC 12 destroys a
    // by-value argument made in a co_await expression twice.
    [[nodiscard]] SleepAwaiter sleepUntil(Clock::MonotonicTime deadline, const std::stop_token& stop = {});
    [[nodiscard]] SleepAwaiter sleepFor(Clock::Duration duration, const std::stop_token& stop = {});

    // Sleeps registered and not yet resumed (for tests).
    int pendingSleeps() const;

    class SleepAwaiter {
    public:
        SleepAwaiter(TaskClock& owner, Clock::MonotonicTime deadline, std::stop_token stop);
        SleepAwaiter(SleepAwaiter&&) noexcept = default;
        ~SleepAwaiter();

        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle);
        bool await_resume() noexcept;

    private:
        TaskClock* owner_;
        Clock::MonotonicTime deadline_;
        std::stop_token stop_;
        std::shared_ptr<Sleeper> sleeper_;
        std::unique_ptr<std::stop_callback<std::function<void()>>> onStop_;
    };

private:
    using Queue = std::multimap<Clock::MonotonicTime, std::shared_ptr<Sleeper>>;

    // Registers the sleeper; false when it must not suspend (already due, stopped, closing).
    bool add(const std::shared_ptr<Sleeper>& sleeper);
    void stopSleeper(const std::shared_ptr<Sleeper>& sleeper);
    // Caller holds mutex_. Takes the sleeper out and posts its resumption.
    void finishLocked(std::shared_ptr<Sleeper> sleeper, bool reached);
    void run(std::stop_token stop);

    Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    Queue queue_;
    // Sleepers whose resumption was posted but has not run yet; the destructor resumes them.
    std::map<Sleeper*, std::shared_ptr<Sleeper>> posted_;
    std::optional<std::stop_source> round_;  // wakes the timer thread out of sleepUntil
    bool closing_ = false;
    std::jthread thread_;  // last: stopped and joined first
};

}  // namespace velory::app
