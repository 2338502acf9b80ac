// CallbackSlot: a callback property that one thread may set while another invokes it.
// The function is copied under the lock and called after the lock is released, so a
// callback may freely reset the slot or call back into its owner.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace velory {

template <typename Signature>
class CallbackSlot;

template <typename R, typename... Args>
class CallbackSlot<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    CallbackSlot() = default;
    CallbackSlot(const CallbackSlot&) = delete;
    CallbackSlot& operator=(const CallbackSlot&) = delete;

    void set(Function function) {
        std::lock_guard lock(mutex_);
        function_ = std::move(function);
    }
    void reset() { set(nullptr); }

    Function get() const {
        std::lock_guard lock(mutex_);
        return function_;
    }

    explicit operator bool() const { return static_cast<bool>(get()); }

    // Calls the current function, if any; returns whether one was set. For callbacks
    // that return a value, call get() and invoke the copy.
    template <typename... CallArgs>
    bool operator()(CallArgs&&... args) const {
        Function copy = get();
        if (!copy) return false;
        copy(std::forward<CallArgs>(args)...);
        return true;
    }

private:
    mutable std::mutex mutex_;
    Function function_;
};

}  // namespace velory
