// The indexes behind transcript search (trigrams, and character grams for one and two
// characters): over English, Japanese and mixed texts and queries of 1 to 12 characters
// (letter case, accented capitals, LIKE's wildcards and escape, double quotes, line breaks,
// the indexes' own operator words and marks), search returns exactly what the plain LIKE
// statement returns on the same file, also after updates, deletes and delete-all; the
// indexes pass their own integrity checks; and the paged lists add up to the unpaged ones.
#include "VeloryCore/storage/TranscriptStore.h"

#include "VeloryCore/storage/InstantText.h"

#include "tests/fixtures/TempDir.h"
#include "tests/storage/StoreTestData.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velory {
namespace {

using test::rows;

const std::vector<std::string> kWords{
    "release", "Release", "RELEASE", "notes", "meeting", "É", "é", "Éclair", "éclair", "café", "CAFÉ", "100%", "a_b",
    "a\\b", "\\", "%", "_", "\"quoted\"", "say \"hi\"", "line\nbreak", "it's", "\t", "AND", "and", "NEAR", "NEAR(a b)", "*", "pre*", "-", "x-y",
    "会議", "議事録", "まとめ", "来週", "東京", "ミーティング", "Slack", "に", "を", "投稿", "ｆｕｌｌ", "ab", "abc"};

// Texts of a few words each, joined by spaces or nothing (Japanese runs together).
std::vector<std::string> generatedTexts(std::mt19937& random, int count) {
    std::uniform_int_distribution<std::size_t> word(0, kWords.size() - 1);
    std::uniform_int_distribution<int> length(1, 7);
    std::uniform_int_distribution<int> joiner(0, 2);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        std::string text;
        const int words = length(random);
        for (int w = 0; w < words; ++w) {
            if (w > 0 && joiner(random) != 0) text += ' ';
            text += kWords[word(random)];
        }
        texts.push_back(text);
    }
    return texts;
}

// Splits UTF-8 text into its characters (code points).
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> split;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !split.empty()) {
            split.back() += c;
        } else {
            split.emplace_back(1, c);
        }
    }
    return split;
}

// Pieces of the stored texts of 1 to 12 characters, some with their letter case turned,
// and the special queries on their own.
std::vector<std::string> generatedQueries(std::mt19937& random, const std::vector<std::string>& texts) {
    std::vector<std::string> queries{"É", "é", "%", "_", "\\", "\"", "\"\"", "AND", "and", "NEAR", "*", "-", "a*",
                                     "\"hi\"", "NEAR(", "100%", "a_b", "a\\b", "éclair", "ÉCLAIR", "Éclair", "cafÉ",
                                     "会議", "議事録を", "x-y", "OR", "NOT x", "text:", "^re", "release notes",
                                     "\n", "e\n", "'", "'s", "\t", "\x1f", "Ｕ", "ｆ", "議", "来週"};
    std::uniform_int_distribution<std::size_t> pick(0, texts.size() - 1);
    std::uniform_int_distribution<int> length(1, 12);
    std::uniform_int_distribution<int> flip(0, 3);
    for (int i = 0; i < 400; ++i) {
        const std::vector<std::string> chars = characters(texts[pick(random)]);
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length(random)), chars.size());
        std::uniform_int_distribution<std::size_t> start(0, chars.size() - n);
        const std::size_t from = start(random);
        std::string query;
        for (std::size_t c = from; c < from + n; ++c) query += chars[c];
        if (flip(random) == 0) {
            for (char& c : query) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        queries.push_back(query);
    }
    return queries;
}

