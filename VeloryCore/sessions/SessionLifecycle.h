// SessionLifecycle: what the meeting and the monologue session manager share of running one
// session: the manager's lock with the state and the session's identity it guards, the
// one-session rule, the stop that wins over a pause or resume and that a second caller
// joins, the ordered delivery of state changes, and the elapsed-time ticker.
//
// Ownership: a member of its manager; the delivery function it is given calls the
// manager's onStateChanged.
//
// Threads: every member may be called from any thread. mutex() is the manager's lock;
// the fields below marked "guarded" are read and written only with it held, and it is
// never held while calling out. State changes are queued under the lock and handed to the
// delivery function outside it, one at a time and in the order they were set, by whichever
// thread finds no delivery running; a state set from inside a delivery (a callback that
// pauses, say) is delivered after the current one returns. The ticker is a thread of its
// own that wakes every second on the Clock; it never waits for anything but the lock.
#pragma once

#include "VeloryCore/sessions/SessionState.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/support/Uuid.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velory {

// The failure of a call the session managers refuse.
class SessionManagerError : public std::runtime_error {
public:
    enum class Kind : std::uint8_t { alreadyStarted };

    // "This session manager has already been started; make a new one for the next session."
    static SessionManagerError alreadyStarted();
    Kind kind() const { return kind_; }

private:
    SessionManagerError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind_;
};

// HandlerGate: lets calls through while open; close() refuses new ones and waits until the
// calls of other threads that are inside have left (a call of the closing thread itself is
// not waited for). The session managers keep one in front of themselves, so a part's
// handler never reaches a manager being destroyed, and one in front of their owner's
// callbacks, so nothing is called once stop() has returned.
class HandlerGate {
public:
    class Pass {
    public:
        Pass() = default;
        explicit Pass(HandlerGate* gate) : gate_(gate) {}
        Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Pass& operator=(Pass&&) = delete;
        ~Pass();
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        HandlerGate* gate_ = nullptr;
    };

    Pass enter();
    void close();
    bool isOpen() const;

    // Runs `call` when the gate lets it through.
    template <typename Call>
    void run(Call&& call) {
        if (Pass pass = enter()) call();
    }

private:
    void leave();

    mutable std::mutex mutex_;
    std::condition_variable left_;
    bool open_ = true;
    std::multiset<std::thread::id> inside_;
};

class SessionLifecycle {
public:
    using Kind = SessionStateData::Kind;
    using Deliver = std::function<void(const SessionStateData&)>;

    static constexpr Clock::Duration kTickInterval = std::chrono::seconds(1);

    SessionLifecycle(Clock& clock, Deliver deliver);
    // Stops and joins every ticker.
    ~SessionLifecycle();
    SessionLifecycle(const SessionLifecycle&) = delete;
    SessionLifecycle& operator=(const SessionLifecycle&) = delete;

    std::mutex& mutex() const { return mutex_; }
    Clock& clock() const { return clock_; }

    SessionStateData state() const;
    const SessionStateData& stateLocked() const { return state_; }
    // Sets the state and delivers what is pending.
    void setState(SessionStateData state);
    // With the lock held: sets the state; the caller calls deliverPending() after unlocking.
    void setStateLocked(SessionStateData state);
    // Delivers the queued states, unless another thread is delivering them already.
    void deliverPending();
    // Waits until every state set so far has been delivered (returns at once when called
    // from inside a delivery).
    void waitForDeliveries();
    // Both: an operation returns only once the states it set have reached the listener,
    // also when another thread (the ticker) was delivering at the time. Never called with
    // a lock held that a listener's call back into the manager could need.
    void publish() {
        deliverPending();
        waitForDeliveries();
    }

    // start(): under the lock, claims the one session; false when a start was accepted
    // before or a stop has begun. On success the session's identity is made.
    bool claimStartLocked();
    // stop(): true for the first caller, who must call finishStop(); a later caller waits
    // until that stop has finished and gets false.
    bool beginStop();
    void finishStop();
    // Under the lock: a stop has begun (a pause or resume then does nothing).
    bool stopBegunLocked() const { return stopBegun_; }
    bool startClaimedLocked() const { return startClaimed_; }
    bool stopFinishedLocked() const { return stopFinished_; }
    // Takes the lock: the state is `recording` and no stop has begun.
    bool isRecording() const;

    // Under the lock: seconds from the session's start to now (wall time), 0 without one.
    double elapsedLocked() const;

