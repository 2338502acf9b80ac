/*
 * Sleepers move through two containers guarded by one mutex: queue_, ordered by deadline, and
 * posted_, which holds those whose resumption is on its way. add() fills the first, finishLocked()
 * moves an entry to the second and posts a call, and that call or the destructor takes it out and
 * resumes the coroutine. The timer thread in run() only decides when a deadline has passed; it
 * never resumes anything itself.
 */
#include "velory/tasks/TaskClock.h"

#include "velory/tasks/QueuedCall.h"

#include <utility>
#include <vector>

namespace velory::app {

// Shared by the awaiter, the containers and the stop callback, so it stays valid whichever lets go
// last. After registration its fields change only under mutex_.
struct TaskClock::Sleeper {
    Clock::MonotonicTime deadline;
    std::coroutine_handle<> handle;
    std::optional<Queue::iterator> position;  // while queued
    bool reached = false;
    bool finished = false;  // taken out of the queue; its resumption is posted or done
};

// thread_ may enter run() before this constructor returns; that works because the members run()
// uses are declared, and so built, before it.
TaskClock::TaskClock(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

TaskClock::~TaskClock() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        while (!queue_.empty()) finishLocked(queue_.begin()->second, false);
        // The thread's own stop token does not reach Clock::sleepUntil, which is given the round's
        // token. Without this request the join below could last until the deadline being waited
        // for.
        if (round_) round_->request_stop();
    }
    thread_.request_stop();
    wake_.notify_all();
    thread_.join();
    // The queued resumptions die with this object; run them here so no coroutine stays
    // suspended for ever. A resumed coroutine may sleep again: closing_ ends that at once.
    for (;;) {
        std::shared_ptr<Sleeper> next;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) break;
            next = posted_.begin()->second;
            posted_.erase(posted_.begin());
        }
        next->handle.resume();
    }
}

TaskClock::SleepAwaiter TaskClock::sleepUntil(Clock::MonotonicTime deadline, const std::stop_token& stop) {
    return SleepAwaiter(*this, deadline, stop);
}

TaskClock::SleepAwaiter TaskClock::sleepFor(Clock::Duration duration, const std::stop_token& stop) {
    // The deadline is fixed here, when sleepFor is called, not when the result is awaited.
    return SleepAwaiter(*this, clock_.now() + duration, stop);
}

int TaskClock::pendingSleeps() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size() + posted_.size());
}

bool TaskClock::add(const std::shared_ptr<Sleeper>& sleeper) {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    // A zero or negative duration ends here: the coroutine goes on without suspending and the
    // awaited value is true.
    if (clock_.now() >= sleeper->deadline) {
        sleeper->reached = true;
        return false;
    }
    // With 10 at the head, a new deadline of 5 interrupts the timer thread so that it waits for 5
    // instead; 15, or another 10, changes nothing it is waiting for.
    const bool earliest = queue_.empty() || sleeper->deadline < queue_.begin()->first;
    sleeper->position = queue_.emplace(sleeper->deadline, sleeper);
    if (earliest) {
        if (round_) round_->request_stop();
        wake_.notify_all();
    }
    return true;
}

void TaskClock::stopSleeper(const std::shared_ptr<Sleeper>& sleeper) {
    std::lock_guard lock(mutex_);
    // A stop can arrive after the deadline or the destructor has already finished the sleeper; a
    // second finish would post a second resumption.
    if (!sleeper->finished) finishLocked(sleeper, false);
}

void TaskClock::finishLocked(std::shared_ptr<Sleeper> sleeper, bool reached) {
    // By value: the reference a caller passes may be the queue entry erased below.
    if (sleeper->position) {
        queue_.erase(*sleeper->position);
        sleeper->position.reset();
    }
    sleeper->finished = true;
    sleeper->reached = reached;
    // The map's shared_ptr keeps the Sleeper alive, so its address stays a unique key until the
    // entry is erased.
    posted_.emplace(sleeper.get(), sleeper);
    Sleeper* key = sleeper.get();
    postQueued(this, [this, key] {
        std::shared_ptr<Sleeper> resumed;
        {
            std::lock_guard lock(mutex_);
            auto it = posted_.find(key);
            // Whoever erases the entry resumes the handle, which keeps it to one resumption.
            if (it == posted_.end()) return;
            resumed = std::move(it->second);
            posted_.erase(it);
        }
        // Resumed without the lock: the coroutine may sleep again, and add() takes the same
        // non-recursive mutex.
        resumed->handle.resume();
    });
}

void TaskClock::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (queue_.empty()) {
            wake_.wait(lock, stop, [&] { return !queue_.empty(); });
            continue;
        }
        const Clock::MonotonicTime deadline = queue_.begin()->first;
        if (clock_.now() < deadline) {
            // An earlier sleeper or the destructor stops this round; the loop then looks again.
            std::stop_source round;
            // The copy shares its stop state with round, so a request made between the unlock and
            // sleepUntil is not lost: the token is then already stopped.
            round_ = round;
            lock.unlock();
            clock_.sleepUntil(deadline, round.get_token());
            lock.lock();
            round_.reset();
            continue;
        }
        // One reading serves the whole batch: at 12, sleepers due at 10 and 12 finish together and
        // one due at 20 stays.
        const Clock::MonotonicTime now = clock_.now();
        while (!queue_.empty() && queue_.begin()->first <= now) finishLocked(queue_.begin()->second, true);
    }
}

TaskClock::SleepAwaiter::SleepAwaiter(TaskClock& owner, Clock::MonotonicTime deadline, std::stop_token stop)
    : owner_(&owner), deadline_(deadline), stop_(std::move(stop)) {}

TaskClock::SleepAwaiter::~SleepAwaiter() = default;

bool TaskClock::SleepAwaiter::await_suspend(std::coroutine_handle<> handle) {
    sleeper_ = std::make_shared<Sleeper>();
    sleeper_->deadline = deadline_;
    sleeper_->handle = handle;
    // Checked before the deadline, so a sleep that is both stopped and due reports false.
    // Returning false resumes the coroutine at once.
    if (stop_.stop_requested()) return false;
    if (!owner_->add(sleeper_)) return false;
    // May run at once (the stop came in between): it only posts the resumption.
    onStop_ = std::make_unique<std::stop_callback<std::function<void()>>>(
        stop_, std::function<void()>([owner = owner_, sleeper = sleeper_] { owner->stopSleeper(sleeper); }));
    return true;
}

bool TaskClock::SleepAwaiter::await_resume() noexcept {
    // Destroying the callback waits for one running on another thread, and that one needs mutex_,
    // so this must not be reached with the mutex held.
    onStop_.reset();
    return sleeper_ && sleeper_->reached;
}

}  // namespace velory::app
