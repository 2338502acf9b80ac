// SerialWorker: one thread that runs posted work in posting order, one item at a time.
// The owner keeps it as a member; stop() (also run by the destructor) finishes the item
// that is running, drops what is still queued and joins. post() may be called from any
// thread, also from inside a running item; after stop() it does nothing.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace velory {

class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> work);
    // Blocks until everything posted before the call has run. Not from inside an item.
    void drain();
    void stop();

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    bool stopped_ = false;
    std::jthread thread_;
};

}  // namespace velory
