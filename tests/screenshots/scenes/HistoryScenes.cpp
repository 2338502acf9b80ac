// The history window's scenes: the transcript list with a row just copied and a dictation of
// bullet lines, a search that found a word of its middle line, a search that found nothing,
// a meeting with its detail, a meeting whose long first line was cut for its title, the empty
// monologue tab, the meeting tab's load error, the
// transcript tab's error for a damaged history file and the delete-all alert.
#include "tests/screenshots/Scene.h"

#include "velory/history/HistoryView.h"
#include "velory/history/SessionHistoryTab.h"
#include "velory/history/TranscriptHistoryTab.h"
#include "velory/sessions/SessionSaving.h"
#include "tests/ui/history/HistoryTesting.h"

#include <QLineEdit>

namespace velory::app::screenshots {
namespace {

using Tab = HistoryView::HistoryTab;
const QSize kWindow(700, 560);

// The fixture, with a Japanese and a mixed transcript beside the English ones.
test::HistoryFixture fill(TranscriptStore& store) {
    test::HistoryFixture fixture = test::fillHistory(store);
    store.save(test::transcriptAt(test::tokyo(2026, 12, 16, 12, 15), "来週の会議の議事録をまとめてください", "Mail")).get();
    store.save(test::transcriptAt(test::tokyo(2026, 12, 15, 14, 40), "Slack に release notes を投稿する", "Slack")).get();
    // What the bullets correction mode makes of a dictation: more lines than a row shows.
    store.save(test::transcriptAt(test::tokyo(2026, 12, 16, 13, 5),
                                  "\u2022 Send the launch report to the team\n\u2022 Book the large room for Thursday\n"
                                  "\u2022 Ask finance about the budget for March\n\u2022 \u6765\u9031\u306e\u4f1a\u8b70\u306e\u8cc7\u6599\u3092\u78ba\u8a8d\u3059\u308b",
                                  "Editor"))
        .get();
    return fixture;
}

SceneShot historyAt(SceneContext& context, Tab tab) {
    auto* view = new HistoryView(context.state);
    view->setSelectedTab(tab);
    return {view, kWindow, [view] { return view->pendingTasks() == 0; }};
}

VELORY_SCREENSHOT_SCENE("history-transcript", [](SceneContext& context) {
    fill(context.store());
    SceneShot shot = historyAt(context, Tab::transcript);
    auto* view = static_cast<HistoryView*>(shot.window);
    shot.afterShown = [view] {
        TranscriptHistoryTab& tab = *view->transcriptTab();
        if (!tab.state().records.empty()) tab.copyToPasteboard(tab.state().records.front());
    };
    return shot;
});

// The transcript tab after a search for `query`, as Return runs it.
SceneShot searchedFor(SceneContext& context, const QString& query) {
    fill(context.store());
    SceneShot shot = historyAt(context, Tab::transcript);
    auto* view = static_cast<HistoryView*>(shot.window);
    shot.afterShown = [view, query] {
        view->transcriptTab()->headerBar()->field()->setText(query);
        view->transcriptTab()->performSearch();
    };
    return shot;
}

VELORY_SCREENSHOT_SCENE("history-transcript-search-empty", [](SceneContext& context) {
    return searchedFor(context, QStringLiteral("quarterly"));
});

// A word of the bullet dictation's middle lines: the row shows the lines around it.
VELORY_SCREENSHOT_SCENE("history-transcript-search-hit", [](SceneContext& context) {
    return searchedFor(context, QStringLiteral("budget"));
});


VELORY_SCREENSHOT_SCENE("history-meeting", [](SceneContext& context) {
    const test::HistoryFixture fixture = fill(context.store());
    SceneShot shot = historyAt(context, Tab::meeting);
    auto* view = static_cast<HistoryView*>(shot.window);
    shot.afterShown = [view, meeting = fixture.meeting] { view->meetingTab()->selectSession(meeting); };
    return shot;
});

// A meeting whose first line was longer than a title keeps: the title is cut at a
// character and ends with an ellipsis.
VELORY_SCREENSHOT_SCENE("history-meeting-long-title", [](SceneContext& context) {
    fill(context.store());
    const bool japanese = context.language == u"ja";
    const std::string first = japanese ? "来週のリリースに向けて、最初のマイルストーンが三月にずれた件と、ベータ版の開始時期、そしてドキュメントと移行ガイドの担当について話し合いましょう。"
                                       : "Good morning everyone, shall we start with the roadmap for the spring release and then the budget?";
    MeetingSession meeting = test::sessionAt(test::tokyo(2026, 12, 17, 9, 30), firstCharacters(first, kSessionTitleLength),
                                             MeetingSession::sourceTypeMeeting, 2);
    context.store()
        .saveSession(meeting, {test::segmentOf(meeting, 0, 1.5, "You", first),
                               test::segmentOf(meeting, 1, 9.0, "Remote",
                                               japanese ? "はい、まずロードマップからにしましょう。" : "Yes, the roadmap first.")})
        .get();
    SceneShot shot = historyAt(context, Tab::meeting);
    auto* view = static_cast<HistoryView*>(shot.window);
    shot.afterShown = [view, meeting] { view->meetingTab()->selectSession(meeting); };
    return shot;
});

VELORY_SCREENSHOT_SCENE("history-monologue-empty", [](SceneContext& context) {
    return historyAt(context, Tab::monologue);
});

VELORY_SCREENSHOT_SCENE("history-meeting-load-error", [](SceneContext& context) {
    context.state.setTranscriptStore(nullptr);
    return historyAt(context, Tab::meeting);
});

VELORY_SCREENSHOT_SCENE("history-delete-all-alert", [](SceneContext& context) {
    fill(context.store());
    SceneShot shot = historyAt(context, Tab::transcript);
    auto* view = static_cast<HistoryView*>(shot.window);
    shot.afterShown = [view] { view->transcriptTab()->showDeleteAllConfirmation(); };
    return shot;
});

VELORY_SCREENSHOT_SCENE("history-transcript-load-error", [](SceneContext& context) {
    StoreStatus status;
    status.openFailure = StoreOpenFailure{StoreOpenFailure::Reason::notADatabase, "file is not a database", {}};
    context.state.setStoreStatus(status);
    context.state.setTranscriptStore(nullptr);
    return historyAt(context, Tab::transcript);
});

}  // namespace
}  // namespace velory::app::screenshots
