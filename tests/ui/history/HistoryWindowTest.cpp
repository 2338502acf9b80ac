// ctest-qt-platform: offscreen
// The history window on a real transcript database: the transcript tab's day groups,
// typing rule, empty states, deletions and copy; the session tabs' kinds, limits, searches,
// load errors, alerts and selection; the session detail's rows and copy text. Time runs on
// the manual clock; every wait is for the tab's own store task to end.
#include "tests/ui/history/HistoryTesting.h"
#include "tests/ui/TranslationViewsTesting.h"

#include "velory/app/Translations.h"
#include "velory/history/HistoryLogic.h"
#include "velory/ui/DesignTokens.h"
#include "velory/history/HistoryView.h"
#include "velory/history/RowTextLayout.h"
#include "velory/ui/SegmentedPicker.h"
#include "velory/history/SessionDetailView.h"
#include "velory/history/SessionHistoryTab.h"
#include "velory/history/TranscriptHistoryTab.h"

#include "VeloryCore/storage/DatabaseQueue.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <future>

namespace velory::app::test {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh object of this class, and so its own app with the state and store behind
// it. The locale is the exception: setDisplayLocale changes a setting outside the object, so SetUp
// and TearDown handle it explicitly.
class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the app starts and before a test builds a tab. The expected texts ("Dec 16,
        // 2026") and the day a transcript belongs to both follow from this locale and zone.
        setDisplayLocale(QLocale(QLocale::English, QLocale::UnitedStates), "Asia/Tokyo");
        state = &app.start();
    }
    // Puts the locale back for tests that switch to Japanese or UTC halfway, and drops the Tokyo
    // zone by giving none.
    void TearDown() override { setDisplayLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Dereferences whatever store the state holds now, so it must not be called between
    // setTranscriptStore(nullptr) and the setting of a new store. Calls after a replacement reach
    // the new store.
    TranscriptStore& store() { return *state->transcriptStore(); }
    // The file behind the store. Tests open it over a second SQLite connection to insert rows in
    // bulk or to make the store's next statements fail.
    std::filesystem::path databaseFile() const { return TranscriptStore::databasePath(); }

    // Works for any type with pendingTasks(), so the single tabs and the whole HistoryView share
    // it. Call it after each action that starts store work: the tab's state, its shown content and
    // its signal counts are final only then.
    template <typename Tab>
    static void settle(Tab& tab) {
        processEventsUntil([&] { return tab.pendingTasks() == 0; });
        // One more pass delivers what the last finished task itself posted to the event loop.
        QCoreApplication::processEvents();
    }
    // Moves the manual clock and lets the sleepers it woke run.
    void advance(std::chrono::milliseconds by) {
        app.clock().advance(by);
        // A woken sleeper may post further work to the loop, which a single pass could miss. Five
        // bounded passes let such a chain run without waiting for a particular result; tests that
        // need one add processEventsUntil.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    static std::vector<std::string> texts(const TranscriptHistoryTab& tab) {
        std::vector<std::string> shown;
        for (const TranscriptRecord& record : tab.state().records) shown.push_back(record.text);
        return shown;
    }
    static std::vector<std::string> titles(const SessionHistoryTab& tab) {
        std::vector<std::string> shown;
        for (const MeetingSession& s : tab.state().sessions) shown.push_back(s.title.value_or("<none>"));
        return shown;
    }
    // Finds the button by its exact shown text, so callers pass the same translated string the
    // alert uses. A failed ASSERT or FAIL leaves only this helper: the test is marked failed but
    // goes on after the call.
    static void clickAlertButton(QMessageBox* alert, const QString& text) {
        ASSERT_NE(alert, nullptr);
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no button " << text.toStdString();
    }

    TestApp app;
    // Points to what app.start() returned, so it is null until SetUp has run and must not be used
    // after app is gone.
    AppState* state = nullptr;
};

// ---- transcript tab ----

TEST_F(HistoryWindowTest, TranscriptsGroupByLocalDayNewestFirstAcrossMidnight) {
    fillHistory(store());
    TranscriptHistoryTab tab(*state);
    settle(tab);
    // The two transcripts around midnight are the point here. 00:01 on Dec 16 in Tokyo is 15:01
    // UTC on Dec 15, and 23:59 on Dec 15 is 14:59 UTC the same day. Grouping by UTC would put both
    // under one day; local grouping parts them.
    const std::vector<DateGroup> groups = tab.groupedRecords();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].key, QStringLiteral("Dec 16, 2026"));
    EXPECT_EQ(groups[1].key, QStringLiteral("Dec 15, 2026"));
    EXPECT_EQ(groups[2].key, QStringLiteral("Dec 14, 2026"));
    ASSERT_EQ(groups[0].records.size(), 2u);
    EXPECT_EQ(groups[0].records[0].text, "morning notes about the launch");
    EXPECT_EQ(groups[0].records[1].text, "just after midnight");
    ASSERT_EQ(groups[1].records.size(), 2u);
    EXPECT_EQ(groups[1].records[0].text, "just before midnight");
    // The list shows one header per day, then its rows.
    TranscriptListModel& model = *tab.model();
    // Three headers and five transcripts make eight rows: header 0, rows 1 and 2, header 3, rows 4
    // and 5, header 6, row 7. Tests that want the first transcript therefore take model row 1.
    ASSERT_EQ(model.rowCount(), 8);
    EXPECT_TRUE(model.index(0).data(TranscriptListModel::isHeaderRole).toBool());
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Dec 16, 2026"));
    EXPECT_EQ(model.index(3).data().toString(), QStringLiteral("Dec 15, 2026"));
    EXPECT_EQ(tab.content()->shown(), HistoryContent::list);
    EXPECT_TRUE(tab.headerBar()->deleteAllButton()->isVisibleTo(&tab));
}

TEST_F(HistoryWindowTest, DatesFollowTheDisplayLocale) {
    // Only the language changes here, the zone stays Tokyo, so the days are the same as before and
    // just their format differs.
    setDisplayLocale(QLocale(QLocale::Japanese, QLocale::Japan), "Asia/Tokyo");
    EXPECT_EQ(mediumDateText(tokyo(2026, 12, 16, 0, 1)), QStringLiteral("2026/12/16"));
    EXPECT_EQ(mediumDateText(tokyo(2026, 12, 15, 23, 59)), QStringLiteral("2026/12/15"));
    EXPECT_EQ(shortTimeText(tokyo(2026, 12, 15, 23, 59)), QStringLiteral("23:59"));
    setDisplayLocale(QLocale(QLocale::English, QLocale::UnitedStates), "UTC");
    // The same instant that reads Dec 16 in Tokyo is 15:01 on Dec 15 in UTC: the zone given to
    // setDisplayLocale decides the day, not the machine's own zone.
    EXPECT_EQ(mediumDateText(tokyo(2026, 12, 16, 0, 1)), QStringLiteral("Dec 15, 2026"));
}

