#include "VeloryCore/sessions/SessionLifecycle.h"

#include "VeloryCore/support/Log.h"

namespace velory {

SessionManagerError SessionManagerError::alreadyStarted() {
    return SessionManagerError(Kind::alreadyStarted,
                               "This session manager has already been started; make a new one for the next session.");
}

HandlerGate::Pass::~Pass() {
    if (gate_) gate_->leave();
}

HandlerGate::Pass HandlerGate::enter() {
    std::lock_guard lock(mutex_);
    if (!open_) return Pass{};
    inside_.insert(std::this_thread::get_id());
    return Pass{this};
}

void HandlerGate::leave() {
    std::lock_guard lock(mutex_);
    inside_.erase(inside_.find(std::this_thread::get_id()));
    left_.notify_all();
}

void HandlerGate::close() {
    std::unique_lock lock(mutex_);
    open_ = false;
    const auto self = std::this_thread::get_id();
    left_.wait(lock, [&] { return inside_.size() == inside_.count(self); });
}

bool HandlerGate::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

SessionLifecycle::SessionLifecycle(Clock& clock, Deliver deliver) : clock_(clock), deliver_(std::move(deliver)) {}

SessionLifecycle::~SessionLifecycle() {
    joinTickers();
}

SessionStateData SessionLifecycle::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void SessionLifecycle::setState(SessionStateData state) {
    {
        std::lock_guard lock(mutex_);
        setStateLocked(std::move(state));
    }
    deliverPending();
}

void SessionLifecycle::setStateLocked(SessionStateData state) {
    state_ = state;
    pending_.push_back(std::move(state));
}

void SessionLifecycle::deliverPending() {
    std::unique_lock lock(mutex_);
    if (delivering_) return;
    delivering_ = true;
    deliveringThread_ = std::this_thread::get_id();
    while (!pending_.empty()) {
        SessionStateData next = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        try {
            deliver_(next);
        } catch (...) {
            lock.lock();
            delivering_ = false;
            changed_.notify_all();
            throw;
        }
        lock.lock();
    }
    delivering_ = false;
    deliveringThread_ = {};
    changed_.notify_all();
}

void SessionLifecycle::waitForDeliveries() {
    std::unique_lock lock(mutex_);
    if (delivering_ && deliveringThread_ == std::this_thread::get_id()) return;
    changed_.wait(lock, [&] { return pending_.empty() && !delivering_; });
}

bool SessionLifecycle::claimStartLocked() {
    if (startClaimed_ || stopBegun_) return false;
    startClaimed_ = true;
    sessionID = Uuid::random();
    sessionStartTime = clock_.wallNow();
    return true;
}

bool SessionLifecycle::beginStop() {
    std::unique_lock lock(mutex_);
    if (!stopBegun_) {
        stopBegun_ = true;
        return true;
    }
    changed_.wait(lock, [&] { return stopFinished_; });
    return false;
}

void SessionLifecycle::finishStop() {
    std::lock_guard lock(mutex_);
    stopFinished_ = true;
    changed_.notify_all();
}

bool SessionLifecycle::isRecording() const {
    std::lock_guard lock(mutex_);
    return state_.kind == Kind::recording && !stopBegun_;
}

double SessionLifecycle::elapsedLocked() const {
    if (!sessionStartTime) return 0;
    return std::chrono::duration<double>(clock_.wallNow() - *sessionStartTime).count();
}

void SessionLifecycle::warnIfUnfinished(std::string_view category, std::string_view what) const {
    std::lock_guard lock(mutex_);
    // A start that failed has cleaned up after itself already.
    if (!startClaimed_ || stopFinished_ || state_.kind == Kind::error) return;
    log::logger(category)->warn("{} session {} released before it was stopped; its recording is discarded", what,
                                sessionID ? sessionID->uuidString() : std::string("(none)"));
}

std::string SessionLifecycle::describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

bool SessionLifecycle::enterTransition(std::unique_lock<std::mutex>& operation, Kind from) {
    const auto allowed = [&] {
        std::lock_guard lock(mutex_);
        return state_.kind == from && !stopBegun_;
    };
    // Checked before taking the operation lock too, so a pause during a stop's long drain
    // returns at once instead of waiting for it.
    if (!allowed()) return false;
    operation.lock();
    return allowed();
}

void SessionLifecycle::finishTransition(std::unique_lock<std::mutex>& operation, Kind from) {
    {
        std::lock_guard lock(mutex_);
        if (from == Kind::recording) retireTickerLocked();
        if (stopBegun_) return;
        if (from == Kind::recording) {
            setStateLocked(SessionStateData{Kind::paused, 0, {}});
        } else {
            setStateLocked(SessionStateData{Kind::recording, from == Kind::preparing ? 0 : elapsedLocked(), {}});
            startTickerLocked();
        }
    }
    operation.unlock();
    publish();
}

void SessionLifecycle::startTickerLocked() {
    retireTickerLocked();
    // Tickers that have ended are joined here, so pausing and resuming does not pile them up.
    std::erase_if(retired_, [](Ticker& ticker) {
        if (!ticker.done->load()) return false;
        ticker.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    ticker_.emplace(Ticker{std::jthread([this, done](std::stop_token stop) {
                               tick(stop);
                               done->store(true);
                           }),
                           done});
}

void SessionLifecycle::retireTickerLocked() {
    if (!ticker_) return;
    ticker_->thread.request_stop();
    retired_.push_back(std::move(*ticker_));
    ticker_.reset();
}

void SessionLifecycle::joinTickers() {
    std::vector<Ticker> tickers;
    {
        std::lock_guard lock(mutex_);
        retireTickerLocked();
        tickers.swap(retired_);
    }
    const auto self = std::this_thread::get_id();
    for (Ticker& ticker : tickers) {
        if (ticker.thread.get_id() == self) {
            // Called from a delivery the ticker makes: it ends by itself, joined later.
            std::lock_guard lock(mutex_);
            retired_.push_back(std::move(ticker));
            continue;
        }
        ticker.thread.request_stop();
        if (ticker.thread.joinable()) ticker.thread.join();
    }
}

void SessionLifecycle::tick(std::stop_token stop) {
    for (;;) {
        if (!clock_.sleepFor(kTickInterval, stop)) return;
        {
            std::lock_guard lock(mutex_);
            // Checked under the lock that every state change takes, so no tick computed
            // before a pause or stop is set after it.
            if (stop.stop_requested() || state_.kind != Kind::recording) return;
            setStateLocked(SessionStateData{Kind::recording, elapsedLocked(), {}});
        }
        deliverPending();
    }
}

}  // namespace velory
