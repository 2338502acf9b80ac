// Signal: the notification list of an observable core object. Listeners are called in
// connection order on the thread that emits, outside the signal's lock; a listener may
// disconnect itself (or others) while it runs. The app wraps these for Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velory {

template <typename... Args>
class Signal {
public:
    using Listener = std::function<void(Args...)>;
    using ConnectionId = std::uint64_t;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    ConnectionId connect(Listener listener) {
        std::lock_guard lock(mutex_);
        const ConnectionId id = ++lastId_;
        listeners_.push_back({id, std::make_shared<Listener>(std::move(listener))});
        return id;
    }

    void disconnect(ConnectionId id) {
        std::lock_guard lock(mutex_);
        std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
    }

    void emit(const Args&... args) const {
        std::vector<Entry> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = listeners_;
        }
        for (const Entry& entry : snapshot) {
            if (stillConnected(entry.id)) (*entry.listener)(args...);
        }
    }

    std::size_t listenerCount() const {
        std::lock_guard lock(mutex_);
        return listeners_.size();
    }

private:
    struct Entry {
        ConnectionId id;
        std::shared_ptr<Listener> listener;
    };

    bool stillConnected(ConnectionId id) const {
        std::lock_guard lock(mutex_);
        for (const Entry& e : listeners_)
            if (e.id == id) return true;
        return false;
    }

    mutable std::mutex mutex_;
    std::vector<Entry> listeners_;
    ConnectionId lastId_ = 0;
};

}  // namespace velory