TEST_F(HistoryWindowTest, TypingSearchesOnceAfterTheDelayReturnSearchesAtOnceClearReloads) {
    fillHistory(store());
    TranscriptHistoryTab tab(*state);
    settle(tab);
    QStringList searches;
    int loads = 0;
    // Connected after the first settle, so the load the tab starts on its own is not counted.
    QObject::connect(&tab, &TranscriptHistoryTab::storeTaskStarted, [&](const QString& kind, const QString& query) {
        if (kind == QStringLiteral("search")) searches.push_back(query);
        if (kind == QStringLiteral("load")) ++loads;
    });
    QLineEdit* field = tab.headerBar()->field();
    // Three key presses but one expected search. The manual clock stands still while typing, so
    // the delay runs out 300 ms after the last key: nothing at 299 ms, the search for the whole
    // "mid" at 300 ms.
    QTest::keyClicks(field, QStringLiteral("mid"));
    advance(299ms);
    EXPECT_TRUE(searches.isEmpty());
    advance(1ms);
    processEventsUntil([&] { return searches.size() == 1; });
    settle(tab);
    EXPECT_EQ(searches, QStringList{QStringLiteral("mid")});
    EXPECT_EQ(texts(tab), (std::vector<std::string>{"just after midnight", "just before midnight"}));
    EXPECT_TRUE(tab.headerBar()->clearButton()->isVisibleTo(&tab));

    // Typing then Return: one search now, one when the delay ends.
    searches.clear();
    QTest::keyClicks(field, QStringLiteral("n"));
    QTest::keyClick(field, Qt::Key_Return);
    // Checked without running the event loop in between: Return must start its search inside the
    // key press itself. The search already waiting from the typed "n" is not cancelled by it,
    // which is why a second one for the same text follows at 300 ms.
    EXPECT_EQ(searches, QStringList{QStringLiteral("midn")});
    advance(300ms);
    processEventsUntil([&] { return searches.size() == 2; });
    settle(tab);
    EXPECT_EQ(searches.last(), QStringLiteral("midn"));

    // Clear: the recent list, loaded twice (the button, then the emptied field).
    loads = 0;
    QTest::mouseClick(tab.headerBar()->clearButton(), Qt::LeftButton);
    settle(tab);
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(field->text().isEmpty());
    // Two loads ran, yet the list holds the five stored transcripts once: a load replaces the
    // records and does not append to them.
    EXPECT_EQ(tab.state().records.size(), 5u);
    EXPECT_FALSE(tab.headerBar()->clearButton()->isVisibleTo(&tab));
}

TEST_F(HistoryWindowTest, EmptyStatesSayWhetherASearchFoundNothing) {
    {
        // This tab loads from a still empty database and is destroyed at the end of the block. The
        // store is filled only afterwards, so the second tab is the one that sees transcripts and
        // its empty list can come from the search alone.
        TranscriptHistoryTab tab(*state);
        settle(tab);
        EXPECT_EQ(tab.content()->shown(), HistoryContent::empty);
        EXPECT_EQ(tab.emptyStateText(), qtTrId("history.empty"));
        EXPECT_FALSE(tab.headerBar()->deleteAllButton()->isVisibleTo(&tab));
    }
    fillHistory(store());
    TranscriptHistoryTab tab(*state);
    settle(tab);
    QTest::keyClicks(tab.headerBar()->field(), QStringLiteral("zzz"));
    QTest::keyClick(tab.headerBar()->field(), Qt::Key_Return);
    settle(tab);
    EXPECT_EQ(tab.content()->shown(), HistoryContent::empty);
    EXPECT_EQ(tab.emptyStateText(), qtTrId("history.search_empty"));
    EXPECT_FALSE(tab.headerBar()->deleteAllButton()->isVisibleTo(&tab));
}

TEST_F(HistoryWindowTest, DeleteAllAsksAndDeletesEveryTranscriptAlsoUnderAQuery) {
    fillHistory(store());
    TranscriptHistoryTab tab(*state);
    settle(tab);
    QTest::keyClicks(tab.headerBar()->field(), QStringLiteral("midnight"));
    QTest::keyClick(tab.headerBar()->field(), Qt::Key_Return);
    settle(tab);
    ASSERT_EQ(tab.state().records.size(), 2u);

    QTest::mouseClick(tab.headerBar()->deleteAllButton(), Qt::LeftButton);
    // Cancel first: the store must still hold all five. The check asks the store and not the tab,
    // whose list shows only the two hits of the query.
    clickAlertButton(tab.deleteAllAlert(), qtTrId("history.cancel_button"));
    settle(tab);
    EXPECT_EQ(store().fetchRecent(100, 0).get().size(), 5u);

    QTest::mouseClick(tab.headerBar()->deleteAllButton(), Qt::LeftButton);
    // The cancelled alert may still be on its way out when the button is clicked again. The wait
    // ends on a visible alert or on none at all; in the second case clickAlertButton reports the
    // null pointer, so the test fails there and does not hang here.
    processEventsUntil([&] { return tab.deleteAllAlert() == nullptr || tab.deleteAllAlert()->isVisible(); });
    clickAlertButton(tab.deleteAllAlert(), qtTrId("history.delete_button"));
    settle(tab);
    // All five are gone, not just the two hits for "midnight". The query is still in the field, so
    // the empty list speaks of a search without results and not of an empty history.
    EXPECT_TRUE(store().fetchRecent(100, 0).get().empty());
    EXPECT_EQ(tab.emptyStateText(), qtTrId("history.search_empty"));
}

TEST_F(HistoryWindowTest, TheLastTranscriptionLeavesThePopoverWithTheHistory) {
    const HistoryFixture fixture = fillHistory(store());
    TranscriptHistoryTab tab(*state);
    settle(tab);
    // The fixture's list is newest first, so front() is the 9:30 transcript of Dec 16 and back()
    // the oldest one. The reference stays valid because the tab works on its own records, not on
    // the fixture's.
    const TranscriptRecord& newest = fixture.transcripts.front();
    state->setLastTranscription(newest);

    tab.deleteRecord(fixture.transcripts.back());
    settle(tab);
    EXPECT_EQ(state->lastTranscription(), std::optional<TranscriptRecord>(newest)) << "another record went";
    tab.deleteRecord(newest);
    settle(tab);
    EXPECT_EQ(state->lastTranscription(), std::nullopt) << "the shown one went";

    // Takes the second transcript, which is still stored after the two single deletions, so that
    // the delete-all has a shown transcription to clear.
    state->setLastTranscription(fixture.transcripts[1]);
    QTest::mouseClick(tab.headerBar()->deleteAllButton(), Qt::LeftButton);
    processEventsUntil([&] { return tab.deleteAllAlert() == nullptr || tab.deleteAllAlert()->isVisible(); });
    clickAlertButton(tab.deleteAllAlert(), qtTrId("history.delete_button"));
    settle(tab);
    EXPECT_TRUE(store().fetchRecent(100, 0).get().empty());
    EXPECT_EQ(state->lastTranscription(), std::nullopt) << "deleting everything leaves nothing to show";
}

