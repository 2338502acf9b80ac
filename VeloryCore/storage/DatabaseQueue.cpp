#include "VeloryCore/storage/DatabaseQueue.h"

#include <SQLiteCpp/Database.h>

namespace velory {

namespace {

// Another program may read the file (a backup, the user's own sqlite3): its shared lock keeps
// a commit out only while it reads. Without a wait SQLite refuses such a commit at once, and
// a meeting saved at that moment would be lost.
constexpr int kWaitForOtherConnectionsMs = 10'000;

}  // namespace

DatabaseQueue::DatabaseQueue(const std::filesystem::path& file)
    : database_(std::make_unique<SQLite::Database>(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                   kWaitForOtherConnectionsMs)) {
    // Segments go with their session only while enforcement is on for this connection.
    database_->exec("PRAGMA foreign_keys = ON");
    worker_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

DatabaseQueue::~DatabaseQueue() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void DatabaseQueue::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    queued_.notify_one();
}

void DatabaseQueue::run(std::stop_token stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // A stop request ends the loop only once the queue is empty: submitted work is
            // never dropped.
            queued_.wait(lock, stop, [this] { return !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(*database_);
    }
}

}  // namespace velory
