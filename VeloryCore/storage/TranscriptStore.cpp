#include "VeloryCore/storage/TranscriptStore.h"

#include "VeloryCore/storage/AutoVacuum.h"
#include "VeloryCore/storage/DatabaseMigrations.h"
#include "VeloryCore/storage/DatabaseQueue.h"
#include "VeloryCore/storage/TranscriptStoreError.h"
#include "VeloryCore/support/DataFolder.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/PrivateData.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace velory {
namespace {

// ---- SQL text -------------------------------------------------------------------------
// Only table and column names, all constants of the records, ever become SQL text; every
// value is a bound parameter.

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// `extra` follows the record's columns (a page's cursor reads the rowid there).
template <class Record>
std::string selectSql(std::string_view extra = {}) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < Record::columns.size(); ++i) sql += (i ? ", " : "") + quoted(Record::columns[i]);
    if (!extra.empty()) sql += ", " + std::string(extra);
    return sql + " FROM " + quoted(Record::tableName);
}

template <class Record>
std::string updateSql() {
    std::string sql = "UPDATE " + quoted(Record::tableName) + " SET ";
    for (std::size_t i = 1; i < Record::columns.size(); ++i)
        sql += (i > 1 ? ", " : "") + quoted(Record::columns[i]) + " = ?";
    return sql + " WHERE \"id\" = ?";
}

template <class Record>
std::string insertSql() {
    std::string names, marks;
    for (std::size_t i = 0; i < Record::columns.size(); ++i) {
        names += (i ? ", " : "") + quoted(Record::columns[i]);
        marks += i ? ", ?" : "?";
    }
    return "INSERT INTO " + quoted(Record::tableName) + " (" + names + ") VALUES (" + marks + ")";
}

// ---- Values in and out ----------------------------------------------------------------

class Binder {
public:
    Binder(SQLite::Statement& statement, int first = 1) : statement_(statement), index_(first) {}

    Binder& id(const Uuid& id) {
        statement_.bind(index_++, id.bytes().data(), static_cast<int>(id.bytes().size()));
        return *this;
    }
    Binder& text(const std::string& text) {
        statement_.bind(index_++, text);
        return *this;
    }
    Binder& text(const std::optional<std::string>& text) { return text ? this->text(*text) : null(); }
    Binder& instant(Instant instant) { return text(instantText(instant)); }
    Binder& instant(const std::optional<Instant>& instant) { return instant ? this->instant(*instant) : null(); }
    Binder& real(double value) {
        statement_.bind(index_++, value);
        return *this;
    }
    Binder& integer(std::int64_t value) {
        statement_.bind(index_++, value);
        return *this;
    }
    Binder& truth(bool value) { return integer(value ? 1 : 0); }
    Binder& null() {
        statement_.bind(index_++);
        return *this;
    }

private:
    SQLite::Statement& statement_;
    int index_;
};

// Reads the current row column by column, in the record's column order. A value of the
// wrong kind fails the whole read rather than inventing a field.
class RowReader {
public:
    template <class Record>
    static RowReader of(SQLite::Statement& statement) {
        return RowReader(statement, Record::tableName, Record::columns);
    }

    Uuid id() {
        const SQLite::Column column = next();
        if (column.getType() == SQLite::BLOB && column.getBytes() == 16) {
            if (auto id = Uuid::fromBytes({static_cast<const std::uint8_t*>(column.getBlob()), 16})) return *id;
        }
        fail();
    }
    std::string text() {
        const SQLite::Column column = next();
        if (column.getType() != SQLite::TEXT) fail();
        return column.getString();
    }
    std::optional<std::string> optionalText() { return isNull() ? skip<std::string>() : text(); }
    Instant instant() {
        const SQLite::Column column = next();
        if (column.getType() == SQLite::TEXT) {
            if (auto instant = instantFromText(column.getString())) return *instant;
        }
        fail();
    }
    std::optional<Instant> optionalInstant() { return isNull() ? skip<Instant>() : instant(); }
    double real() {
        // REAL affinity keeps whole numbers written by other tools as INTEGER.
        const SQLite::Column column = next();
        if (column.getType() != SQLite::FLOAT && column.getType() != SQLite::INTEGER) fail();
        return column.getDouble();
    }
    std::int64_t integer() {
        const SQLite::Column column = next();
        if (column.getType() != SQLite::INTEGER) fail();
        return column.getInt64();
    }
    bool truth() { return integer() != 0; }

private:
    RowReader(SQLite::Statement& statement, std::string_view table, std::span<const std::string_view> columns)
        : statement_(statement), table_(table), columns_(columns) {}