TEST_F(HistoryWindowTest, DeletingRowsUnderAQueryKeepsTheQueryAndShowsTheRemainingHits) {
    const HistoryFixture fixture = fillHistory(store());
    TranscriptHistoryTab tab(*state);
    settle(tab);
    QTest::keyClicks(tab.headerBar()->field(), QStringLiteral("midnight"));
    QTest::keyClick(tab.headerBar()->field(), Qt::Key_Return);
    settle(tab);
    // The deletion goes through a real click on a painted row, so the list needs a size and an
    // exposed window before visualRect gives usable positions.
    tab.resize(640, 480);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    auto clickDeleteOfFirstRow = [&] {
        // Row 1: row 0 is the day header.
        const QRect rect = tab.listView()->visualRect(tab.model()->index(1));
        // The buttons are painted by the delegate and are no widgets of their own. The click
        // therefore goes to the viewport, at the centre of the rectangle the delegate computes
        // from the row's rectangle.
        QTest::mouseClick(tab.listView()->viewport(), Qt::LeftButton, {}, HistoryRowDelegate::deleteButtonRect(rect).center());
        settle(tab);
    };
    clickDeleteOfFirstRow();
    EXPECT_EQ(tab.headerBar()->field()->text(), QStringLiteral("midnight"));
    // The first click removes the 00:01 transcript of Dec 16. What remains is the hit of Dec 15
    // with its header, hence two model rows, and no transcripts that do not match the query come
    // back.
    EXPECT_EQ(texts(tab), std::vector<std::string>{"just before midnight"});
    EXPECT_EQ(tab.content()->shown(), HistoryContent::list);
    // The day the deleted row was the only one of went with it.
    EXPECT_EQ(tab.model()->rowCount(), 2);

    clickDeleteOfFirstRow();
    EXPECT_EQ(tab.headerBar()->field()->text(), QStringLiteral("midnight"));
    EXPECT_TRUE(tab.state().records.empty());
    EXPECT_EQ(tab.content()->shown(), HistoryContent::empty);
    EXPECT_EQ(tab.emptyStateText(), qtTrId("history.search_empty"));
    EXPECT_FALSE(tab.headerBar()->deleteAllButton()->isVisibleTo(&tab));
    // Of five stored transcripts the two hits were deleted; the three the query had hidden are
    // untouched.
    EXPECT_EQ(store().fetchRecent(10, 0).get().size(), 3u);
}

