// DatabaseQueue: the one SQLite connection to the database file and the one worker thread
// that runs every piece of work on it, one at a time, in submission order. Owned by the
// TranscriptStore. submit() may be called from any thread; it only queues the work and
// never waits for the worker. A piece of work's result or exception (SQLite's errors as
// SQLite::Exception) reaches the caller through the returned future. Destruction runs every
// piece already submitted, then stops the worker and closes the connection.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace SQLite {
class Database;
}

namespace velory {

class DatabaseQueue {
public:
    // Opens (creating when missing) the file for reading and writing and switches
    // foreign-key enforcement on; SQLite's error when that fails. Work that finds the file
    // locked by another connection waits up to ten seconds for it before failing.
    explicit DatabaseQueue(const std::filesystem::path& file);
    ~DatabaseQueue();
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // Queues `work(database)` to run on the worker thread.
    template <class Work>
    auto submit(Work work) -> std::future<std::invoke_result_t<Work&, SQLite::Database&>> {
        using Result = std::invoke_result_t<Work&, SQLite::Database&>;
        std::packaged_task<Result(SQLite::Database&)> task(std::move(work));
        auto result = task.get_future();
        enqueue(Job([task = std::move(task)](SQLite::Database& db) mutable { task(db); }));
        return result;
    }

private:
    using Job = std::packaged_task<void(SQLite::Database&)>;

    void enqueue(Job job);
    void run(std::stop_token stop);

    std::unique_ptr<SQLite::Database> database_;
    std::mutex mutex_;
    std::condition_variable_any queued_;
    std::deque<Job> jobs_;
    std::jthread worker_;  // last: starts after everything it uses exists
};

}  // namespace velory
