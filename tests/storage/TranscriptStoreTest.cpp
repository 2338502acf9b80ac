/*
 * Checks the transcript store against a real database file in a temporary directory: records go in
 * through its calls and are compared after a read, and where the stored form matters the tests
 * look past the store with raw SQL or at the file's bytes. The store's calls hand back futures,
 * and get() both waits and rethrows a failure. Queued calls run in submission order, so a test may
 * drop the future of a write and await only a later read. Test instants are offsets from midnight
 * UTC on 1 March 2025, which makes the expected newest-first or oldest-first orders easy to
 * derive.
 */
#include "VeloryCore/storage/TranscriptStore.h"

#include "VeloryCore/storage/DatabaseQueue.h"
#include "VeloryCore/storage/TranscriptStoreError.h"
#include "tests/fixtures/TempDir.h"
#include "tests/storage/StoreTestData.h"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <unordered_set>

namespace velory {
namespace {

using namespace std::chrono_literals;
using test::rows;
using test::utc;

// GoogleTest builds a new fixture object for each test, so a test starts with its own directory
// and store and sees no rows from another.
class TranscriptStoreTest : public ::testing::Test {
protected:
    // Declaration order matters here: file is built from dir and store from file. Destruction runs
    // in reverse, so the store is gone before the directory object is.
    test::TempDir dir;
    std::filesystem::path file = dir / "transcripts.db";
    TranscriptStore store{file};

