#include "VeloryCore/support/SerialWorker.h"

namespace velory {

SerialWorker::SerialWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}

SerialWorker::~SerialWorker() { stop(); }

void SerialWorker::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        queue_.push_back(std::move(work));
    }
    changed_.notify_all();
}

void SerialWorker::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || (queue_.empty() && !busy_); });
}

void SerialWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        queue_.clear();
    }
    thread_.request_stop();
    changed_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void SerialWorker::run(std::stop_token stop) {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, stop, [this] { return !queue_.empty(); });
            if (stop.stop_requested() || queue_.empty()) {
                busy_ = false;
                changed_.notify_all();
                return;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        work();
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        changed_.notify_all();
    }
}

}  // namespace velory