// The row's text as the delegate lays it out: at most three lines, the text's line breaks
// kept, an ellipsis where text is left out, and the match of a search in view.
TEST(HistoryRowText, RowsShowAtMostThreeLinesAroundTheMatch) {
    const QFont& font = tokens::monoBody();
    const QFontMetrics metrics(font);
    // Wide enough that none of the short cases below wraps, so only the line breaks in the text
    // decide the lines.
    const int wide = 400;
    const QString e(QChar(0x2026));
    struct Case {
        const char* name;
        QString text;
        QString query;
        QStringList lines;
    };
    const Case cases[] = {
        {"one line", QStringLiteral("short"), QString(), {QStringLiteral("short")}},
        {"empty", QString(), QString(), {QString()}},
        {"three bullets, each its own line",
         QStringLiteral("\u2022 send the report\n\u2022 book the room\n\u2022 call the client"),
         QString(),
         {QStringLiteral("\u2022 send the report"), QStringLiteral("\u2022 book the room"),
          QStringLiteral("\u2022 call the client")}},
        {"three bullets, the middle one found",
         QStringLiteral("\u2022 send the report\n\u2022 book the room\n\u2022 call the client"),
         QStringLiteral("ROOM"),
         {QStringLiteral("\u2022 send the report"), QStringLiteral("\u2022 book the room"),
          QStringLiteral("\u2022 call the client")}},
        {"four lines, nothing searched", QStringLiteral("one\ntwo\nthree\nfour"), QString(),
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") + e}},
        {"a match in the first line", QStringLiteral("one\ntwo\nthree\nfour"), QStringLiteral("on"),
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") + e}},
        {"a match in a middle line, text on both sides",
         QStringLiteral("one\ntwo\nthree\nfour budget\nfive\nsix"), QStringLiteral("Budget"),
         {e + QStringLiteral("three"), QStringLiteral("four budget"), QStringLiteral("five") + e}},
        {"a match in the last line", QStringLiteral("one\ntwo\nthree\nfour\nfive x"), QStringLiteral("x"),
         {e + QStringLiteral("three"), QStringLiteral("four"), QStringLiteral("five x")}},
        {"windows line breaks and a blank line", QStringLiteral("one\r\n\r\nthree\r\nfour"), QStringLiteral("four"),
         {e, QStringLiteral("three"), QStringLiteral("four")}},
        {"a query that is not there shows the start", QStringLiteral("one\ntwo\nthree\nfour"), QStringLiteral("zzz"),
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") + e}},
        // LIKE folds ASCII letters only; "CAF\u00C9" does not match "caf\u00E9".
        {"non-ASCII case is not folded", QStringLiteral("a\nb\nc\nd caf\u00e9"), QStringLiteral("CAF\u00C9"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") + e}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowTextLines(c.text, c.query, font, wide), c.lines);
    }

    // Wrapped paragraphs: every line fits, and the match is shown whole.
    QString words;
    // Forty numbered words, so the searched word occurs once and lies far from both ends. The
    // Japanese text below does the same without spaces: its searched part stands once between two
    // repeated runs, and lines can break inside it.
    for (int i = 0; i < 40; ++i) words += QStringLiteral("word%1 ").arg(i);
    const QString japanese = QStringLiteral("\u4eca\u65e5\u306f\u4f1a\u8b70\u306e\u8cc7\u6599\u3092\u78ba\u8a8d")
                                 .repeated(12) +
                             QStringLiteral("\u4e88\u7b97\u6848") +
                             QStringLiteral("\u6765\u9031\u307e\u3067\u306b\u304a\u9858\u3044\u3057\u307e\u3059").repeated(12);
    // Room for two words and the start of a third. Measuring in the font itself keeps the text far
    // longer than three lines whatever font the machine provides.
    const int narrow = metrics.horizontalAdvance(QStringLiteral("word10 word11 w"));
    for (const auto& [text, query] : {std::pair{words, QStringLiteral("word33")}, std::pair{words, QStringLiteral("WORD21")},
                                      std::pair{japanese, QStringLiteral("\u4e88\u7b97\u6848")},
                                      std::pair{words, QString()}}) {
        SCOPED_TRACE(query.toStdString());
        const QStringList lines = rowTextLines(text, query, font, narrow);
        ASSERT_EQ(lines.size(), 3);
        for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), narrow) << line.toStdString();
        // Holds for each pair: no match lies near the end, and without a query the start is shown,
        // so text is always left out after the third line.
        EXPECT_TRUE(lines.last().endsWith(e));
        if (query.isEmpty()) {
            EXPECT_TRUE(lines.first().startsWith(QStringLiteral("word0")));
        } else {
            // The match starts on the middle line (and may run on into the last).
            EXPECT_TRUE(lines.first().startsWith(e));
            const QString q = query.toLower();
            const QString middle = lines[1].toLower();
            // The last two lines are joined before looking, because a match may be split by the
            // line break. The ellipses sit at the outer ends of the three lines and do not come
            // between the halves.
            EXPECT_TRUE((middle + lines[2].toLower()).contains(q)) << lines.join(QStringLiteral(" | ")).toStdString();
            bool startsInTheMiddle = middle.contains(q);
            // Accepts a match that begins in the middle line and runs on: the line must then end
            // with some beginning of the query. For a query of three characters, k tries its first
            // one and its first two; the whole query is covered by contains above.
            for (int k = 1; k < q.size(); ++k) startsInTheMiddle = startsInTheMiddle || middle.endsWith(q.left(k));
            EXPECT_TRUE(startsInTheMiddle) << lines.join(QStringLiteral(" | ")).toStdString();
        }
    }
    // The result is an index into the text, found without regard to ASCII case: "World" begins at
    // 6 in "Hello World". An empty query matches nothing and gives -1, not 0.
    EXPECT_EQ(searchMatchStart(QStringLiteral("Hello World"), QStringLiteral("wORLD")), 6);
    EXPECT_EQ(searchMatchStart(QStringLiteral("Hello"), QString()), -1);
}

TEST_F(HistoryWindowTest, AMultiLineDictationFoundByAWordOfItsMiddleLineShowsThatWordAndRowsDoNotOverlap) {
    fillHistory(store());
    // Noon on Dec 16 is later than the fixture's newest transcript at 9:30, so this one comes
    // first, in model row 1 below the day's header.
    store().save(transcriptAt(tokyo(2026, 12, 16, 12, 0),
                              "\u2022 send the report\n\u2022 book the room\n\u2022 call the client\n\u2022 order lunch\n"
                              "\u2022 confirm the agenda with the marketing team before noon",
                              "Editor"))
        .get();
    TranscriptHistoryTab tab(*state);
    tab.resize(420, 480);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    settle(tab);
    // Rows are laid out in the viewport, which is narrower than the tab where a frame or scroll
    // bar takes room. textLines must get the same width as the painting or it would break the
    // lines elsewhere.
    const int width = tab.listView()->viewport()->width();
    auto expectNoOverlap = [&] {
        QListView& list = *tab.listView();
        for (int row = 0; row + 1 < tab.model()->rowCount(); ++row) {
            // QRect::bottom() is the last pixel line inside the rectangle, so for rows that
            // directly follow each other it is one less than the top of the row below.
            const QRect rect = list.visualRect(tab.model()->index(row));
            const QRect below = list.visualRect(tab.model()->index(row + 1));
            EXPECT_LE(rect.bottom(), below.top()) << "row " << row;
            // A header has neither text lines nor buttons, so the height check applies to
            // transcript rows only.
            if (tab.model()->index(row).data(TranscriptListModel::isHeaderRole).toBool()) continue;
            // The row is as tall as its lines and its caption: the buttons lie inside it.
            const QStringList lines = HistoryRowDelegate::textLines(tab.model()->index(row), width);
            EXPECT_GE(rect.height(), lines.size() * QFontMetrics(tokens::monoBody()).lineSpacing());
            EXPECT_TRUE(rect.contains(HistoryRowDelegate::deleteButtonRect(rect)));
        }
    };
    // The recent list: the dictation's first three lines, the third elided.
    ASSERT_EQ(tab.state().records.front().text.substr(0, 3), "\u2022");
    QStringList lines = HistoryRowDelegate::textLines(tab.model()->index(1), width);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("\u2022 send the report"));
    EXPECT_EQ(lines[2], QStringLiteral("\u2022 call the client\u2026"));
    expectNoOverlap();

    QTest::keyClicks(tab.headerBar()->field(), QStringLiteral("lunch"));
    QTest::keyClick(tab.headerBar()->field(), Qt::Key_Return);
    settle(tab);
    ASSERT_EQ(tab.state().records.size(), 1u);
    lines = HistoryRowDelegate::textLines(tab.model()->index(1), width);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("\u2026\u2022 call the client"));
    EXPECT_EQ(lines[1], QStringLiteral("\u2022 order lunch"));
    EXPECT_TRUE(lines[2].endsWith(QChar(0x2026)));
    expectNoOverlap();
}

TEST_F(HistoryWindowTest, ListsComeAPageAtATimeAsTheListIsScrolled) {
    // 450 transcripts a minute apart, every third one mentioning the budget, saved in one
    // transaction from a second connection.
    {
        SQLite::Database db(databaseFile().string(), SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(db);
        // The values go in by column position, with the duration, the missing source app and the
        // language fixed. A change to the columns of the table must be repeated here. These rows
        // do not pass through TranscriptStore::save, so the searches below also depend on finding
        // rows that were written directly.
        SQLite::Statement insert(db, R"(INSERT INTO "transcripts" VALUES (?, ?, ?, 4.25, NULL, 'en'))");
        for (int i = 0; i < 450; ++i) {
            const Uuid id = Uuid::random();
            // The statement is prepared once and run 450 times; it has to be reset before new
            // values can be bound.
            insert.reset();
            insert.bind(1, id.bytes().data(), 16);
            // instantText gives the text form of the time that is stored, on which the order of
            // the list rests. The minutes run from 00:00 to 07:29 of one Tokyo day, so all rows
            // share one day header and "note 449" is the newest.
            insert.bind(2, instantText(tokyo(2026, 12, 1, 0, 0) + std::chrono::minutes{i}));
            insert.bind(3, "note " + std::to_string(i) + (i % 3 == 0 ? " budget" : ""));
            insert.exec();
        }
        // Without the commit the transaction would be rolled back at the end of the block. The tab
        // is built after it and so finds all 450 rows in its first load.
        transaction.commit();
    }
    TranscriptHistoryTab tab(*state);
    tab.resize(640, 480);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    QStringList more;
    // Connected before the first settle, so a further page requested while the window is being
    // laid out would be noticed too.
    QObject::connect(&tab, &TranscriptHistoryTab::storeTaskStarted, [&](const QString& kind, const QString& query) {
        if (kind == QStringLiteral("more")) more.push_back(query);
    });
    settle(tab);
    ASSERT_EQ(tab.state().records.size(), 200u);
    EXPECT_TRUE(tab.hasMore());
    EXPECT_EQ(tab.state().records.front().text, "note 449");
    EXPECT_TRUE(more.isEmpty());  // the first page fills the window
    auto scrollToTheEnd = [&] {
        // Once the list has laid out its last row.
        processEventsUntil([&] {
            return tab.listView()->visualRect(tab.model()->index(tab.model()->rowCount() - 1)).isValid();
        });
        // Reaching the maximum of the scroll bar is what asks for the next page. The maximum is
        // right only when the last row has its place, hence the wait before it; settle then lets
        // the page arrive.
        tab.listView()->verticalScrollBar()->setValue(tab.listView()->verticalScrollBar()->maximum());
        settle(tab);
    };
    const int scrolledTo = [&] {
        scrollToTheEnd();
        return tab.listView()->verticalScrollBar()->value();
    }();
    // One request, carrying an empty query because nothing is searched. A page holds 200 records,
    // so the list grows from 200 to 400 and then by the remaining 50, after which hasMore turns
    // false.
    EXPECT_EQ(more, QStringList{QString()});
    ASSERT_EQ(tab.state().records.size(), 400u);
    // The page went in below: the rows above stayed where they were.
    EXPECT_EQ(tab.listView()->verticalScrollBar()->value(), scrolledTo);
    scrollToTheEnd();
    ASSERT_EQ(tab.state().records.size(), 450u);
    EXPECT_FALSE(tab.hasMore());
    EXPECT_EQ(tab.state().records.back().text, "note 0 budget");
    scrollToTheEnd();
    // Scrolling to the end once more starts no third request, since the last page has already
    // shown that nothing follows.
    EXPECT_EQ(more.size(), 2);

    // A search: 150 hits, the first 200 at most at once, then the rest.
    QTest::keyClicks(tab.headerBar()->field(), QStringLiteral("budget"));
    QTest::keyClick(tab.headerBar()->field(), Qt::Key_Return);
    settle(tab);
    // Every third of the numbers 0 to 449 carries the word, which makes 150 hits. They fit in one
    // page, so no more are announced.
    EXPECT_EQ(tab.state().records.size(), 150u);
    EXPECT_FALSE(tab.hasMore());
    // All 450 texts contain "note", so this search is paged as well. The manual clock is not
    // advanced here, so no delayed search can mix with the one Return starts.
    tab.headerBar()->field()->setText(QStringLiteral("note"));
    QTest::keyClick(tab.headerBar()->field(), Qt::Key_Return);
    settle(tab);
    EXPECT_EQ(tab.state().records.size(), 200u);
    scrollToTheEnd();
    // The request for a further page carries the running query. Otherwise unfiltered records would
    // be appended to the hits.
    EXPECT_EQ(more.last(), QStringLiteral("note"));
    EXPECT_EQ(tab.state().records.size(), 400u);
}

TEST_F(HistoryWindowTest, CopyLeavesOnlyThePlainTextAndShowsTheCheckMarkForTwoSeconds) {
    fillHistory(store());
    TranscriptHistoryTab tab(*state);
    settle(tab);
    // Fills the clipboard with an image and HTML first. If the copy only added its text to the
    // earlier content, the exact list of formats checked below would show it. The clipboard takes
    // ownership of the object, so it is not deleted here.
    auto* earlier = new QMimeData;
    earlier->setImageData(QImage(4, 4, QImage::Format_RGB32));
    earlier->setHtml(QStringLiteral("<b>old</b>"));
    QGuiApplication::clipboard()->setMimeData(earlier);

    tab.resize(640, 480);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    const QModelIndex row = tab.model()->index(1);
    // The position is worked out once and used for both clicks; the row does not move, because a
    // copy changes only its mark.
    const QPoint copyAt = HistoryRowDelegate::copyButtonRect(tab.listView()->visualRect(row)).center();
    QTest::mouseClick(tab.listView()->viewport(), Qt::LeftButton, {}, copyAt);
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(now->text(), QStringLiteral("morning notes about the launch"));
    EXPECT_TRUE(row.data(TranscriptListModel::copiedRole).toBool());

    // The first copy is at 0 ms and the second at 1500 ms. The mark is still there at 1999 ms and
    // gone at 2000 ms, so the two seconds count from the first copy and the second does not extend
    // them.
    advance(1500ms);
    QTest::mouseClick(tab.listView()->viewport(), Qt::LeftButton, {}, copyAt);  // a second copy
    advance(499ms);
    EXPECT_TRUE(tab.model()->index(1).data(TranscriptListModel::copiedRole).toBool());
    advance(1ms);
    processEventsUntil([&] { return !tab.model()->index(1).data(TranscriptListModel::copiedRole).toBool(); });
    SUCCEED();
}

TEST_F(HistoryWindowTest, FailedDeletesReloadWhatTheStoreHoldsAndAFailedLoadShowsTheEmptyList) {
    fillHistory(store());
    TranscriptHistoryTab tab(*state);
    settle(tab);
    {
        SQLite::Database second(databaseFile().string(), SQLite::OPEN_READWRITE);
        // From here on each attempt to delete a transcript is aborted by the database, for a
        // single row as for all. The trigger belongs to the file's schema, so it also acts on the
        // store's own connection after this one is closed.
        second.exec(R"(CREATE TRIGGER "keep" BEFORE DELETE ON "transcripts" BEGIN SELECT RAISE(ABORT, 'kept'); END)");
    }
    int loads = 0;
    QObject::connect(&tab, &TranscriptHistoryTab::storeTaskStarted, [&](const QString& kind, const QString&) {
        if (kind == QStringLiteral("load")) ++loads;
    });
    // A copy, not a reference: the reloads after the failed deletions replace the tab's records.
    const TranscriptRecord newest = tab.state().records.front();
    state->setLastTranscription(newest);
    tab.deleteAllRecords();
    settle(tab);
    EXPECT_EQ(loads, 1);  // a failed delete-all reloads
    EXPECT_EQ(state->lastTranscription(), std::optional<TranscriptRecord>(newest)) << "still in the history";
    EXPECT_EQ(tab.state().records.size(), 5u);
    tab.deleteRecord(tab.state().records.front());
    settle(tab);
    // A failed single deletion reloads too, so the row is shown again if the tab had already taken
    // it out. The popover's transcription may be cleared only once the store has really deleted
    // it.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(state->lastTranscription(), std::optional<TranscriptRecord>(newest)) << "a failed delete keeps it";
    EXPECT_EQ(tab.state().records.size(), 5u);
    // The failed delete-all left the search index as it was.
    EXPECT_EQ(store().search("midnight").get().size(), 2u);

    {
        SQLite::Database second(databaseFile().string(), SQLite::OPEN_READWRITE);
        second.exec(R"(DROP TRIGGER "keep")");
        second.exec(R"(DROP TABLE "transcripts")");
    }
    tab.loadRecords();
    settle(tab);
    // On this tab a failed load of an existing store looks like an empty history. The session tabs
    // behave differently: they show the load error and keep their old list behind it.
    EXPECT_EQ(tab.content()->shown(), HistoryContent::empty);
    EXPECT_EQ(tab.emptyStateText(), qtTrId("history.empty"));
}

TEST_F(HistoryWindowTest, WithoutAStoreTheLoadErrorStays) {
    // An absent store is a failure, never an empty history: every action leaves the error.
    state->setTranscriptStore(nullptr);
    TranscriptHistoryTab tab(*state);
    settle(tab);
    EXPECT_EQ(tab.content()->shown(), HistoryContent::loadError);
    EXPECT_EQ(tab.errorText(), qtTrId("history.load_error"));
    QTest::keyClicks(tab.headerBar()->field(), QStringLiteral("abc"));
    QTest::keyClick(tab.headerBar()->field(), Qt::Key_Return);
    settle(tab);
    EXPECT_EQ(tab.content()->shown(), HistoryContent::loadError);
    tab.deleteAllRecords();
    // This record was never stored. Any will do, because the call has to stop at the absent store
    // and leave the error in place.
    tab.deleteRecord(transcriptAt(tokyo(2026, 1, 1, 0, 0), "x", std::nullopt));
    settle(tab);
    EXPECT_EQ(tab.content()->shown(), HistoryContent::loadError);
    EXPECT_TRUE(tab.state().records.empty());
}

// ---- session tabs ----

TEST_F(HistoryWindowTest, EachSessionTabListsSearchesAndDeletesOnlyItsKind) {
    // The 60 extra meetings start on Nov 1 and lie an hour apart, so all are older than the
    // fixture's three of December. The 50 newest of the 63 are those three and then "Meeting 59"
    // down to "Meeting 13", at indexes 3 and 49.
    const HistoryFixture fixture = fillHistory(store(), 60);
    SessionHistoryTab meetings(*state, "meeting");
    SessionHistoryTab monologues(*state, "monologue");
    settle(meetings);
    settle(monologues);
    ASSERT_EQ(meetings.state().sessions.size(), 50u);  // of 63 meetings, the 50 newest
    EXPECT_EQ(meetings.state().sessions[0].id, fixture.meeting.id);
    EXPECT_EQ(meetings.state().sessions[3].title, "Meeting 59");
    EXPECT_EQ(meetings.state().sessions[49].title, "Meeting 13");
    EXPECT_EQ(titles(monologues), std::vector<std::string>{"Thinking aloud"});

    // "budget" is in segments of both kinds; "Weekly" is a title, and a segment of another.
    for (SessionHistoryTab* tab : {&meetings, &monologues}) {
        QTest::keyClicks(tab->headerBar()->field(), QStringLiteral("budget"));
        QTest::keyClick(tab->headerBar()->field(), Qt::Key_Return);
        settle(*tab);
    }
    // The only meeting that mentions the budget in a segment is the one titled "", so the expected
    // list is one empty string and not an empty list.
    EXPECT_EQ(titles(meetings), std::vector<std::string>{""});
    EXPECT_EQ(titles(monologues), std::vector<std::string>{"Thinking aloud"});
    meetings.headerBar()->field()->setText(QStringLiteral("Weekly"));
    QTest::keyClick(meetings.headerBar()->field(), Qt::Key_Return);
    settle(meetings);
    // The search looks into the segments and not into the titles: "Weekly sync" is not found by
    // its own title, while the meeting titled "" is, through its segment's "Weekly numbers".
    EXPECT_EQ(titles(meetings), std::vector<std::string>{""});

    // Runs while "budget" is still the query of this tab. The counts read from the store show that
    // its kind alone is emptied and all 63 meetings remain.
    monologues.deleteAllSessions();
    settle(monologues);
    EXPECT_EQ(monologues.content()->shown(), HistoryContent::empty);
    EXPECT_TRUE(store().fetchSessions(std::string("monologue"), 10).get().empty());
    EXPECT_EQ(store().fetchSessions(std::string("meeting"), 100).get().size(), 63u);
    // With the query gone, the empty list is described by the text of its kind. emptyStateMessage,
    // asked of the meetings below, gives that text even while a query is set and sessions are
    // listed.
    monologues.clearSearch();
    settle(monologues);
    EXPECT_EQ(monologues.emptyStateText(), qtTrId("history.monologue_empty"));
    EXPECT_EQ(meetings.emptyStateMessage(), qtTrId("history.meeting_empty"));
}

TEST_F(HistoryWindowTest, LoadErrorShowsWithoutAStoreAndAfterAFailedLoadAndASearchKeepsIt) {
    {
        state->setTranscriptStore(nullptr);
        SessionHistoryTab tab(*state, "meeting");
        settle(tab);
        EXPECT_EQ(tab.content()->shown(), HistoryContent::loadError);
        EXPECT_EQ(tab.errorText(), qtTrId("meeting.load_error"));
        // Opens a new store on the same database file, so that store() can be used again from here
        // on.
        state->setTranscriptStore(std::make_shared<TranscriptStore>(databaseFile()));
    }
    fillHistory(store());
    SessionHistoryTab tab(*state, "meeting");
    settle(tab);
    ASSERT_EQ(tab.state().sessions.size(), 3u);
    {
        SQLite::Database second(databaseFile().string(), SQLite::OPEN_READWRITE);
        // Foreign keys are switched off for this connection only, so the tables can be dropped
        // without the checks between them. The store's next read of sessions then fails.
        second.exec("PRAGMA foreign_keys = OFF; DROP TABLE meeting_segments; DROP TABLE meeting_sessions;");
    }
    tab.loadSessions();
    settle(tab);
    EXPECT_EQ(tab.content()->shown(), HistoryContent::loadError);
    EXPECT_EQ(tab.state().sessions.size(), 3u);  // the old list behind the error
    // The search hits the dropped tables as well. Its failure must not replace the load error with
    // an empty result.
    QTest::keyClicks(tab.headerBar()->field(), QStringLiteral("a"));
    QTest::keyClick(tab.headerBar()->field(), Qt::Key_Return);
    settle(tab);
    EXPECT_EQ(tab.content()->shown(), HistoryContent::loadError);
}

TEST_F(HistoryWindowTest, DeleteAlertCarriesTheTitleOrUntitledAndDeletesOnConfirm) {
    const HistoryFixture fixture = fillHistory(store());
    SessionHistoryTab tab(*state, "meeting");
    settle(tab);
    struct Case {
        MeetingSession session;
        QString shownTitle;
    };
    // A missing title is shown as the untitled text, but an empty title stays empty. Code that
    // treats both alike would fail on the third case.
    for (const Case& c : {Case{fixture.meeting, QStringLiteral("Weekly sync")},
                          Case{fixture.untitledMeeting, qtTrId("meeting.untitled")}, Case{fixture.emptyTitledMeeting, QString()}}) {
        tab.confirmDeleteSession(c.session);
        ASSERT_NE(tab.alert(), nullptr);
        EXPECT_EQ(tab.alert()->text(), qtTrId("history.delete_session_title"));
        EXPECT_EQ(tab.alert()->informativeText(), deleteSessionMessageText(c.shownTitle));
        clickAlertButton(tab.alert(), qtTrId("history.cancel_button"));
        // The cancelled alert has to be gone before the next round; otherwise alert() could still
        // return the one of the previous session.
        processEventsUntil([&] { return tab.alert() == nullptr; });
    }
    EXPECT_EQ(store().fetchSessions(std::string("meeting"), 10).get().size(), 3u);
    // The rows show the same titles; an empty one empty.
    EXPECT_EQ(tab.model()->index(1).data().toString(), qtTrId("meeting.untitled"));
    EXPECT_EQ(tab.model()->index(2).data().toString(), QString());

    tab.confirmDeleteSession(fixture.meeting);
    clickAlertButton(tab.alert(), qtTrId("history.delete_button"));
    settle(tab);
    // Deleting a session takes its segments along; none may stay behind under its id.
    EXPECT_TRUE(store().fetchSegments(fixture.meeting.id).get().empty());
    EXPECT_EQ(tab.state().sessions.size(), 2u);
}

TEST_F(HistoryWindowTest, DeletingTheSelectedSessionClearsTheDetailDeletingAnotherKeepsIt) {
    const HistoryFixture fixture = fillHistory(store());
    SessionHistoryTab tab(*state, "meeting");
    settle(tab);
    tab.selectSession(fixture.meeting);
    settle(tab);
    ASSERT_EQ(tab.detail()->shownSegments().size(), 3u);

    tab.deleteSession(fixture.untitledMeeting);
    settle(tab);
    EXPECT_EQ(tab.state().selectedSession, fixture.meeting);
    EXPECT_EQ(tab.detail()->shownSegments().size(), 3u);
    // The highlighted row is checked apart from the state: taking a row out of the list must not
    // lose the selection in the view.
    EXPECT_EQ(tab.listView()->selectionModel()->selectedIndexes().size(), 1);

    tab.loadSessions();  // a reload keeps the detail
    settle(tab);
    EXPECT_FALSE(tab.detail()->showsPlaceholder());
    // Still the single fetch from the first selection. Neither the other session's deletion nor
    // the reload of the list reads the segments again.
    EXPECT_EQ(tab.detail()->fetchCount(), 1);

    tab.deleteSession(fixture.meeting);
    settle(tab);
    EXPECT_FALSE(tab.state().selectedSession);
    EXPECT_TRUE(tab.detail()->showsPlaceholder());
    EXPECT_EQ(tab.detail()->placeholderText(), qtTrId("meeting.select_session"));
    EXPECT_EQ(tab.state().sessions.size(), 1u);
}

TEST_F(HistoryWindowTest, SwitchingTabsKeepsQueryListAndSelection) {
    const HistoryFixture fixture = fillHistory(store());
    HistoryView view(*state);
    settle(view);
    EXPECT_GE(view.minimumWidth(), 600);
    EXPECT_GE(view.minimumHeight(), 500);
    // Every tab loaded with the window, though only the first is in front.
    EXPECT_EQ(view.transcriptTab()->state().records.size(), 5u);
    EXPECT_EQ(view.meetingTab()->state().sessions.size(), 3u);
    EXPECT_EQ(view.monologueTab()->state().sessions.size(), 1u);

    QTest::mouseClick(view.picker()->button(1), Qt::LeftButton);
    // The picker's buttons follow the order of the tabs: 0 transcripts, 1 meetings, 2 monologues.
    EXPECT_EQ(view.selectedTab(), HistoryView::HistoryTab::meeting);
    view.meetingTab()->selectSession(fixture.meeting);
    QTest::keyClicks(view.meetingTab()->headerBar()->field(), QStringLiteral("b"));
    QTest::keyClick(view.meetingTab()->headerBar()->field(), Qt::Key_Return);
    settle(view);
    QTest::mouseClick(view.picker()->button(2), Qt::LeftButton);
    QTest::mouseClick(view.picker()->button(1), Qt::LeftButton);
    EXPECT_EQ(view.meetingTab()->headerBar()->field()->text(), QStringLiteral("b"));
    EXPECT_EQ(view.meetingTab()->state().selectedSession, fixture.meeting);
    // "b" occurs in a segment of each of these two: the text "b" itself and "budget review". The
    // untitled meeting has no segments and so drops out.
    EXPECT_EQ(titles(*view.meetingTab()), (std::vector<std::string>{"Weekly sync", ""}));
    EXPECT_EQ(HistoryView::tabFromRawValue(QStringLiteral("monologue")), HistoryView::HistoryTab::monologue);
    // The raw values are matched with case, and an unknown one gives no tab instead of a default
    // one.
    EXPECT_FALSE(HistoryView::tabFromRawValue(QStringLiteral("Meeting")));
}

// ---- session detail ----

TEST_F(HistoryWindowTest, DetailShowsThreeRowsAndCopiesTheStoredTextsOnly) {
    const HistoryFixture fixture = fillHistory(store());
    SessionHistoryTab tab(*state, "meeting");
    settle(tab);
    SessionDetailView& detail = *tab.detail();
    EXPECT_TRUE(detail.showsPlaceholder());
    tab.selectSession(fixture.meeting);
    settle(tab);
    EXPECT_EQ(detail.titleText(), QStringLiteral("Weekly sync"));
    EXPECT_EQ(detail.dateText(), QStringLiteral("Dec 16, 2026"));
    // The session lasts 3725 seconds, which is 1 h 2 min 5 s; the seconds are left out once hours
    // are shown.
    EXPECT_EQ(detail.durationText(), QStringLiteral("1h 2m"));
    const QAbstractItemModel& rows = *detail.listView()->model();
    ASSERT_EQ(rows.rowCount(), 3);
    // The divider separates a segment from the next one, so the last of the three rows has none.
    EXPECT_TRUE(SegmentRowDelegate::drawsDivider(rows.index(0, 0)));
    EXPECT_TRUE(SegmentRowDelegate::drawsDivider(rows.index(1, 0)));
    EXPECT_FALSE(SegmentRowDelegate::drawsDivider(rows.index(2, 0)));
    EXPECT_EQ(rows.index(0, 0).data().toString(), QStringLiteral("a"));  // not the correction
    EXPECT_EQ(detail.shownSegments()[1].translatedText, "b translated");

    QTest::mouseClick(detail.copyAllButton(), Qt::LeftButton);
    // Offsets are cut to whole seconds, not rounded: 5.2 gives 0:05 and 65.8 gives 1:05. The hour
    // appears only when needed, as in 3725 = 1:02:05. The corrected first text and the translated
    // second one do not enter the copy.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("[0:05] You: a\n[1:05] Remote: b\n[1:02:05] Speaker 1: c"));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});

    tab.selectSession(fixture.untitledMeeting);
    settle(tab);
    EXPECT_EQ(detail.titleText(), qtTrId("meeting.untitled"));
    QTest::mouseClick(detail.copyAllButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    // A loaded session without segments still writes to the clipboard: an empty text replaces the
    // earlier copy. hasText tells this apart from a clipboard that holds nothing.
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasText());

    // Once per selection: choosing the same session again fetches nothing.
    const int fetches = detail.fetchCount();
    tab.selectSession(fixture.untitledMeeting);
    settle(tab);
    EXPECT_EQ(detail.fetchCount(), fetches);
}

TEST(HistoryDetailHeldStore, SwitchingSessionsWhileTheStoreIsBusyNeverCopiesTheOldSessionsText) {
    // This test runs outside HistoryWindowTest, because it needs a store whose queue it can hold
    // up. It therefore sets the locale itself.
    setDisplayLocale(QLocale(QLocale::English, QLocale::UnitedStates), "Asia/Tokyo");
    TestApp app;
    AppState& state = app.start();
    velory::test::TempDir folder;
    auto queue = std::make_unique<DatabaseQueue>(folder / "held.db");
    // Taken before the queue is moved into the store. The move hands over ownership but leaves the
    // object where it is, so the reference holds as long as the store lives.
    DatabaseQueue& worker = *queue;
    auto store = std::make_shared<TranscriptStore>(std::move(queue));
    const HistoryFixture fixture = fillHistory(*store);
    // The tab must find this store when it is built, or its fetches would go to a queue that is
    // not held.
    state.setTranscriptStore(store);

    SessionHistoryTab tab(state, "meeting");
    processEventsUntil([&] { return tab.pendingTasks() == 0; });
    tab.selectSession(fixture.emptyTitledMeeting);
    processEventsUntil([&] { return tab.pendingTasks() == 0; });
    ASSERT_EQ(tab.detail()->shownSegments().size(), 1u);
    // A known text on the clipboard, so that a copy which should do nothing can be recognised by
    // it.
    copyPlainText(QStringLiteral("before"));

    std::promise<void> release;
    // The job blocks the queue's worker until the promise is fulfilled, so the fetch for the next
    // selection has to wait behind it. This holds the tab in the state between selection and
    // answer for as long as the checks need.
    auto held = worker.submit([gate = release.get_future().share()](SQLite::Database&) { gate.wait(); });
    tab.selectSession(fixture.meeting);
    // The new header stands; the old session's segments are neither shown nor copied.
    EXPECT_EQ(tab.detail()->titleText(), QStringLiteral("Weekly sync"));
    EXPECT_TRUE(tab.detail()->shownSegments().empty());
    // The segments are not there yet, so the copy must leave the clipboard alone. Writing an empty
    // text would be right only for a session known to have none.
    tab.detail()->copyAllSegments();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // Lets the worker go on. The fetch that waited behind the job then runs, and only after it has
    // ended are the new session's segments shown and copied.
    release.set_value();
    held.get();
    processEventsUntil([&] { return tab.pendingTasks() == 0; });
    ASSERT_EQ(tab.detail()->shownSegments().size(), 3u);
    tab.detail()->copyAllSegments();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("[0:05] You: a")));
}

