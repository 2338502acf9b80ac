// Fills a migrated transcript file with `rows` transcripts five minutes apart over the last
// year, in one bulk transaction in the store's own encoding: 100,000 separate durable saves
// would take minutes. `text` makes each transcript's text from the run's seeded generator.
#pragma once

#include "VeloryCore/storage/InstantText.h"
#include "VeloryCore/support/Uuid.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>

namespace velory::bench {

inline void bulkInsertTranscripts(SQLite::Database& db, int rows, const std::function<std::string(std::mt19937&)>& text) {
    using namespace std::chrono_literals;
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, R"(INSERT INTO "transcripts" VALUES (?, ?, ?, ?, ?, ?))");
    std::mt19937 random(42);
    const Instant start = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()) - 24h * 365;
    for (int i = 0; i < rows; ++i) {
        const Uuid id = Uuid::random();
        insert.reset();
        insert.bind(1, id.bytes().data(), 16);
        insert.bind(2, instantText(start + 5min * i));
        insert.bind(3, text(random));
        insert.bind(4, 4.5);
        insert.bind(5, "Editor");
        insert.bind(6, "en");
        insert.exec();
    }
    transaction.commit();
}

}  // namespace velory::bench
