// The trigram index behind transcript search: over English, Japanese and mixed texts and
// queries of 1 to 12 characters (letter case, accented capitals, LIKE's wildcards and
// escape, double quotes and the index's own operator words and marks), search returns
// exactly what the plain LIKE statement returns on the same file, also after updates,
// deletes and delete-all; and the index passes its own integrity check.
#include "VeloryCore/storage/TranscriptStore.h"

#include "tests/fixtures/TempDir.h"
#include "tests/storage/StoreTestData.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velory {
namespace {

using test::rows;

const std::vector<std::string> kWords{
    "release", "Release", "RELEASE", "notes", "meeting", "É", "é", "Éclair", "éclair", "café", "CAFÉ", "100%", "a_b",
    "a\\b", "\\", "%", "_", "\"quoted\"", "say \"hi\"", "AND", "and", "NEAR", "NEAR(a b)", "*", "pre*", "-", "x-y",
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
                                     "会議", "議事録を", "x-y", "OR", "NOT x", "text:", "^re", "release notes"};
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

void expectIndexIntact(const std::filesystem::path& file) {
    EXPECT_NO_THROW(rows(file, R"(INSERT INTO "transcripts_search"("transcripts_search") VALUES ('integrity-check'))",
                         SQLite::OPEN_READWRITE));
}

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

}  // namespace
}  // namespace velory
