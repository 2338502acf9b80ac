// A process killed while it saves must leave a file that opens, passes SQLite's integrity
// check and holds every save the process saw complete.
#include "VeloryCore/storage/TranscriptStore.h"

#include "tests/fixtures/TempDir.h"
#include "tests/storage/StoreTestData.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace velory {
namespace {

using namespace std::chrono_literals;
using test::isHotJournal;

// One completed save as the child reports it: a kind byte and the record's id.
struct Report {
    char kind;  // 'T' transcript, 'S' session with its segments
    Uuid::Bytes id;
};
constexpr std::size_t kReportSize = 1 + 16;

// The child: saves transcripts and whole sessions without end, several in flight at once,
// and reports each one whose future completed. It never returns; the parent kills it.
[[noreturn]] void saveUntilKilled(const std::filesystem::path& file, int reportFd) {
    try {
        TranscriptStore store(file);
        std::deque<std::pair<Report, std::future<void>>> inFlight;
        for (long i = 0;; ++i) {
            if (i % 4 == 0) {
                MeetingSession session = test::session(i % 8 ? "meeting" : "monologue", test::utc(1s * i));
                session.segmentCount = 3;
                std::vector<MeetingSegment> segments;
                for (int s = 0; s < 3; ++s) segments.push_back(test::segment(session, s, std::string(200, 'x')));
                inFlight.emplace_back(Report{'S', session.id.bytes()}, store.saveSession(session, segments));
            } else {
                TranscriptRecord record = test::transcript("dictation " + std::to_string(i), test::utc(1s * i));
                inFlight.emplace_back(Report{'T', record.id.bytes()}, store.save(record));
            }
            if (inFlight.size() < 8) continue;
            inFlight.front().second.get();
            char buffer[kReportSize];
            buffer[0] = inFlight.front().first.kind;
            std::memcpy(buffer + 1, inFlight.front().first.id.data(), 16);
            // One write below PIPE_BUF is atomic: the parent sees whole reports only.
            if (::write(reportFd, buffer, kReportSize) != static_cast<ssize_t>(kReportSize)) ::_exit(3);
            inFlight.pop_front();
        }
    } catch (...) {
        ::_exit(2);
    }
}

TEST(TranscriptStoreCrash, KilledWhileSavingKeepsEveryCompletedSaveAndAnIntactFile) {
    test::TempDir dir;
    const auto file = dir / "transcripts.db";
    const std::filesystem::path journal = file.string() + "-journal";
    std::set<Uuid> transcripts, sessions;

    // Odd rounds kill the moment a hot rollback journal exists, that is inside a write
    // transaction that has begun to change the file, so the next open must roll it back;
    // even rounds kill wherever the count lands. A kill can still miss the transaction
    // (it may commit between the look and the signal), so hunting rounds go on until one
    // has hit, up to a bound.
    constexpr int kRounds = 6;
    constexpr int kMostRounds = 24;
    int journalRounds = 0, hotJournalRounds = 0, journalHuntRounds = 0, rounds = 0;
    std::size_t expectedAtLeast = 0;
    for (int round = 0; round < kRounds || (hotJournalRounds == 0 && round < kMostRounds); ++round) {
        ++rounds;
        const bool huntJournal = round % 2 == 1;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            saveUntilKilled(file, fds[1]);
        }
        ::close(fds[1]);

        // Kill at a different point each round, after enough saves that the file holds
        // transcripts and sessions from earlier rounds and this one.
        const std::size_t killAfter = 60 + 30 * static_cast<std::size_t>(round % kRounds);
        expectedAtLeast += killAfter;
        std::size_t received = 0;
        std::string pending;
        auto collect = [&](const char* data, ssize_t size) {
            pending.append(data, static_cast<std::size_t>(size));
            while (pending.size() >= kReportSize) {
                Uuid::Bytes bytes;
                std::memcpy(bytes.data(), pending.data() + 1, 16);
                (pending[0] == 'S' ? sessions : transcripts).insert(Uuid(bytes));
                pending.erase(0, kReportSize);
                ++received;
            }
        };
        // The child writes whenever it can, so its journal comes and goes many times a
        // second; the watch gives up (and kills anyway) only if the store stopped using
        // a rollback journal, rather than hang the test.
        auto waitForJournal = [&] {
            ++journalHuntRounds;
            const auto giveUp = std::chrono::steady_clock::now() + 60s;
            while (!isHotJournal(journal) && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        };
        char buffer[4096];
        bool killed = false;
        for (;;) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the child is gone and its end of the pipe closed
            collect(buffer, n);
            if (!killed && received >= killAfter) {
                if (huntJournal) waitForJournal();
                ASSERT_EQ(::kill(child, SIGKILL), 0);
                killed = true;
            }
        }
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the saving child ended on its own with status " << status;

        // Read the file as the application does after a crash: a read-write connection,
        // which rolls a hot journal back before anything is read.
        if (std::filesystem::exists(journal)) ++journalRounds;
        const bool hotJournal = isHotJournal(journal);
        if (hotJournal) ++hotJournalRounds;
        EXPECT_EQ(test::rows(file, "PRAGMA integrity_check", SQLite::OPEN_READWRITE), std::vector<std::string>{"ok"})
            << "round " << round << (hotJournal ? " (killed inside a transaction)" : "");
        EXPECT_FALSE(isHotJournal(journal)) << "round " << round << ": the journal was not rolled back";

        TranscriptStore store(file);
        std::set<Uuid> storedTranscripts;
        for (const auto& record : store.fetchRecent(-1, 0).get()) storedTranscripts.insert(record.id);
        for (const Uuid& id : transcripts) EXPECT_TRUE(storedTranscripts.contains(id)) << id.uuidString();

        std::set<Uuid> storedSessions;
        for (const auto& session : store.fetchSessions(std::nullopt, -1).get()) {
            storedSessions.insert(session.id);
            // A session is there with all of its segments or not at all.
            EXPECT_EQ(store.fetchSegments(session.id).get().size(), 3u) << session.id.uuidString();
        }
        for (const Uuid& id : sessions) EXPECT_TRUE(storedSessions.contains(id)) << id.uuidString();
        EXPECT_EQ(test::rows(file, "PRAGMA foreign_key_check"), std::vector<std::string>{});
    }
    std::cout << "[ measured ] " << journalRounds << " of " << rounds << " rounds were killed while a -journal file existed, "
              << hotJournalRounds << " of them with a hot journal that the next open rolled back (" << journalHuntRounds
              << " rounds waited for one)\n";
    EXPECT_GE(hotJournalRounds, 1) << "no kill landed inside a transaction: the rollback was not exercised";
    EXPECT_GE(transcripts.size() + sessions.size(), expectedAtLeast);
}

}  // namespace
}  // namespace velory
