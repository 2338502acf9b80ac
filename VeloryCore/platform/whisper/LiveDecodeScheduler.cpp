#include "VeloryCore/platform/whisper/LiveDecodeScheduler.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velory::whisper {
namespace {

void dropAll(std::vector<LiveDecodeScheduler::Job>& jobs) {
    for (LiveDecodeScheduler::Job& job : jobs)
        if (job.dropped) job.dropped();
}

// Moves the jobs matching `predicate` out of `queue` into `out`.
template <typename Predicate>
void extract(std::deque<LiveDecodeScheduler::Job>& queue, std::vector<LiveDecodeScheduler::Job>& out,
             Predicate predicate) {
    for (auto it = queue.begin(); it != queue.end();) {
        if (predicate(*it)) {
            out.push_back(std::move(*it));
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

LiveDecodeScheduler::LiveDecodeScheduler()
    : thread_([this](std::stop_token stop) { runJobs(stop); }) {}

LiveDecodeScheduler::~LiveDecodeScheduler() {
    std::vector<Job> discarded;
    {
        std::lock_guard lock(mutex_);
        extract(finals_, discarded, [](const Job&) { return true; });
        extract(volatiles_, discarded, [](const Job&) { return true; });
        runningStop_.request_stop();
    }
    thread_.request_stop();
    thread_.join();
    dropAll(discarded);
}

void LiveDecodeScheduler::submit(Job job) {
    std::vector<Job> discarded;
    {
        std::lock_guard lock(mutex_);
        const void* client = job.client;
        if (job.pass == Pass::final_) {
            const std::uint64_t utterance = job.utterance;
            extract(volatiles_, discarded,
                    [&](const Job& waiting) { return waiting.client == client && waiting.utterance <= utterance; });
            finals_.push_back(std::move(job));
        } else {
            extract(volatiles_, discarded, [&](const Job& waiting) { return waiting.client == client; });
            volatiles_.push_back(std::move(job));
        }
    }
    changed_.notify_all();
    dropAll(discarded);
}

void LiveDecodeScheduler::cancel(const void* client) {
    std::vector<Job> discarded;
    {
        std::unique_lock lock(mutex_);
        auto ofClient = [&](const Job& job) { return job.client == client; };
        extract(finals_, discarded, ofClient);
        extract(volatiles_, discarded, ofClient);
        if (runningClient_ == client) runningStop_.request_stop();
        changed_.wait(lock, [&] { return runningClient_ != client; });
    }
    dropAll(discarded);
}

void LiveDecodeScheduler::runJobs(std::stop_token stop) {
    for (;;) {
        Job job;
        std::stop_token jobStop;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, stop, [&] { return !finals_.empty() || !volatiles_.empty(); });
            if (stop.stop_requested()) return;
            std::deque<Job>& queue = finals_.empty() ? volatiles_ : finals_;
            job = std::move(queue.front());
            queue.pop_front();
            runningClient_ = job.client;
            runningStop_ = std::stop_source();
            jobStop = runningStop_.get_token();
        }
        // Jobs report their own failures to their analyzer; nothing may unwind this thread.
        try {
            job.run(jobStop);
        } catch (...) {
        }
        job = Job{};  // releases what the job held before others may look
        {
            std::lock_guard lock(mutex_);
            runningClient_ = nullptr;
        }
        changed_.notify_all();
    }
}

}  // namespace velory::whisper