std::string likePattern(const std::string& query) {
    std::string pattern = "%";
    for (const char c : query) {
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

// The plain statement, on its own connection: texts of the matching rows, newest first.
std::vector<std::string> plainSearch(SQLite::Database& db, const std::string& query) {
    SQLite::Statement statement(db, R"(SELECT "text" FROM "transcripts" WHERE "text" LIKE ? ESCAPE '\' ORDER BY "timestamp" DESC)");
    statement.bind(1, likePattern(query));
    std::vector<std::string> found;
    while (statement.executeStep()) found.push_back(statement.getColumn(0).getString());
    return found;
}

std::vector<std::string> storeSearch(TranscriptStore& store, const std::string& query) {
    std::vector<std::string> found;
    for (const TranscriptRecord& record : store.search(query).get()) found.push_back(record.text);
    return found;
}

void expectSameResults(TranscriptStore& store, SQLite::Database& plain, const std::vector<std::string>& queries) {
    int nonEmpty = 0;
    for (const std::string& query : queries) {
        const std::vector<std::string> expected = plainSearch(plain, query);
        if (!expected.empty()) ++nonEmpty;
        EXPECT_EQ(storeSearch(store, query), expected) << "query [" << query << "]";
    }
    // The queries must actually find rows, or the comparison proves nothing.
    EXPECT_GT(nonEmpty, static_cast<int>(queries.size()) / 2);
}

void expectIndexIntact(const std::filesystem::path& file) { EXPECT_NO_THROW(test::checkSearchIndexes(file)); }

TEST(TranscriptSearchIndex, SearchFindsWhatThePlainStatementFindsThroughUpdatesAndDeletes) {
    test::TempDir dir;
    const auto file = dir / "t.db";
    TranscriptStore store(file);
    std::mt19937 random(20261216);
    const std::vector<std::string> texts = generatedTexts(random, 600);
    std::vector<TranscriptRecord> saved;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        saved.push_back(test::transcript(texts[i], test::utc() + std::chrono::seconds{static_cast<long>(i)}));
        store.save(saved.back()).get();
    }
    const std::vector<std::string> queries = generatedQueries(random, texts);
    SQLite::Database plain(file.string(), SQLite::OPEN_READWRITE);
    {
        SCOPED_TRACE("as saved");
        expectSameResults(store, plain, queries);
        expectIndexIntact(file);
    }
    {
        SCOPED_TRACE("after updates from another connection and deletes through the store");
        plain.exec(R"(UPDATE "transcripts" SET "text" = "text" || ' 追記 Release' WHERE rowid % 3 = 0)");
        for (std::size_t i = 0; i < saved.size(); i += 5) store.deleteTranscript(saved[i].id).get();
        expectSameResults(store, plain, queries);
        expectIndexIntact(file);
    }
    {
        SCOPED_TRACE("after delete-all and new rows");
        store.deleteAll().get();
        EXPECT_TRUE(storeSearch(store, "release").empty());
        expectIndexIntact(file);
        for (std::size_t i = 0; i < 200; ++i) {
            store.save(test::transcript(texts[i], test::utc() + std::chrono::seconds{static_cast<long>(i)})).get();
        }
        expectSameResults(store, plain, queries);
        expectIndexIntact(file);
        EXPECT_EQ(rows(file, R"(SELECT count(*) FROM "transcripts_search")"), std::vector<std::string>{"200"});
    }
}

// ---- pages ----

// Every page of a list, read one after another from the start.
template <class ReadPage>
std::vector<TranscriptRecord> allPages(ReadPage readPage, std::int64_t limit) {
    std::vector<TranscriptRecord> all;
    std::optional<TranscriptPageCursor> after;
    for (int pages = 0; pages < 100'000; ++pages) {
        TranscriptPage page = readPage(limit, after);
        EXPECT_LE(static_cast<std::int64_t>(page.records.size()), limit);
        if (page.next) {
            EXPECT_EQ(static_cast<std::int64_t>(page.records.size()), limit);
        }
        all.insert(all.end(), page.records.begin(), page.records.end());
        if (!page.next) return all;
        after = page.next;
    }
    ADD_FAILURE() << "the pages never ended";
    return all;
}

std::size_t matchCount(SQLite::Database& db, const std::string& query) { return plainSearch(db, query).size(); }

// 2,500 transcripts, three to a timestamp, saved in one transaction from a second connection
// (the triggers index them as they would the store's saves); then rows stored out of time
// order: forty old ones stored last, and a few of the first stored made the newest. The
// sixty first stored also say "kiwi", so most of its rows lie far from the newest.
std::vector<std::string> fillInBulk(const std::filesystem::path& file, std::mt19937& random) {
    std::vector<std::string> texts = generatedTexts(random, 2500);
    for (std::size_t i = 0; i < 60; ++i) texts[i] += " kiwi";
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, R"(INSERT INTO "transcripts" VALUES (?, ?, ?, 1.0, NULL, 'en'))");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Uuid id = Uuid::random();
        insert.reset();
        insert.bind(1, id.bytes().data(), 16);
        insert.bind(2, instantText(test::utc() + std::chrono::seconds{static_cast<long>(i / 3)}));
        insert.bind(3, texts[i]);
        insert.exec();
    }
    for (std::size_t i = 0; i < 40; ++i) {
        const Uuid id = Uuid::random();
        insert.reset();
        insert.bind(1, id.bytes().data(), 16);
        insert.bind(2, instantText(test::utc() + std::chrono::seconds{static_cast<long>(i * 20)}));
        insert.bind(3, texts[i * 7]);
        insert.exec();
    }
    db.exec(R"(UPDATE "transcripts" SET "timestamp" = '2030-01-01 00:00:00.000' WHERE rowid IN (3, 50, 700))");
    transaction.commit();
    return texts;
}

