// LiveDecodeScheduler: the one decoding thread of the live recogniser, shared by every
// analyzer of a service (a meeting's two channels). Decodes compete for the same cores, so
// they run one at a time, in this order:
//   - final passes first, in the order they were submitted;
//   - then volatile passes, oldest first, at most one waiting per analyzer: a newer one
//     replaces it, and a final of the same utterance drops it.
// So behind real time the volatile passes are what falls away, never a final.
//
// Jobs are closures. A job's `run` gets a stop token that cancel() and destruction
// request; `dropped` is called instead when the job is discarded unrun. Both are called
// on the scheduler's thread or the cancelling thread, never under the scheduler's lock.
// submit() and cancel() may be called from any thread, but not from inside a job of the
// same client (cancel waits for that job).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace velory::whisper {

class LiveDecodeScheduler {
public:
    enum class Pass : std::uint8_t { volatile_, final_ };

    struct Job {
        const void* client = nullptr;  // the analyzer the job belongs to
        Pass pass = Pass::volatile_;
        std::uint64_t utterance = 0;
        std::function<void(std::stop_token)> run;
        std::function<void()> dropped;
    };

    LiveDecodeScheduler();
    // Drops what waits, stops the running job and joins the thread.
    ~LiveDecodeScheduler();
    LiveDecodeScheduler(const LiveDecodeScheduler&) = delete;
    LiveDecodeScheduler& operator=(const LiveDecodeScheduler&) = delete;

    void submit(Job job);
    // Drops every waiting job of `client`, requests stop of its running job and returns once
    // none of its jobs runs.
    void cancel(const void* client);

private:
    void runJobs(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Job> finals_;
    std::deque<Job> volatiles_;
    const void* runningClient_ = nullptr;
    std::stop_source runningStop_;
    std::jthread thread_;
};

}  // namespace velory::whisper