    // The frames of the managers' operations. `operationMutex` is the manager's lock over
    // its capture; the manager's steps run with it held and never with the lifecycle's lock.
    //
    // start(): claims the one session (else throws alreadyStarted, touching nothing), runs
    // `onClaimed` under the lock, sets `preparing` and runs `steps`. When they throw, runs
    // `cleanup`, sets `error` with the failure's description and rethrows; otherwise sets
    // `recording` from 0 and starts the ticker, unless a stop began meanwhile (it then waits
    // for this start and ends the session).
    template <typename Claimed, typename Steps, typename Cleanup>
    void runStart(std::mutex& operationMutex, Claimed&& onClaimed, Steps&& steps, Cleanup&& cleanup) {
        {
            std::lock_guard lock(mutex_);
            if (!claimStartLocked()) throw SessionManagerError::alreadyStarted();
            onClaimed();
        }
        std::unique_lock operation(operationMutex);
        setState(SessionStateData{Kind::preparing, 0, {}});
        try {
            steps();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            cleanup();
            {
                std::lock_guard lock(mutex_);
                retireTickerLocked();
                setStateLocked(SessionStateData{Kind::error, 0, describe(error)});
            }
            operation.unlock();
            publish();
            throw;
        }
        finishTransition(operation, Kind::preparing);
    }
    // pause(): in `recording` with no stop begun, runs `closeCapture` and sets `paused`. A
    // stop that began while capture closed keeps its `stopping`.
    template <typename Step>
    void runPause(std::mutex& operationMutex, Step&& closeCapture) {
        std::unique_lock operation(operationMutex, std::defer_lock);
        if (!enterTransition(operation, Kind::recording)) return;
        closeCapture();
        finishTransition(operation, Kind::recording);
    }
    // resume(): in `paused` with no stop begun, runs `openCapture` (its failure leaves the
    // state `paused`) and sets `recording` with the time since the start. A stop that began
    // meanwhile waits for the capture lock and closes what was opened.
    template <typename Step>
    void runResume(std::mutex& operationMutex, Step&& openCapture) {
        std::unique_lock operation(operationMutex, std::defer_lock);
        if (!enterTransition(operation, Kind::paused)) return;
        openCapture();
        finishTransition(operation, Kind::paused);
    }
    // stop(): the first caller sets `stopping`, stops the ticker and runs `run`; a later
    // caller waits for it and gets the same result, kept in `stored` (guarded).
    template <typename Result, typename Run>
    Result runStop(std::optional<Result>& stored, Run&& run) {
        if (!beginStop()) {
            std::lock_guard lock(mutex_);
            return *stored;
        }
        {
            std::lock_guard lock(mutex_);
            setStateLocked(SessionStateData{Kind::stopping, 0, {}});
            retireTickerLocked();
        }
        deliverPending();
        Result result = run();
        {
            std::lock_guard lock(mutex_);
            stored = result;
        }
        finishStop();
        return result;
    }

    // For a destructor: a warning in the log `category` naming the session, when one was
    // started and neither stopped nor failed to start.
    void warnIfUnfinished(std::string_view category, std::string_view what) const;

    // what() of a failure, for the `error` state and the logs.
    static std::string describe(const std::exception_ptr& error);

    // Under the lock: starts a new ticker (the previous one must have been retired).
    void startTickerLocked();
    // Under the lock: asks the current ticker to end; it is joined by joinTickers().
    void retireTickerLocked();
    // Without the lock: retires the current ticker and joins them all (not the calling
    // thread's own).
    void joinTickers();

    // Guarded: the running session's identity, set by claimStartLocked(), cleared by stop.
    std::optional<Uuid> sessionID;
    std::optional<Clock::WallTime> sessionStartTime;

private:
    // Takes `operation` when the state is `from` and no stop has begun, before and after.
    bool enterTransition(std::unique_lock<std::mutex>& operation, Kind from);
    // Sets the state that follows `from` (preparing or paused: recording with the ticker;
    // recording: paused), unless a stop has begun; releases `operation` and publishes.
    void finishTransition(std::unique_lock<std::mutex>& operation, Kind from);

    struct Ticker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void tick(std::stop_token stop);

    Clock& clock_;
    const Deliver deliver_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    SessionStateData state_;
    bool startClaimed_ = false;
    bool stopBegun_ = false;
    bool stopFinished_ = false;

    std::deque<SessionStateData> pending_;
    bool delivering_ = false;
    std::thread::id deliveringThread_;

    std::optional<Ticker> ticker_;
    std::vector<Ticker> retired_;
};

}  // namespace velory
