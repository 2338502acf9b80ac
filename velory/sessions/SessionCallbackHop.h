// SessionCallbackHop: how a session window receives its session manager's callbacks. The
// manager calls them on its own threads; each becomes one queued call to the window's
// controller on the GUI thread, run in the order the manager made them, and only while that
// manager is still the controller's current one, so late callbacks of a replaced or
// released manager change nothing.
//
// The hop owns a small shared target that the wrapped callbacks hold; close() (called by the
// controller's destructor) clears it under its lock, after which a callback that is still
// running on a manager thread posts nothing. Qt drops calls already queued to a destroyed
// context. Wrapped callbacks may run on any thread; everything else on the GUI thread.
#pragma once

#include "velory/tasks/QueuedCall.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

namespace velory::app {

template <typename Manager>
class SessionCallbackHop {
public:
    // `current` tells, on the GUI thread, which manager the controller runs now.
    SessionCallbackHop(QObject& context, std::function<const Manager*()> current)
        : target_(std::make_shared<Target>(&context)), current_(std::move(current)) {}
    ~SessionCallbackHop() { close(); }
    SessionCallbackHop(const SessionCallbackHop&) = delete;
    SessionCallbackHop& operator=(const SessionCallbackHop&) = delete;

    void close() {
        std::lock_guard lock(target_->mutex);
        target_->context = nullptr;
    }

    // A callback for `manager` that applies `apply(args...)` on the GUI thread. The arguments
    // are copied into the queued call.
    template <typename... Args, typename Apply>
    std::function<void(Args...)> wrap(const std::shared_ptr<Manager>& manager, Apply apply) const {
        return [target = target_, current = current_, weak = std::weak_ptr<Manager>(manager),
                apply = std::move(apply)](Args... args) {
            std::lock_guard lock(target->mutex);
            if (!target->context) return;
            postQueued(target->context, [current, weak, apply, values = std::make_tuple(std::decay_t<Args>(args)...)] {
                const std::shared_ptr<Manager> manager = weak.lock();
                if (!manager || current() != manager.get()) return;
                std::apply(apply, values);
            });
        };
    }

private:
    struct Target {
        explicit Target(QObject* c) : context(c) {}
        std::mutex mutex;
        QObject* context;
    };
    std::shared_ptr<Target> target_;
    std::function<const Manager*()> current_;
};

}  // namespace velory::app