    SQLite::Column next() { return statement_.getColumn(index_++); }
    bool isNull() { return statement_.getColumn(index_).isNull(); }
    template <class T>
    std::optional<T> skip() {
        ++index_;
        return std::nullopt;
    }
    [[noreturn]] void fail() {
        throw TranscriptStoreError::undecodableRow(std::string(table_), std::string(columns_[index_ - 1]));
    }

    SQLite::Statement& statement_;
    std::string_view table_;
    std::span<const std::string_view> columns_;
    int index_ = 0;
};

// The fields of each record apart from `id`, in column order.
void bindFields(Binder& b, const TranscriptRecord& r) {
    b.instant(r.timestamp).text(r.text).real(r.durationSeconds).text(r.sourceApp).text(r.languageCode);
}
void bindFields(Binder& b, const MeetingSession& s) {
    b.instant(s.startedAt).instant(s.endedAt).text(s.title).real(s.durationSeconds).integer(s.segmentCount);
    b.text(s.sourceType);
}
void bindFields(Binder& b, const MeetingSegment& s) {
    b.id(s.sessionID).integer(s.sequenceIndex).real(s.startOffset).real(s.endOffset).text(s.speakerLabel);
    b.text(s.text).text(s.languageCode).text(s.translatedText).text(s.translationLanguage).text(s.correctedText);
}
void bindFields(Binder& b, const DictionaryEntry& e) {
    b.text(e.from).text(e.to).truth(e.enabled).text(e.note).instant(e.createdAt);
}

template <class Record>
Record readRecord(SQLite::Statement& statement);

template <>
TranscriptRecord readRecord(SQLite::Statement& statement) {
    auto row = RowReader::of<TranscriptRecord>(statement);
    TranscriptRecord r;
    r.id = row.id();
    r.timestamp = row.instant();
    r.text = row.text();
    r.durationSeconds = row.real();
    r.sourceApp = row.optionalText();
    r.languageCode = row.text();
    return r;
}

template <>
MeetingSession readRecord(SQLite::Statement& statement) {
    auto row = RowReader::of<MeetingSession>(statement);
    MeetingSession s;
    s.id = row.id();
    s.startedAt = row.instant();
    s.endedAt = row.optionalInstant();
    s.title = row.optionalText();
    s.durationSeconds = row.real();
    s.segmentCount = row.integer();
    s.sourceType = row.text();
    return s;
}

template <>
MeetingSegment readRecord(SQLite::Statement& statement) {
    auto row = RowReader::of<MeetingSegment>(statement);
    MeetingSegment s;
    s.id = row.id();
    s.sessionID = row.id();
    s.sequenceIndex = row.integer();
    s.startOffset = row.real();
    s.endOffset = row.real();
    s.speakerLabel = row.text();
    s.text = row.text();
    s.languageCode = row.text();
    s.translatedText = row.optionalText();
    s.translationLanguage = row.optionalText();
    s.correctedText = row.optionalText();
    return s;
}

template <>
DictionaryEntry readRecord(SQLite::Statement& statement) {
    auto row = RowReader::of<DictionaryEntry>(statement);
    DictionaryEntry e;
    e.id = row.id();
    e.from = row.text();
    e.to = row.text();
    e.enabled = row.truth();
    e.note = row.optionalText();
    e.createdAt = row.instant();
    return e;
}

// Runs a prepared select and turns every row into a record.
template <class Record>
std::vector<Record> readAll(SQLite::Statement& statement) {
    std::vector<Record> records;
    while (statement.executeStep()) records.push_back(readRecord<Record>(statement));
    return records;
}

// The save rule: update the row with the record's id, insert when there is none. The
// caller holds the transaction.
template <class Record>
void saveRow(SQLite::Database& db, const Record& record) {
    static const std::string update = updateSql<Record>();
    static const std::string insert = insertSql<Record>();
    SQLite::Statement updating(db, update);
    Binder updateBinder(updating);
    bindFields(updateBinder, record);
    updateBinder.id(record.id);
    if (updating.exec() > 0) return;
    SQLite::Statement inserting(db, insert);
    Binder insertBinder(inserting);
    insertBinder.id(record.id);
    bindFields(insertBinder, record);
    inserting.exec();
}

template <class Record>
void saveInTransaction(SQLite::Database& db, const Record& record) {
    SQLite::Transaction transaction(db);
    saveRow(db, record);
    transaction.commit();
}

void deleteWhere(SQLite::Database& db, std::string sql, const std::function<void(Binder&)>& bind = {}) {
    SQLite::Transaction transaction(db);
    SQLite::Statement statement(db, sql);
    Binder binder(statement);
    if (bind) bind(binder);
    statement.exec();
    transaction.commit();
}

