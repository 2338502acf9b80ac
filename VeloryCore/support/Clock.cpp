#include "VeloryCore/support/Clock.h"

namespace velory {

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

bool SystemClock::sleepUntil(MonotonicTime deadline, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // wait_until with a stop token returns early, and true only if the predicate holds;
    // the predicate is "stop requested", so true means woken by the stop request.
    return !cv.wait_until(lock, stop, deadline, [] { return false; }) && !stop.stop_requested();
}

ManualClock::ManualClock(WallTime wallStart) : wallStart_(wallStart) {}

Clock::MonotonicTime ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return MonotonicTime{elapsed_};
}

Clock::WallTime ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(elapsed_);
}

bool ManualClock::sleepUntil(MonotonicTime deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++sleepCount_;
    changed_.notify_all();
    if (advanceOnSleep_) {
        if (stop.stop_requested()) return false;
        if (MonotonicTime{elapsed_} < deadline) elapsed_ = deadline.time_since_epoch();
        changed_.notify_all();
        return true;
    }
    bool reached = changed_.wait(lock, stop, [&] { return MonotonicTime{elapsed_} >= deadline; });
    return reached;
}

void ManualClock::advance(Duration by) {
    {
        std::lock_guard lock(mutex_);
        elapsed_ += by;
    }
    changed_.notify_all();
}

void ManualClock::setAdvanceOnSleep(bool enabled) {
    std::lock_guard lock(mutex_);
    advanceOnSleep_ = enabled;
}

int ManualClock::sleepCount() const {
    std::lock_guard lock(mutex_);
    return sleepCount_;
}

void ManualClock::waitForSleepers(int count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleepCount_ >= count; });
}

}  // namespace velory