TEST(TranscriptPages, PagesAddUpToTheUnpagedListsInTheirOrder) {
    test::TempDir dir;
    const auto file = dir / "t.db";
    TranscriptStore store(file);
    std::mt19937 random(1217);
    const std::vector<std::string> texts = fillInBulk(file, random);
    SQLite::Database plain(file.string(), SQLite::OPEN_READONLY);

    for (const std::int64_t limit : {7, 200, 5000}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        EXPECT_EQ(allPages([&](std::int64_t n, auto after) { return store.fetchRecentPage(n, after).get(); }, limit),
                  store.fetchRecent(10'000, 0).get());
    }
    // Queries the index names few rows for, and ones so common that pages are read in list
    // order instead (an index naming 1,000 rows or more, at this size).
    std::vector<std::string> queries = generatedQueries(random, texts);
    queries.resize(60);
    for (const char* common : {"", "e", "E", " ", "a", "議", "会議", "ea", "ase", "release", "会議 ", "kiwi", "KIWI"})
        queries.push_back(common);
    int common = 0;
    for (const std::string& query : queries) {
        if (matchCount(plain, query) >= 1000) ++common;
        const std::vector<TranscriptRecord> unpaged = store.search(query).get();
        for (const std::int64_t limit : {17, 200}) {
            EXPECT_EQ(allPages([&](std::int64_t n, auto after) { return store.searchPage(query, n, after).get(); }, limit),
                      unpaged)
                << "query [" << query << "] limit " << limit;
        }
    }
    EXPECT_GE(common, 4);
    EXPECT_THROW(store.searchPage("a", 0, std::nullopt), std::invalid_argument);
}

TEST(TranscriptPages, ANextPageFollowsItsCursorWhateverWasSavedOrDeletedMeanwhile) {
    test::TempDir dir;
    const auto file = dir / "t.db";
    TranscriptStore store(file);
    std::vector<TranscriptRecord> saved;
    for (int i = 0; i < 9; ++i) {
        // Two to a timestamp, so a page can end between rows of equal timestamps.
        saved.push_back(test::transcript("note " + std::to_string(i), test::utc() + std::chrono::minutes{i / 2}));
        store.save(saved.back()).get();
    }
    for (const bool searching : {false, true}) {
        SCOPED_TRACE(searching ? "search" : "recent");
        auto page = [&](std::optional<TranscriptPageCursor> after) {
            return searching ? store.searchPage("note", 2, after).get() : store.fetchRecentPage(2, after).get();
        };
        const TranscriptPage first = page(std::nullopt);
        ASSERT_EQ(first.records.size(), 2u);
        ASSERT_TRUE(first.next);
        // The last row of the page goes, a newer row comes and an older one is deleted.
        const TranscriptRecord last = first.records.back();
        store.deleteTranscript(last.id).get();
        const TranscriptRecord newest = test::transcript("note newest", test::utc() + std::chrono::hours{1});
        store.save(newest).get();
        const std::vector<TranscriptRecord> before = store.fetchRecent(100, 0).get();
        store.deleteTranscript(before.back().id).get();

        std::vector<TranscriptRecord> expected;
        for (const TranscriptRecord& record : store.fetchRecent(100, 0).get()) {
            if (record.timestamp < last.timestamp) expected.push_back(record);
        }
        std::vector<TranscriptRecord> rest;
        std::optional<TranscriptPageCursor> after = first.next;
        while (after) {
            TranscriptPage next = page(after);
            rest.insert(rest.end(), next.records.begin(), next.records.end());
            after = next.next;
        }
        // Of the rows with the cursor's timestamp, the one stored before it follows.
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.front().timestamp, last.timestamp);
        rest.erase(rest.begin());
        EXPECT_EQ(rest, expected);
        store.deleteAll().get();
        saved.clear();
        for (int i = 0; i < 9; ++i) {
            saved.push_back(test::transcript("note " + std::to_string(i), test::utc() + std::chrono::minutes{i / 2}));
            store.save(saved.back()).get();
        }
    }
}

}  // namespace
}  // namespace velory