// The LIKE pattern of a literal substring, for `LIKE ? ESCAPE '\'`. The backslash goes
// first so the escapes added for % and _ are not doubled.
std::string containsPattern(std::string_view query) {
    std::string pattern = "%";
    for (const char c : query) {
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

constexpr const char* kTextMatches = R"("text" LIKE ? ESCAPE '\')";
constexpr const char* kNewestFirst = R"( ORDER BY "timestamp" DESC, rowid DESC)";

std::size_t codePoints(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The query as one FTS5 string, so no operator, column filter or prefix mark is read.
std::string ftsPhrase(std::string_view query) {
    std::string phrase = "\"";
    for (const char c : query) {
        if (c == '"') phrase += '"';
        phrase += c;
    }
    return phrase + '"';
}

// The index that narrows a search to the rows that may match, confirmed by LIKE: trigrams
// from three characters on (they fold case at least as widely as LIKE's ASCII folding, so
// they never drop a row LIKE keeps), the character grams below that. None for the empty
// query and for short ones holding the grams' separator.
struct SearchIndex {
    const char* table;
    std::string phrase;
};

std::optional<SearchIndex> searchIndexFor(std::string_view query) {
    const std::size_t length = codePoints(query);
    if (length >= 3) return SearchIndex{DatabaseMigrations::transcriptSearchTable, ftsPhrase(query)};
    if (length == 0 || query.find(DatabaseMigrations::gramSeparator) != std::string_view::npos) return std::nullopt;
    return SearchIndex{DatabaseMigrations::transcriptGramTable, ftsPhrase(query)};
}

std::string narrowedBy(const char* table) {
    return std::string(R"(rowid IN (SELECT rowid FROM ")") + table + R"(" WHERE ")" + table + R"(" MATCH ?))";
}

// ---- Pages ----------------------------------------------------------------------------
// A page follows its cursor in the list's order. Three ways to read one:
// - in order: walk the timestamp index newest first and keep the rows LIKE matches, until
//   the page is full; costs about limit / (share of rows that match) rows read;
// - through the index's rows: read every row the index names, keep LIKE's matches, sort them
//   and cut the page; costs one row read at random per row named;
// - the index's rows in order: walk the timestamp index alone (no row read) newest first,
//   keep the rowids the index names until the page is found, then read only the page's rows;
//   costs about limit / (share of rows named) steps, each a small part of a row read.
// The index is used when it names fewer rows than sqrt(limit x stored rows), read up to that
// bound; otherwise matches are at least that common and the in-order walk fills the page
// within about as many rows. Of the two ways through the index, the walk is taken when its
// expected steps cost less than reading every named row, and given up for that reading once
// it has cost as much (the named rows may all be old): at most twice the cheaper way.

constexpr const char* kAfterCursor = R"(("timestamp" < ? OR ("timestamp" = ? AND rowid < ?)))";

std::string pageSelect(std::string_view where) {
    return selectSql<TranscriptRecord>("rowid") + (where.empty() ? "" : " WHERE " + std::string(where)) +
           kNewestFirst;
}

void bindCursor(Binder& binder, const std::optional<TranscriptPageCursor>& after) {
    if (after) binder.text(after->timestamp).text(after->timestamp).integer(after->row);
}

TranscriptPageCursor cursorOf(SQLite::Statement& statement) {
    return {statement.getColumn(1).getString(), statement.getColumn(static_cast<int>(TranscriptRecord::columns.size())).getInt64()};
}

// Reads up to limit + 1 rows to know whether one follows the page.
TranscriptPage readPage(SQLite::Statement& statement, std::int64_t limit) {
    TranscriptPage page;
    std::optional<TranscriptPageCursor> last;
    while (statement.executeStep()) {
        if (static_cast<std::int64_t>(page.records.size()) == limit) {
            page.next = last;
            break;
        }
        page.records.push_back(readRecord<TranscriptRecord>(statement));
        last = cursorOf(statement);
    }
    return page;
}

TranscriptPage pageInOrder(SQLite::Database& db, const std::optional<std::string>& pattern, std::int64_t limit,
                           const std::optional<TranscriptPageCursor>& after) {
    std::string where = after ? kAfterCursor : "";
    if (pattern) where += (where.empty() ? "" : " AND ") + std::string(kTextMatches);
    SQLite::Statement statement(db, pageSelect(where));
    Binder binder(statement);
    bindCursor(binder, after);
    if (pattern) binder.text(*pattern);
    return readPage(statement, limit);
}

// The rows the index names, up to `bound` of them: read once, so the index is searched once
// whether its rows are then read or the page is read in order.
std::vector<std::int64_t> namedRows(SQLite::Database& db, const SearchIndex& index, std::int64_t bound) {
    SQLite::Statement statement(db, std::string(R"(SELECT rowid FROM ")") + index.table + R"(" WHERE ")" +
                                        index.table + R"(" MATCH ? LIMIT ?)");
    Binder(statement).text(index.phrase).integer(bound);
    std::vector<std::int64_t> rows;
    while (statement.executeStep()) rows.push_back(statement.getColumn(0).getInt64());
    return rows;
}

// The rowids go in as one JSON array, however many there are.
std::string rowList(std::span<const std::int64_t> rows) {
    std::string list = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) list += (i ? "," : "") + std::to_string(rows[i]);
    return list + "]";
}

constexpr const char* kAmongRows = "rowid IN (SELECT value FROM json_each(?))";

// The page's rows of `named` by one row read each: the rows after the cursor that LIKE
// matches, sorted by their keys alone (a sort that carried whole rows took as long again),
// of which the first limit + 1 are then read whole.
std::vector<std::int64_t> firstMatchingRows(SQLite::Database& db, const std::vector<std::int64_t>& named,
                                            const std::string& pattern, std::int64_t limit,
                                            const std::optional<TranscriptPageCursor>& after) {
    std::string where = std::string(kAmongRows) + " AND " + kTextMatches;
    if (after) where += std::string(" AND ") + kAfterCursor;
    SQLite::Statement statement(db, std::string(R"(SELECT rowid FROM "transcripts" WHERE )") + where + kNewestFirst +
                                        " LIMIT ?");
    Binder binder(statement);
    binder.text(rowList(named)).text(pattern);
    bindCursor(binder, after);
    binder.integer(limit + 1);
    std::vector<std::int64_t> rows;
    while (statement.executeStep()) rows.push_back(statement.getColumn(0).getInt64());
    return rows;
}

struct ListedRow {
    TranscriptRecord record;
    TranscriptPageCursor cursor;
};

// The rows of `rows` (in the list's order) that LIKE matches, read whole, in that order: put
// back in it here rather than sorted whole by SQLite.
std::vector<ListedRow> readMatching(SQLite::Database& db, std::span<const std::int64_t> rows,
                                    const std::string& pattern) {
    static const std::string sql =
        selectSql<TranscriptRecord>("rowid") + " WHERE " + kAmongRows + " AND " + kTextMatches;
    SQLite::Statement statement(db, sql);
    Binder(statement).text(rowList(rows)).text(pattern);
    std::vector<std::pair<std::int64_t, std::size_t>> places;
    for (std::size_t i = 0; i < rows.size(); ++i) places.emplace_back(rows[i], i);
    std::sort(places.begin(), places.end());
    std::vector<std::optional<ListedRow>> placed(rows.size());
    while (statement.executeStep()) {
        ListedRow row{readRecord<TranscriptRecord>(statement), cursorOf(statement)};
        const auto place = std::lower_bound(places.begin(), places.end(), std::pair{row.cursor.row, std::size_t{0}});
        placed[place->second] = std::move(row);
    }
    std::vector<ListedRow> read;
    for (auto& row : placed) {
        if (row) read.push_back(std::move(*row));
    }
    return read;
}

TranscriptPage pageOf(std::vector<ListedRow> rows, std::int64_t limit) {
    TranscriptPage page;
    const auto size = static_cast<std::int64_t>(rows.size());
    if (size > limit) page.next = rows[static_cast<std::size_t>(limit - 1)].cursor;
    for (std::int64_t i = 0; i < std::min(size, limit); ++i)
        page.records.push_back(std::move(rows[static_cast<std::size_t>(i)].record));
    return page;
}

// The highest rowid stands in for the number of rows: exact until rows are deleted, and read
// from the end of the table at once.
std::int64_t storedRows(SQLite::Database& db) {
    return db.execAndGet(R"(SELECT ifnull(max(rowid), 0) FROM "transcripts")").getInt64();
}

std::int64_t indexBound(std::int64_t stored, std::int64_t limit) {
    const auto bound = static_cast<std::int64_t>(std::sqrt(static_cast<double>(std::max<std::int64_t>(limit, 1)) *
                                                           static_cast<double>(stored)));
    return std::max<std::int64_t>(bound, 1000);
}

// How many steps of the timestamp index cost as much as reading one row at random: a step
// moves within index pages already read (over a hundred entries to a page), a row at random
// reads a table page of its own. Measured about 0.2 us against 4-6 us.
constexpr std::int64_t kStepsPerRowRead = 20;

bool walkIsCheaper(std::int64_t named, std::int64_t stored, std::int64_t limit) {
    // Expected steps (limit + 1) x stored / named, against named row reads.
    return static_cast<double>(named) * static_cast<double>(named) * kStepsPerRowRead >
           static_cast<double>(limit + 1) * static_cast<double>(stored);
}

// The page of `named` (ascending rowids) found by walking the timestamp index; nothing once
// the walk has taken `budget` steps without finding it.
std::optional<TranscriptPage> pageByWalk(SQLite::Database& db, const std::vector<std::int64_t>& named,
                                         const std::string& pattern, std::int64_t limit,
                                         const std::optional<TranscriptPageCursor>& after, std::int64_t budget) {
    SQLite::Statement walk(db, std::string(R"(SELECT rowid FROM "transcripts")") +
                                   (after ? std::string(" WHERE ") + kAfterCursor : "") + kNewestFirst);
    Binder binder(walk);
    bindCursor(binder, after);
    const auto wanted = static_cast<std::size_t>(limit) + 1;
    std::vector<ListedRow> found;
    std::vector<std::int64_t> candidates;
    std::int64_t steps = 0;
    bool ended = false;
    while (found.size() < wanted && !ended) {
        // The index may name a row LIKE does not match (its case folding reaches beyond
        // ASCII): each one left out is made up by walking on.
        candidates.clear();
        while (found.size() + candidates.size() < wanted) {
            if (!walk.executeStep()) {
                ended = true;
                break;
            }
            if (++steps > budget) return std::nullopt;
            const std::int64_t row = walk.getColumn(0).getInt64();
            if (std::binary_search(named.begin(), named.end(), row)) candidates.push_back(row);
        }
        std::vector<ListedRow> confirmed = readMatching(db, candidates, pattern);
        std::move(confirmed.begin(), confirmed.end(), std::back_inserter(found));
    }
    return pageOf(std::move(found), limit);
}

// For a delete that frees pages by the thousand. The connection overwrites what a delete
// frees (secure_delete), and SQLite's own build may do that to every freed page: each is
// journalled, then zeroed. A file that gives freed pages back (AutoVacuum) cuts them off at
// commit, or fills them with pages moved from its end, so there they need not be touched
// first: "fast" overwrites only what is freed inside pages that stay, such as a table's
// root, which holds rows of its own while the table is small. Elsewhere, and once the
// delete ends however it ends, the connection's setting is as it was.
class FreedPagesLeaveAtCommit {
public:
    explicit FreedPagesLeaveAtCommit(SQLite::Database& db)
        : db_(db), was_(db.execAndGet("PRAGMA secure_delete").getInt()), changed_(AutoVacuum::isOn(db)) {
        if (changed_) db_.exec("PRAGMA secure_delete = FAST");
    }
    ~FreedPagesLeaveAtCommit() {
        if (!changed_) return;
        try {
            // The pragma reads FAST as 2 but takes a number as a truth value.
            db_.exec(was_ == 2 ? std::string("PRAGMA secure_delete = FAST")
                               : "PRAGMA secure_delete = " + std::to_string(was_));
        } catch (const SQLite::Exception&) {
            // Setting a flag of the connection fails only when the connection is gone.
        }
    }
    FreedPagesLeaveAtCommit(const FreedPagesLeaveAtCommit&) = delete;
    FreedPagesLeaveAtCommit& operator=(const FreedPagesLeaveAtCommit&) = delete;

private:
    SQLite::Database& db_;
    int was_;
    bool changed_;
};

// A future that is already fulfilled, for calls that need no database work.
std::future<void> readyFuture() {
    std::promise<void> done;
    done.set_value();
    return done.get_future();
}

}  // namespace

// ---- Construction -----------------------------------------------------------------------

TranscriptStore::TranscriptStore(Clock& clock) : TranscriptStore(securedDatabasePath(), clock) {}

TranscriptStore::TranscriptStore(const std::filesystem::path& file, Clock& clock)
    : TranscriptStore(std::make_unique<DatabaseQueue>(file), clock) {}

TranscriptStore::TranscriptStore(std::unique_ptr<DatabaseQueue> dbQueue, Clock& clock)
    : dbQueue_(std::move(dbQueue)), clock_(clock) {
    runMigrations(*dbQueue_);
}

TranscriptStore::~TranscriptStore() = default;

std::filesystem::path TranscriptStore::databasePath() {
    const auto folder = applicationDataFolder();
    if (!folder) throw TranscriptStoreError::noDataFolder();
    // Something already there is reused as it is; a file of that name makes opening fail.
    if (!std::filesystem::exists(std::filesystem::symlink_status(*folder))) PrivateData::secure(*folder, {}, {});
    return *folder / "transcripts.db";
}

std::filesystem::path TranscriptStore::securedDatabasePath() {
    const std::filesystem::path file = databasePath();
    const std::string name = file.filename().string();
    // SQLite gives its journal, write-ahead log and shared-memory index the database's own
    // rights when it makes them, but files left by an earlier run keep theirs.
    const auto narrowed = PrivateData::secure(file.parent_path(), name,
                                              {name, name + "-journal", name + "-wal", name + "-shm"});
    if (!narrowed.empty())
        log::logger("TranscriptStore")
            ->warn("The data folder was readable by other users; narrowed: {}", PrivateData::describe(narrowed));
    return file;
}

void TranscriptStore::runMigrations(DatabaseQueue& dbQueue) {
    dbQueue
        .submit([](SQLite::Database& db) {
            AutoVacuum::prepare(db);
            DatabaseMigrations::apply(db);
            AutoVacuum::convert(db);
        })
        .get();
}

// ---- Transcripts ----------------------------------------------------------------------------

std::future<void> TranscriptStore::save(TranscriptRecord record) {
    return dbQueue_->submit([record = std::move(record)](SQLite::Database& db) { saveInTransaction(db, record); });
}

std::future<std::vector<TranscriptRecord>> TranscriptStore::fetchRecent(std::int64_t limit, std::int64_t offset) {
    return dbQueue_->submit([limit, offset](SQLite::Database& db) {
        static const std::string sql = selectSql<TranscriptRecord>() + kNewestFirst + " LIMIT ? OFFSET ?";
        SQLite::Statement statement(db, sql);
        Binder(statement).integer(limit).integer(offset);
        return readAll<TranscriptRecord>(statement);
    });
}

std::future<std::vector<TranscriptRecord>> TranscriptStore::search(std::string query) {
    return dbQueue_->submit([pattern = containsPattern(query), index = searchIndexFor(query)](SQLite::Database& db) {
        std::string where = kTextMatches;
        if (index) where = narrowedBy(index->table) + " AND " + where;
        SQLite::Statement statement(db, selectSql<TranscriptRecord>() + " WHERE " + where + kNewestFirst);
        Binder binder(statement);
        if (index) binder.text(index->phrase);
        binder.text(pattern);
        return readAll<TranscriptRecord>(statement);
    });
}

std::future<TranscriptPage> TranscriptStore::fetchRecentPage(std::int64_t limit,
                                                             std::optional<TranscriptPageCursor> after) {
    if (limit < 1) throw std::invalid_argument("a page holds at least one transcript");
    return dbQueue_->submit([limit, after = std::move(after)](SQLite::Database& db) {
        return pageInOrder(db, std::nullopt, limit, after);
    });
}

std::future<TranscriptPage> TranscriptStore::searchPage(std::string query, std::int64_t limit,
                                                        std::optional<TranscriptPageCursor> after) {
    if (limit < 1) throw std::invalid_argument("a page holds at least one transcript");
    return dbQueue_->submit([pattern = containsPattern(query), index = searchIndexFor(query), limit,
                             after = std::move(after)](SQLite::Database& db) {
        if (index) {
            const std::int64_t stored = storedRows(db);
            const std::int64_t bound = indexBound(stored, limit);
            std::vector<std::int64_t> named = namedRows(db, *index, bound);
            const auto count = static_cast<std::int64_t>(named.size());
            if (count < bound) {
                if (walkIsCheaper(count, stored, limit)) {
                    std::sort(named.begin(), named.end());
                    if (auto page = pageByWalk(db, named, pattern, limit, after, count * kStepsPerRowRead))
                        return std::move(*page);
                }
                const std::vector<std::int64_t> first = firstMatchingRows(db, named, pattern, limit, after);
                return pageOf(readMatching(db, first, pattern), limit);
            }
        }
        return pageInOrder(db, pattern, limit, after);
    });
}

std::future<void> TranscriptStore::deleteTranscript(Uuid id) {
    return dbQueue_->submit([id](SQLite::Database& db) {
        deleteWhere(db, R"(DELETE FROM "transcripts" WHERE "id" = ?)", [&](Binder& b) { b.id(id); });
    });
}

std::future<void> TranscriptStore::deleteAll() {
    return dbQueue_->submit([](SQLite::Database& db) {
        // Without the row-by-row delete triggers for this one statement, the rows go in one
        // step and each index is emptied in one step, in the same transaction. The indexes hold
        // pieces of the deleted words, so what is freed of them leaves the file as the rows'
        // does.
        const FreedPagesLeaveAtCommit unwritten(db);
        SQLite::Transaction transaction(db);
        db.exec(DatabaseMigrations::dropTranscriptSearchDeleteTrigger);
        db.exec(DatabaseMigrations::dropTranscriptGramDeleteTrigger);
        db.exec(R"(DELETE FROM "transcripts")");
        db.exec(R"(INSERT INTO "transcripts_search"("transcripts_search") VALUES ('delete-all'))");
        db.exec(R"(INSERT INTO "transcripts_grams"("transcripts_grams") VALUES ('delete-all'))");
        db.exec(DatabaseMigrations::createTranscriptSearchDeleteTrigger);
        db.exec(DatabaseMigrations::createTranscriptGramDeleteTrigger());
        transaction.commit();
    });
}

// ---- Usage ----------------------------------------------------------------------------------

std::future<void> TranscriptStore::recordUsage(double seconds) {
    // The moment of the call decides the day, not the moment the work reaches the worker.
    std::string day = UsageRecord::dayKey(clock_.wallNow());
    // A negative or non-finite duration would shrink or poison the day's total for good.
    const double added = std::isfinite(seconds) && seconds >= 0 ? seconds : 0.0;
    return dbQueue_->submit([day = std::move(day), added](SQLite::Database& db) {
        SQLite::Transaction transaction(db);
        SQLite::Statement lookup(db, R"(SELECT "date", "count", "totalSeconds" FROM "usage_stats" WHERE "date" = ?)");
        Binder(lookup).text(day);
        if (lookup.executeStep()) {
            RowReader row = RowReader::of<UsageRecord>(lookup);
            row.text();
            const std::int64_t count = row.integer();
            const double total = row.real();
            SQLite::Statement update(db, R"(UPDATE "usage_stats" SET "count" = ?, "totalSeconds" = ? WHERE "date" = ?)");
            Binder(update).integer(count + 1).real(total + added).text(day);
            update.exec();
        } else {
            SQLite::Statement insert(db,
                                     R"(INSERT INTO "usage_stats" ("date", "count", "totalSeconds") VALUES (?, ?, ?))");
            Binder(insert).text(day).integer(1).real(added);
            insert.exec();
        }
        transaction.commit();
    });
}

std::future<std::vector<UsageRecord>> TranscriptStore::fetchUsage(std::int64_t days) {
    std::string firstDay = UsageRecord::dayKey(clock_.wallNow(), 1 - days);
    return dbQueue_->submit([firstDay = std::move(firstDay)](SQLite::Database& db) {
        SQLite::Statement statement(
            db, R"(SELECT "date", "count", "totalSeconds" FROM "usage_stats" WHERE "date" >= ? ORDER BY "date" DESC)");
        Binder(statement).text(firstDay);
        std::vector<UsageRecord> records;
        while (statement.executeStep()) {
            RowReader row = RowReader::of<UsageRecord>(statement);
            UsageRecord record;
            record.date = row.text();
            record.count = row.integer();
            record.totalSeconds = row.real();
            records.push_back(std::move(record));
        }
        return records;
    });
}

// ---- Sessions ------------------------------------------------------------------------------

std::future<void> TranscriptStore::saveSession(MeetingSession session) {
    return dbQueue_->submit([session = std::move(session)](SQLite::Database& db) { saveInTransaction(db, session); });
}

std::future<void> TranscriptStore::saveSession(MeetingSession session, std::vector<MeetingSegment> segments) {
    return dbQueue_->submit([session = std::move(session), segments = std::move(segments)](SQLite::Database& db) {
        SQLite::Transaction transaction(db);
        saveRow(db, session);
        for (const MeetingSegment& segment : segments) saveRow(db, segment);
        transaction.commit();
    });
}

std::future<void> TranscriptStore::updateSession(MeetingSession session) {
    return dbQueue_->submit([session = std::move(session)](SQLite::Database& db) {
        static const std::string sql = updateSql<MeetingSession>();
        SQLite::Transaction transaction(db);
        SQLite::Statement statement(db, sql);
        Binder binder(statement);
        bindFields(binder, session);
        binder.id(session.id);
        if (statement.exec() == 0)
            throw TranscriptStoreError::recordNotFound(std::string(MeetingSession::tableName), session.id.uuidString());
        transaction.commit();
    });
}

std::future<std::vector<MeetingSession>> TranscriptStore::fetchSessions(std::optional<std::string> sourceType,
                                                                         std::int64_t limit) {
    return dbQueue_->submit([sourceType = std::move(sourceType), limit](SQLite::Database& db) {
        static const std::string all = selectSql<MeetingSession>() + R"( ORDER BY "startedAt" DESC LIMIT ?)";
        static const std::string ofType =
            selectSql<MeetingSession>() + R"( WHERE "sourceType" = ? ORDER BY "startedAt" DESC LIMIT ?)";
        SQLite::Statement statement(db, sourceType ? ofType : all);
        Binder binder(statement);
        if (sourceType) binder.text(*sourceType);
        binder.integer(limit);
        return readAll<MeetingSession>(statement);
    });
}

std::future<void> TranscriptStore::deleteSession(Uuid id) {
    // The segments go through the cascading foreign key.
    return dbQueue_->submit([id](SQLite::Database& db) {
        deleteWhere(db, R"(DELETE FROM "meeting_sessions" WHERE "id" = ?)", [&](Binder& b) { b.id(id); });
    });
}

std::future<void> TranscriptStore::deleteAllSessions(std::optional<std::string> sourceType) {
    return dbQueue_->submit([sourceType = std::move(sourceType)](SQLite::Database& db) {
        if (sourceType) {
            deleteWhere(db, R"(DELETE FROM "meeting_sessions" WHERE "sourceType" = ?)",
                        [&](Binder& b) { b.text(*sourceType); });
        } else {
            deleteWhere(db, R"(DELETE FROM "meeting_sessions")");
        }
    });
}

std::future<std::vector<MeetingSession>> TranscriptStore::searchSessions(std::string query,
                                                                          std::optional<std::string> sourceType) {
    return dbQueue_->submit([pattern = containsPattern(query), sourceType = std::move(sourceType)](SQLite::Database& db) {
        // One statement with the matching session ids as a subquery: one state of the
        // database, and no limit on how many sessions can match (a bound list of ids would
        // run into SQLite's limit on parameters).
        static const std::string matching = R"("id" IN (SELECT DISTINCT "sessionID" FROM "meeting_segments" WHERE )" +
                                            std::string(kTextMatches) + ")";
        static const std::string all = selectSql<MeetingSession>() + " WHERE " + matching + R"( ORDER BY "startedAt" DESC)";
        static const std::string ofType = selectSql<MeetingSession>() + " WHERE " + matching +
                                          R"( AND "sourceType" = ? ORDER BY "startedAt" DESC)";
        SQLite::Statement statement(db, sourceType ? ofType : all);
        Binder binder(statement);
        binder.text(pattern);
        if (sourceType) binder.text(*sourceType);
        return readAll<MeetingSession>(statement);
    });
}

// ---- Segments ------------------------------------------------------------------------------

std::future<void> TranscriptStore::saveSegment(MeetingSegment segment) {
    return dbQueue_->submit([segment = std::move(segment)](SQLite::Database& db) { saveInTransaction(db, segment); });
}

std::future<void> TranscriptStore::updateCorrectedTexts(Uuid sessionID,
                                                        std::map<std::int64_t, std::string> correctedTexts) {
    if (correctedTexts.empty()) return readyFuture();
    return dbQueue_->submit([sessionID, texts = std::move(correctedTexts)](SQLite::Database& db) {
        SQLite::Transaction transaction(db);
        SQLite::Statement statement(
            db, R"(UPDATE "meeting_segments" SET "correctedText" = ? WHERE "sessionID" = ? AND "sequenceIndex" = ?)");
        for (const auto& [sequenceIndex, text] : texts) {
            statement.reset();
            Binder(statement).text(text).id(sessionID).integer(sequenceIndex);
            statement.exec();
        }
        transaction.commit();
    });
}

std::future<std::vector<MeetingSegment>> TranscriptStore::fetchSegments(Uuid sessionID) {
    return dbQueue_->submit([sessionID](SQLite::Database& db) {
        static const std::string sql =
            selectSql<MeetingSegment>() + R"( WHERE "sessionID" = ? ORDER BY "sequenceIndex" ASC)";
        SQLite::Statement statement(db, sql);
        Binder(statement).id(sessionID);
        return readAll<MeetingSegment>(statement);
    });
}

std::future<std::vector<MeetingSegment>> TranscriptStore::searchSegments(std::string query) {
    return dbQueue_->submit([pattern = containsPattern(query)](SQLite::Database& db) {
        static const std::string sql =
            selectSql<MeetingSegment>() + " WHERE " + kTextMatches + R"( ORDER BY "sequenceIndex" ASC)";
        SQLite::Statement statement(db, sql);
        Binder(statement).text(pattern);
        return readAll<MeetingSegment>(statement);
    });
}

// ---- User dictionary ---------------------------------------------------------------------------

std::future<void> TranscriptStore::saveDictionaryEntry(DictionaryEntry entry) {
    return dbQueue_->submit([entry = std::move(entry)](SQLite::Database& db) { saveInTransaction(db, entry); });
}

std::future<std::vector<DictionaryEntry>> TranscriptStore::fetchDictionaryEntries(bool enabledOnly) {
    return dbQueue_->submit([enabledOnly](SQLite::Database& db) {
        static const std::string all = selectSql<DictionaryEntry>() + R"( ORDER BY "createdAt" ASC)";
        static const std::string enabled =
            selectSql<DictionaryEntry>() + R"( WHERE "enabled" != 0 ORDER BY "createdAt" ASC)";
        SQLite::Statement statement(db, enabledOnly ? enabled : all);
        return readAll<DictionaryEntry>(statement);
    });
}

std::future<void> TranscriptStore::deleteDictionaryEntry(Uuid id) {
    return dbQueue_->submit([id](SQLite::Database& db) {
        deleteWhere(db, R"(DELETE FROM "user_dictionary" WHERE "id" = ?)", [&](Binder& b) { b.id(id); });
    });
}

std::future<void> TranscriptStore::deleteAllDictionaryEntries() {
    return dbQueue_->submit([](SQLite::Database& db) { deleteWhere(db, R"(DELETE FROM "user_dictionary")"); });
}

}  // namespace velory