TEST(HistoryDecisions, AFetchForASessionNoLongerSelectedIsNotWritten) {
    // The decision is tested without a store or widgets. fetchFinished takes the session the
    // segments were fetched for, the segments, and the session selected now.
    SegmentDetailState detail;
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    MeetingSegment segment;
    segment.text = "from a";
    // The answer for a arrives when b is selected. It is refused and leaves no trace: b shows
    // nothing and has no text to copy.
    EXPECT_FALSE(detail.fetchFinished(a, {segment}, b));
    EXPECT_TRUE(detail.shown(b).empty());
    EXPECT_FALSE(detail.copyText(b));
    EXPECT_TRUE(detail.fetchFinished(a, {segment}, a));
    EXPECT_EQ(detail.shown(a).size(), 1u);
    // Even after a's segments are accepted they are given out for a only; asking for b, or with no
    // selection, yields nothing.
    EXPECT_TRUE(detail.shown(b).empty());
    EXPECT_FALSE(detail.copyText(std::nullopt));
}

// Every format key used here has a finished text in both languages holding exactly the
// placeholder its value goes into.
TEST(HistoryFormats, EachFormatTakesItsArgumentInEveryLanguage) {
    struct Case {
        const char* key;
        QString placeholder;
        // A function and not a finished string, because the text depends on the language installed
        // at the time of the call, and the cases are built before the loop installs one.
        std::function<QString()> filled;
        QString value;
    };
    // 65.84 must come out as 65.8, with one decimal and a point in both languages.
    const std::vector<Case> cases{
        {"menu.duration_seconds %.1f", QStringLiteral("%.1f"), [] { return durationSecondsText(65.84); }, QStringLiteral("65.8")},
        {"history.delete_session_message %@", QStringLiteral("%@"), [] { return deleteSessionMessageText(QStringLiteral("Sync")); },
         QStringLiteral("Sync")},
    };
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Japanese, QLocale::Japan)}) {
        InstalledTranslations translations(locale);
        for (const Case& c : cases) {
            const QString text = qtTrId(c.key);
            // qtTrId returns the key itself when it finds no translation, so equality with the key
            // means the text is missing.
            EXPECT_NE(text, QString::fromLatin1(c.key)) << c.key;
            EXPECT_EQ(text.count(c.placeholder), 1) << c.key << " in " << locale.name().toStdString();
            // Together with the check before it this shows that the sole percent sign belongs to
            // the expected placeholder. A second one would stay in the filled text.
            EXPECT_EQ(text.count(u'%'), 1) << c.key << ": one placeholder, no other";
            const QString filled = c.filled();
            EXPECT_TRUE(filled.contains(c.value)) << filled.toStdString();
            EXPECT_FALSE(filled.contains(u'%')) << filled.toStdString();
        }
    }
}

TEST(HistoryFormats, SegmentCountsTakeTheLanguagesPluralForm) {
    struct Case {
        QLocale::Language language;
        std::int64_t count;
        const char* expected;
    };
    const std::vector<Case> cases{
        {QLocale::English, 1, "1 segment"},   {QLocale::English, 0, "0 segments"},
        {QLocale::English, 2, "2 segments"},  {QLocale::English, 12345, "12345 segments"},
        {QLocale::Japanese, 1, "1 件のセグメント"}, {QLocale::Japanese, 2, "2 件のセグメント"},
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.language);
        // The expected texts hold Japanese characters as UTF-8 bytes and have to be decoded as
        // such before the comparison.
        EXPECT_EQ(segmentCountText(c.count), QString::fromUtf8(c.expected)) << c.expected;
    }
}

}  // namespace
}  // namespace velory::app::test