    // Keeps the order of the records, so comparing the result checks the sort order as well as the
    // contents.
    std::vector<std::string> texts(const std::vector<TranscriptRecord>& records) {
        std::vector<std::string> result;
        for (const auto& r : records) result.push_back(r.text);
        return result;
    }
};

// Whole records are compared with ==, so a field dropped or altered on the way to the file or back
// fails the test. Each record type is stored once with its fields filled and once with optionals
// absent or texts empty.
TEST_F(TranscriptStoreTest, EveryRecordTypeRoundTripsWithAllFieldsAndWithOptionalsAbsent) {
    TranscriptRecord full = test::transcript("Hello, 世界", utc(9h + 5min + 3500ms));
    TranscriptRecord bare{Uuid::random(), utc(10h), "", 0.0, std::nullopt, ""};
    MeetingSession session = test::session("monologue");
    // Starts an hour before midnight, so it sorts after the other session in a newest-first list.
    MeetingSession bareSession{Uuid::random(), utc(-1h), std::nullopt, std::nullopt, 0.0, 0, "meeting"};
    MeetingSegment segment{Uuid::random(), session.id, 3, 1.25, 2.5, "Remote", "guten Tag", "de",
                           "good day", "en", "Guten Tag."};
    MeetingSegment bareSegment = test::segment(session, 4, "");
    // The note is present but empty, unlike the absent note of the next entry; the SQL check at
    // the end tells the two apart.
    DictionaryEntry entry{Uuid::random(), "jason", "JSON", false, "", utc(2h)};
    DictionaryEntry bareEntry = test::dictionaryEntry("kube", "Kubernetes", true, utc(3h));

    store.save(full).get();
    store.save(bare).get();
    store.saveSession(session).get();
    store.saveSession(bareSession).get();
    store.saveSegment(segment).get();
    store.saveSegment(bareSegment).get();
    store.saveDictionaryEntry(entry).get();
    store.saveDictionaryEntry(bareEntry).get();

    // Transcripts come newest first, so bare (10:00) precedes full (09:05:03.5). Segments instead
    // follow their index, 3 before 4, and dictionary entries their creation time, 02:00 before
    // 03:00.
    EXPECT_EQ(store.fetchRecent(10, 0).get(), (std::vector{bare, full}));
    EXPECT_EQ(store.fetchSessions(std::nullopt, 10).get(), (std::vector{session, bareSession}));
    EXPECT_EQ(store.fetchSegments(session.id).get(), (std::vector{segment, bareSegment}));
    EXPECT_EQ(store.fetchDictionaryEntries(false).get(), (std::vector{entry, bareEntry}));
    // Absent is NULL and an empty text stays an empty text.
    EXPECT_EQ(rows(file, R"(SELECT "sourceApp" IS NULL, "text" = '' FROM "transcripts" ORDER BY "timestamp")"),
              (std::vector<std::string>{"0|0", "1|1"}));
    // The entry created at 02:00 has the empty note and gives 0; the one at 03:00 has none and
    // gives 1.
    EXPECT_EQ(rows(file, R"(SELECT "note" IS NULL FROM "user_dictionary" ORDER BY "createdAt")"),
              (std::vector<std::string>{"0", "1"}));
}

// Pins the stored format itself, which a round trip cannot do: a save and a read that changed
// together would still agree with each other. Files already written depend on this format.
TEST_F(TranscriptStoreTest, IdentifiersAreSixteenByteBlobsAndInstantsFixedWidthUtcText) {
    const TranscriptRecord record = test::transcript("x", utc(9h + 5min + 3500ms));
    const MeetingSession session = test::session();
    store.save(record).get();
    store.saveSession(session).get();
    store.saveSegment(test::segment(session, 0, "s")).get();
    store.saveDictionaryEntry(test::dictionaryEntry("a", "b", true, utc(-1ms))).get();

    // Covers each identifier column, including the segment's reference to its session. SQLite lets
    // a column hold values of other types, so typeof is asked of the stored value; length of a
    // blob counts bytes.
    for (const char* sql : {R"(SELECT typeof("id"), length("id") FROM "transcripts")",
                            R"(SELECT typeof("id"), length("id") FROM "meeting_sessions")",
                            R"(SELECT typeof("id"), length("id") FROM "meeting_segments")",
                            R"(SELECT typeof("sessionID"), length("sessionID") FROM "meeting_segments")",
                            R"(SELECT typeof("id"), length("id") FROM "user_dictionary")"}) {
        EXPECT_EQ(rows(file, sql), std::vector<std::string>{"blob|16"}) << sql;
    }
    // The bytes are the identifier's canonical order, so other tools can read them.
    EXPECT_EQ(rows(file, R"(SELECT hex("id") FROM "transcripts")"),
              std::vector<std::string>{[&] {
                  // SQLite's hex() yields 32 uppercase digits without separators, so the hyphens
                  // are removed before comparing; the comparison also needs uuidString() to give
                  // uppercase.
                  std::string hex = record.id.uuidString();
                  std::erase(hex, '-');
                  return hex;
              }()});
    // 09:05:03.5 in Tokyo on 1 March 2025 (the test instant is that moment in UTC + 9 h).
    EXPECT_EQ(rows(file, R"(SELECT "timestamp" FROM "transcripts")"),
              std::vector<std::string>{"2025-03-01 09:05:03.500"});
    // Date, time and three digits of milliseconds are written even when zero. With the same width
    // throughout, comparing the texts gives the same order as comparing the instants, which ORDER
    // BY on these columns relies on.
    EXPECT_EQ(rows(file, R"(SELECT "startedAt", "endedAt" FROM "meeting_sessions")"),
              std::vector<std::string>{"2025-03-01 00:00:00.000|2025-03-01 00:30:00.000"});
    // One millisecond before the base instant crosses into the previous day and month, which
    // exercises the borrow through each part of the date.
    EXPECT_EQ(rows(file, R"(SELECT "createdAt", "enabled" FROM "user_dictionary")"),
              std::vector<std::string>{"2025-02-28 23:59:59.999|1"});
}

// Separates the two kinds of write: a save inserts or overwrites by identifier, while
// updateSession fails when the row does not exist.
TEST_F(TranscriptStoreTest, SavingAnExistingIdReplacesTheRowAndUpdateNeedsAnExistingRow) {
    TranscriptRecord record = test::transcript("first");
    store.save(record).get();
    record.text = "second";
    store.save(record).get();
    EXPECT_EQ(texts(store.fetchRecent(10, 0).get()), std::vector<std::string>{"second"});

    MeetingSession session = test::session();
    store.saveSession(session).get();
    const MeetingSegment segment = test::segment(session, 0, "kept");
    store.saveSegment(segment).get();
    session.title = "Renamed";
    store.saveSession(session).get();
    // Going from a title to none checks that an absent optional overwrites the stored value with
    // NULL rather than leaving "Renamed" in place.
    session.title = std::nullopt;
    store.updateSession(session).get();
    EXPECT_EQ(store.fetchSessions(std::nullopt, 10).get(), std::vector{session});
    // Saving the session again changes its row in place: a replaced row would take its
    // segments with it through the cascade.
    EXPECT_EQ(store.fetchSegments(session.id).get(), std::vector{segment});

    // Same contents as a stored session would have, but an identifier that was never saved.
    const MeetingSession unknown = test::session();
    try {
        store.updateSession(unknown).get();
        FAIL() << "updating a session that is not stored succeeded";
    } catch (const TranscriptStoreError& error) {
        EXPECT_EQ(error.kind(), TranscriptStoreError::Kind::recordNotFound);
        EXPECT_EQ(error.table(), "meeting_sessions");
        EXPECT_EQ(error.key(), unknown.id.uuidString());
    }
    // The failed update must not have inserted the unknown session on the side.
    EXPECT_EQ(store.fetchSessions(std::nullopt, 10).get().size(), 1u);
}

// In a LIKE pattern % and _ are wildcards, and an escape character needs escaping itself. The
// stored texts come in pairs that only a literal match tells apart: "50%" must not find "500 off",
// and "a_b" must not find "axb".
TEST_F(TranscriptStoreTest, SearchMatchesTheQueryLiterally) {
    const std::vector<std::string> stored{"50% off",     "500 off",     "a_b",   "axb",       R"(C:\temp)",
                                          "C:temp",      "Hello world", "école", "ÉCOLE",     "今日は日本語で話す",
                                          "ab\\%cd"};
    // One second apart, so newest first is the reverse of the list: index 10 comes before index 4,
    // which is why the single backslash finds ab\%cd ahead of C:\temp.
    for (std::size_t i = 0; i < stored.size(); ++i) store.save(test::transcript(stored[i], utc(1s * i))).get();

    struct Case {
        std::string query;
        std::vector<std::string> found;  // newest first
    };
    const std::vector<Case> cases{
        {"50%", {"50% off"}},
        {"a_b", {"a_b"}},
        {"\\", {"ab\\%cd", R"(C:\temp)"}},
        {"\\%", {"ab\\%cd"}},
        {"hello", {"Hello world"}},  // ASCII letters ignore case
        {"é", {"école"}},            // other letters do not
        {"日本語", {"今日は日本語で話す"}},
        {"%", {"ab\\%cd", "50% off"}},
        {"_", {"a_b"}},
        {"nothing", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(texts(store.search(c.query).get()), c.found) << c.query;

    // An empty query filters nothing out and returns all eleven texts, newest first.
    std::vector<std::string> everything(stored.rbegin(), stored.rend());
    EXPECT_EQ(texts(store.search("").get()), everything);
}

// Pages are cut from the newest-first list by limit and offset. With 450 rows, offset 0 covers
// saved[449] to saved[250], offset 200 covers saved[249] to saved[50], and offset 400 leaves the
// 50 rows from saved[49] to saved[0].
TEST_F(TranscriptStoreTest, FetchRecentPagesNewestFirstAndDeletesRemoveRows) {
    std::vector<TranscriptRecord> saved;
    for (int i = 0; i < 450; ++i) {
        saved.push_back(test::transcript("t" + std::to_string(i), utc(1s * i)));
        store.save(saved.back());  // futures dropped: later reads still run after these writes
    }
    const auto first = store.fetchRecent(200, 0).get();
    const auto second = store.fetchRecent(200, 200).get();
    const auto last = store.fetchRecent(200, 400).get();
    ASSERT_EQ(first.size(), 200u);
    ASSERT_EQ(second.size(), 200u);
    ASSERT_EQ(last.size(), 50u);
    EXPECT_EQ(first.front(), saved[449]);
    EXPECT_EQ(second.front(), saved[249]);
    EXPECT_EQ(last.back(), saved[0]);

    store.deleteTranscript(saved[449].id).get();
    store.deleteTranscript(Uuid::random()).get();  // no such row: nothing happens, no error
    // With saved[449] deleted, the newest row left is saved[448]; this also shows that deleting
    // the random identifier took no other row.
    EXPECT_EQ(store.fetchRecent(1, 0).get(), std::vector{saved[448]});
    store.deleteAll().get();
    EXPECT_TRUE(store.fetchRecent(10, 0).get().empty());
}

// The words of a deleted transcript must not stay readable in the file: neither in the
// pages a delete frees nor in what is left of the pages that stay. Each text carries a
// marker of its own ("sorrel<N>z", found by reading the file's bytes); a meeting segment's
// words, which no transcript delete touches, show that the file is read where text lies.
TEST(TranscriptStoreDeletes, DeletedTranscriptsLeaveNoTextInTheFile) {
    // Each case gets its own directory and store, so bytes left by one cannot be found in the
    // next.
    struct Case {
        const char* name;
        int count;
        std::size_t length;  // of each text, filled with ordinary words after its marker
    };
    const Case cases[] = {
        // A few short rows lie in the table's first page, which stays when all are deleted.
        {"a few short texts", 3, 40},
        // Many pages of rows, and texts longer than a page, which go on pages of their own.
        {"many texts", 300, 300},
        {"texts longer than a page", 12, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir / "transcripts.db";
        TranscriptStore store(file);
        const MeetingSession meeting = test::session();
        store.saveSession(meeting, {test::segment(meeting, 0, "the kept words of a meeting")}).get();
        std::vector<TranscriptRecord> saved;
        for (int i = 0; i < c.count; ++i) {
            // The closing z keeps the markers apart: "sorrel1" alone would also be found inside
            // "sorrel10". The filler is added in whole phrases, so a text may run past the wanted
            // length: for 40, the 8 characters of "sorrel0z" grow by 21 to 29 and then to 50.
            std::string text = "sorrel" + std::to_string(i) + "z";
            while (text.size() < c.length) text += " plain dictated words";
            saved.push_back(test::transcript(text, utc(1s * i)));
            store.save(saved.back()).get();
        }
        // Guards the checks that follow: a search that could not find stored text at all would
        // pass every test for absence.
        ASSERT_TRUE(test::fileHolds(file, "sorrel0z")) << "the check cannot see stored text";

        store.deleteTranscript(saved[0].id).get();
        EXPECT_FALSE(test::fileHolds(file, "sorrel0z")) << "one transcript deleted";
        // The neighbour's text must survive, so clearing the deleted words may not reach into
        // other rows.
        EXPECT_TRUE(test::fileHolds(file, "sorrel1z"));

        store.deleteAll().get();
        EXPECT_FALSE(test::fileHolds(file, "sorrel")) << "every transcript deleted";
        // The marker stands only at the start of a text. A long text continues on further pages
        // that hold nothing but filler, so leftovers there are found only by searching for the
        // filler.
        EXPECT_FALSE(test::fileHolds(file, "plain dictated"));
        EXPECT_TRUE(test::fileHolds(file, "the kept words of a meeting"));
        // The segment is still found by a search, not just present as bytes, so emptying the
        // transcripts left session search working.
        EXPECT_EQ(store.searchSessions("kept words", std::nullopt).get(), std::vector{meeting});

        // The emptied indexes take new rows as before.
        const TranscriptRecord later = test::transcript("sorrel again, later", utc(1h));
        store.save(later).get();
        EXPECT_EQ(store.search("sorrel").get(), std::vector{later});
        // A two-letter query goes through the paged search as well, so both search calls are tried
        // after the deletion.
        EXPECT_EQ(store.searchPage("so", 10, std::nullopt).get().records, std::vector{later});
        EXPECT_EQ(store.fetchRecent(10, 0).get(), std::vector{later});
    }
}

// Sixty sessions a minute apart alternate between the two types, odd ones being monologues, which
// gives 30 of each with two segments apiece.
TEST_F(TranscriptStoreTest, SessionsFilterBySourceTypeAndDeletesCascadeToSegments) {
    std::vector<MeetingSession> meetings, monologues;
    for (int i = 0; i < 60; ++i) {
        auto& list = i % 2 ? monologues : meetings;
        list.push_back(test::session(i % 2 ? "monologue" : "meeting", utc(1min * i)));
        // The futures are dropped, so a failed save would go unnoticed here; the count of 60
        // sessions below would reveal it.
        store.saveSession(list.back(), {test::segment(list.back(), 0, "a"), test::segment(list.back(), 1, "b")});
    }
    // The limit applies after the filter: 20 of the 30 monologues come back. If 20 sessions were
    // taken first and then filtered, only about 10 would remain.
    const auto newestMonologues = store.fetchSessions("monologue", 20).get();
    ASSERT_EQ(newestMonologues.size(), 20u);
    EXPECT_EQ(newestMonologues.front(), monologues.back());
    EXPECT_TRUE(std::ranges::all_of(newestMonologues, [](auto& s) { return s.sourceType == "monologue"; }));
    EXPECT_EQ(store.fetchSessions(std::nullopt, 100).get().size(), 60u);

    store.deleteSession(meetings[0].id).get();
    EXPECT_TRUE(store.fetchSegments(meetings[0].id).get().empty());
    EXPECT_EQ(store.fetchSegments(meetings[1].id).get().size(), 2u);

    store.deleteAllSessions("meeting").get();
    EXPECT_EQ(store.fetchSessions(std::nullopt, 100).get(), store.fetchSessions("monologue", 100).get());
    // Only the 30 monologues are left, with two segments each. Counting in the table itself also
    // catches orphaned segments, which fetching by session would miss.
    EXPECT_EQ(rows(file, R"(SELECT count(*) FROM "meeting_segments")"), std::vector<std::string>{"60"});
    EXPECT_EQ(store.fetchSegments(monologues[0].id).get().size(), 2u);

    // No source type means every session, whatever its type.
    store.deleteAllSessions(std::nullopt).get();
    EXPECT_EQ(rows(file, R"(SELECT count(*) FROM "meeting_segments")"), std::vector<std::string>{"0"});
}

// Covers the foreign key from segment to session and the transaction around a session saved with
// its segments.
TEST_F(TranscriptStoreTest, SegmentsNeedTheirSessionAndASessionWithSegmentsIsSavedWhollyOrNotAtAll) {
    const MeetingSession stored = test::session();
    store.saveSession(stored).get();
    const MeetingSession missing = test::session();
    try {
        store.saveSegment(test::segment(missing, 0, "orphan")).get();
        FAIL() << "a segment without its session was stored";
    } catch (const SQLite::Exception& error) {
        // The extended code names the foreign key; the primary code would be the same for other
        // broken constraints, such as a duplicate key.
        EXPECT_EQ(error.getExtendedErrorCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }

    // The last segment names a session that is not stored: the session and the segments
    // before it must not stay behind.
    MeetingSession session = test::session("monologue");
    // The first two segments are valid, so the failure comes only after some rows could have been
    // written and tests the rollback rather than an early refusal.
    EXPECT_THROW(store.saveSession(session, {test::segment(session, 0, "one"), test::segment(session, 1, "two"),
                                             test::segment(missing, 2, "three")})
                     .get(),
                 SQLite::Exception);
    EXPECT_EQ(store.fetchSessions(std::nullopt, 10).get(), std::vector{stored});
    EXPECT_EQ(rows(file, R"(SELECT count(*) FROM "meeting_segments")"), std::vector<std::string>{"0"});

    // The same session saves normally after the rollback. Its segments are passed as 1, 0 and must
    // come back by index, not in the order they were inserted.
    store.saveSession(session, {test::segment(session, 1, "two"), test::segment(session, 0, "one")}).get();
    const auto segments = store.fetchSegments(session.id).get();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, "one");
    EXPECT_EQ(segments[1].text, "two");
    EXPECT_TRUE(store.fetchSegments(Uuid::random()).get().empty());
}

// Decoys place the searched words where they must not count: "review" only in a title, and
// "budget" in the translated and corrected text of a segment that reads "Haushalt".
TEST_F(TranscriptStoreTest, SessionSearchLooksOnlyAtSegmentTextAndListsEachSessionOnce) {
    MeetingSession meeting = test::session("meeting", utc(1h));
    meeting.title = "budget review";
    MeetingSession monologue = test::session("monologue", utc(2h));
    MeetingSession other = test::session("meeting", utc(3h));
    store.saveSession(meeting, {test::segment(meeting, 0, "the budget is 50% spent"),
                                test::segment(meeting, 1, "budget again")});
    store.saveSession(monologue, {test::segment(monologue, 0, "my budget_plan")});
    MeetingSegment translated = test::segment(other, 0, "Haushalt");
    translated.translatedText = "budget";
    translated.correctedText = "budget";
    store.saveSession(other, {translated});

    // The monologue (02:00) precedes the meeting (01:00). The meeting appears once although two of
    // its segments match, and the newest session is missing because its original text lacks the
    // word.
    EXPECT_EQ(store.searchSessions("BUDGET", std::nullopt).get(), (std::vector{monologue, meeting}));
    EXPECT_EQ(store.searchSessions("budget", "meeting").get(), std::vector{meeting});
    EXPECT_EQ(store.searchSessions("review", std::nullopt).get(), std::vector<MeetingSession>{});
    // As a wildcard pattern, "t_a" would match the "t a" in "budget again"; taken literally it
    // occurs nowhere.
    EXPECT_EQ(store.searchSessions("t_a", std::nullopt).get(), std::vector<MeetingSession>{});
    EXPECT_EQ(store.searchSessions("0%", std::nullopt).get(), std::vector{meeting});

    const auto segments = store.searchSegments("budget").get();
    // Unlike the session search, this lists each matching segment: two from the meeting and one
    // from the monologue. The last is the older session's second segment.
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[2].text, "budget again");
}

TEST_F(TranscriptStoreTest, CorrectedTextsChangeOnlyTheNamedSegmentsOfTheSession) {
    const MeetingSession session = test::session();
    const MeetingSession neighbour = test::session();
    store.saveSession(session, {test::segment(session, 0, "zero"), test::segment(session, 1, "one")});
    store.saveSession(neighbour, {test::segment(neighbour, 0, "zero")});

    // The map goes from segment index to new text. Index 7 matches no row and is passed over
    // without an error, while index 1 is still updated.
    store.updateCorrectedTexts(session.id, {{1, "One."}, {7, "no such segment"}}).get();
    // An empty map changes nothing: the correction just written must still be there below.
    store.updateCorrectedTexts(session.id, {}).get();

    const auto segments = store.fetchSegments(session.id).get();
    EXPECT_EQ(segments[0].correctedText, std::nullopt);
    EXPECT_EQ(segments[1].correctedText, "One.");
    EXPECT_EQ(segments[1].text, "one");
    EXPECT_EQ(store.fetchSegments(neighbour.id).get()[0].correctedText, std::nullopt);
}

// Creation times are 02:00, 01:00 and 00:00 in the order of saving, so the expected oldest-first
// list is the reverse and cannot come from insertion order.
TEST_F(TranscriptStoreTest, DictionaryListsOldestFirstAndFiltersEnabledEntries) {
    const auto newer = test::dictionaryEntry("gee pee tee", "GPT", true, utc(2h));
    const auto disabled = test::dictionaryEntry("sequel", "SQL", false, utc(1h));
    const auto older = test::dictionaryEntry("jason", "JSON", true, utc(0h));
    for (const auto& e : {newer, disabled, older}) store.saveDictionaryEntry(e);
    EXPECT_EQ(store.fetchDictionaryEntries(false).get(), (std::vector{older, disabled, newer}));
    EXPECT_EQ(store.fetchDictionaryEntries(true).get(), (std::vector{older, newer}));

    store.deleteDictionaryEntry(disabled.id).get();
    EXPECT_EQ(store.fetchDictionaryEntries(false).get(), (std::vector{older, newer}));
    store.deleteAllDictionaryEntries().get();
    EXPECT_TRUE(store.fetchDictionaryEntries(false).get().empty());
}

TEST(DictionaryEntry, AbsentAndEmptyNotesDifferInEqualityAndHash) {
    auto absent = test::dictionaryEntry("a", "b", true);
    // A copy keeps the same identifier and instant, so the note is the only difference between the
    // two.
    auto empty = absent;
    empty.note = "";
    EXPECT_NE(absent, empty);
    // Unequal values may in general share a hash; this pair must not, so the hash has to tell an
    // absent note from an empty one.
    EXPECT_NE(std::hash<DictionaryEntry>{}(absent), std::hash<DictionaryEntry>{}(empty));
    std::unordered_set<MeetingSession> sessions;
    const auto session = test::session();
    sessions.insert(session);
    sessions.insert(session);
    auto renamed = session;
    renamed.title = "other";
    sessions.insert(renamed);
    // Three inserts leave two elements: the exact duplicate is dropped, and the renamed copy stays
    // because equality looks at more than the identifier.
    EXPECT_EQ(sessions.size(), 2u);
}

// One undecodable row makes the read throw instead of returning the rows that do decode, and the
// error's key names the column at fault.
TEST_F(TranscriptStoreTest, ARowOfTheWrongKindFailsTheWholeRead) {
    store.save(test::transcript("fine")).get();
    {
        // A separate connection writes values the store itself would not produce. The block closes
        // it before the store reads.
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
        // Only the identifier is wrong here; the timestamp has the stored format, so the error has
        // to name "id".
        db.exec(R"(INSERT INTO "transcripts" VALUES ('not-a-blob', '2025-03-01 00:00:00.000', 't', 1.0, NULL, 'en'))");
        // Here the identifier is a proper 16-byte blob, but the instant uses T and Z and has no
        // milliseconds, so the error has to name "createdAt".
        db.exec(R"(INSERT INTO "user_dictionary" VALUES (randomblob(16), 'a', 'b', 1, NULL, '2025-03-01T00:00:00Z'))");
    }
    try {
        store.fetchRecent(10, 0).get();
        FAIL() << "a text identifier was read";
    } catch (const TranscriptStoreError& error) {
        EXPECT_EQ(error.kind(), TranscriptStoreError::Kind::undecodableRow);
        EXPECT_EQ(error.key(), "id");
    }
    try {
        store.fetchDictionaryEntries(false).get();
        FAIL() << "an instant in another format was read";
    } catch (const TranscriptStoreError& error) {
        EXPECT_EQ(error.key(), "createdAt");
    }
}

TEST(TranscriptStoreQueue, CallsReturnAtOnceWhileTheWorkerIsBusyAndRunInSubmissionOrder) {
    test::TempDir dir;
    auto queue = std::make_unique<DatabaseQueue>(dir / "t.db");
    // Taken before the pointer is moved into the store: the move transfers ownership and leaves
    // the queue at its address, so the test can still submit its own job to the store's worker.
    DatabaseQueue& worker = *queue;
    TranscriptStore store(std::move(queue));

    // Hold the worker: every call below must still return to this thread at once.
    std::promise<void> release;
    // The job blocks until the promise is fulfilled, so everything submitted later stays queued.
    // Should the test leave early by an exception, the promise is destroyed before the store,
    // which also makes the gate ready and lets the worker finish.
    auto held = worker.submit([gate = release.get_future().share()](SQLite::Database&) { gate.wait(); });
    TranscriptRecord record = test::transcript("first");
    auto first = store.save(record);
    record.text = "second";
    auto second = store.save(record);
    auto listed = store.fetchRecent(10, 0);
    auto nothingToDo = store.updateCorrectedTexts(Uuid::random(), {});
    // A zero wait only asks for the state: the save has been accepted but cannot have run.
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(listed.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(nothingToDo.wait_for(0s), std::future_status::ready);  // an empty map needs no work

    release.set_value();
    held.get();
    first.get();
    second.get();
    const auto records = listed.get();
    // The read was submitted after both saves of one identifier, so it sees a single row with the
    // second text.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "second");
}

// Destroying the store must run what is queued, not discard it; otherwise saves submitted just
// before shutdown would be lost.
TEST_F(TranscriptStoreTest, QueuedWorkFinishesWhenTheStoreGoesAway) {
    std::vector<std::future<void>> saves;
    {
        TranscriptStore second(dir / "other.db");
        for (int i = 0; i < 50; ++i) saves.push_back(second.save(test::transcript(std::to_string(i))));
    }
    // A future outlives the store that issued it. A job thrown away unrun would leave a broken
    // promise, and get() would throw.
    for (auto& save : saves) EXPECT_NO_THROW(save.get());
    // The count comes from the file after the store is gone, so all 50 saves were really written
    // and not merely reported as done.
    EXPECT_EQ(rows(dir / "other.db", R"(SELECT count(*) FROM "transcripts")"), std::vector<std::string>{"50"});
}

}  // namespace
}  // namespace velory
