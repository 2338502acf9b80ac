// ctest-qt-platform: offscreen
// The popover's content with real widgets: the visible rows for each case of the popover's
// table, rows that follow the state while it is open, the transcript cut at three lines,
// the hotkey hint with and without a recorded shortcut, and the action rows' effects.
#include "velory/tray/MenuBarView.h"

#include "velory/app/DictationController.h"
#include "tests/fakes/ScriptedTranscriptionProvider.h"
#include "tests/fixtures/TestSignals.h"
#include "tests/ui/ShellTesting.h"

#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/transcription/net/NetworkError.h"

#include <QPushButton>
#include <QTest>

#include <QKeySequence>
#include <QLabel>
#include <gtest/gtest.h>

#include <functional>

namespace velory::app {
namespace {

using test::TestShell;
using Kind = MenuBarRowKind;

// Drives the tray popover through a TestShell and checks what its view shows. A typical test
// arranges state, trust, clock or shortcuts, opens the popover through the delegate, and reads
// back the row kinds and texts or the child widgets found by name. Expected texts are message ids
// followed by their arguments, as in "menu.duration_seconds 3.4". After a change made while the
// popover is open, events have to be processed before the rows are read. The dictation tests also
// feed in simulated audio and scripted transcription results.
std::vector<Kind> kindsOf(const std::vector<MenuBarRow>& rows) {
    std::vector<Kind> kinds;
    for (const auto& row : rows) kinds.push_back(row.kind);
    return kinds;
}

// The timestamp is the shell clock's current time, so a test that advances that clock afterwards
// knows the record's age exactly. A null sourceApp leaves that detail out of the row.
TranscriptRecord transcript(TestShell& shell, std::string text, std::optional<std::string> sourceApp) {
    TranscriptRecord record;
    record.text = std::move(text);
    record.sourceApp = std::move(sourceApp);
    record.durationSeconds = 3.4;
    record.timestamp = std::chrono::time_point_cast<std::chrono::milliseconds>(shell.app.clock().wallNow());
    return record;
}

// The popover as the tray opens it, its rows settled.
MenuBarView& openPopover(TestShell& shell) {
    // This is a toggle, so the popover must be closed when the helper is called; with it open, the
    // call would close it. Tests that open it twice make sure it is closed in between. The
    // returned view belongs to the shell's popover and must not be used after the shell is gone.
    shell.delegate->togglePopover();
    TestShell::settle();
    return *shell.delegate->popover()->content();
}

// In each case the header comes first and a divider followed by the actions comes last, with the
// optional rows in a fixed order between them. A last transcript brings a block of its own and a
// second divider: header, hint, divider, transcript, divider, actions.
TEST(MenuBarView, VisibleRowsTable) {
    struct Case {
        const char* name;
        std::function<void(TestShell&)> arrange;
        std::vector<Kind> rows;
    };
    // The three error cases set the same kind of input state and differ in the message alone, so
    // they pin that the settings link is chosen by the message: the two missing-key texts bring
    // it, "Network down" does not.
    const std::vector<Case> cases = {
        {"idle defaults", [](TestShell&) {}, {Kind::header, Kind::hotkeyHint, Kind::divider, Kind::actions}},
        {"missing Groq key: the link",
         [](TestShell& s) { s.state().setInputState(InputState::makeError(qtTrId("error.api_key_missing"))); },
         {Kind::header, Kind::openSettings, Kind::hotkeyHint, Kind::divider, Kind::actions}},
        {"missing service key: the link",
         [](TestShell& s) { s.state().setInputState(InputState::makeError(qtTrId("error.service_key_missing"))); },
         {Kind::header, Kind::openSettings, Kind::hotkeyHint, Kind::divider, Kind::actions}},
        {"any other error: no link",
         [](TestShell& s) { s.state().setInputState(InputState::makeError(QStringLiteral("Network down"))); },
         {Kind::header, Kind::hotkeyHint, Kind::divider, Kind::actions}},
        {"a notice", [](TestShell& s) { s.state().setNotice(QStringLiteral("Still transcribing")); },
         {Kind::header, Kind::notice, Kind::hotkeyHint, Kind::divider, Kind::actions}},
        {"a session's audio lost: said under the state",
         [](TestShell& s) {
             // The state tells sessions apart by address. Static storage keeps this object alive
             // after the lambda returns, while the popover is opened and the session still counts
             // as lost.
             static const int meeting = 0;
             s.state().setSessionAudioLost(&meeting, true);
             s.state().setNotice(QStringLiteral("Still transcribing"));
         },
         {Kind::header, Kind::sessionAudioLost, Kind::notice, Kind::hotkeyHint, Kind::divider, Kind::actions}},
        {"untrusted: the warning", [](TestShell& s) { s.trust.trusted = false; },
         {Kind::header, Kind::accessibilityWarning, Kind::hotkeyHint, Kind::divider, Kind::actions}},
        {"hotkey off: no hint", [](TestShell& s) { s.state().setHotkeyEnabled(false); },
         {Kind::header, Kind::divider, Kind::actions}},
        {"clipboard-only dictation: the paste hint",
         [](TestShell& s) {
             s.state().setLastTranscription(transcript(s, "Hello", "Editor"));
             s.state().setLastPasteWasManual(true);
         },
         {Kind::header, Kind::hotkeyHint, Kind::divider, Kind::lastTranscript, Kind::pasteHint, Kind::divider,
          Kind::actions}},
        {"pasted dictation: no hint",
         [](TestShell& s) { s.state().setLastTranscription(transcript(s, "Hello", "Editor")); },
         {Kind::header, Kind::hotkeyHint, Kind::divider, Kind::lastTranscript, Kind::divider, Kind::actions}},
    };
    for (const auto& c : cases) {
        TestShell shell;
        shell.start();
        c.arrange(shell);
        MenuBarView& view = openPopover(shell);
        EXPECT_EQ(kindsOf(view.rows()), c.rows) << c.name;
    }
}

// Combines an error, missing trust and a manually pasted transcript in one list. The indices below
// follow from the row order: header 0, link 1, warning 2, hotkey hint 3, divider 4, transcript 5,
// paste hint 6, divider 7, actions 8. A row added or moved shifts them.
TEST(MenuBarView, RowTexts) {
    TestShell shell;
    shell.start();
    shell.trust.trusted = false;
    shell.state().setInputState(InputState::makeError(qtTrId("error.api_key_missing")));
    shell.state().setLastTranscription(transcript(shell, "Hello", std::nullopt));
    shell.state().setLastPasteWasManual(true);
    MenuBarView& view = openPopover(shell);
    const auto& rows = view.rows();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].text, QStringLiteral("status.error error.api_key_missing"));
    // Compares addresses: the row has to point at the danger token itself, not at another token
    // that happens to resolve to the same colour.
    EXPECT_EQ(rows[0].color, &tokens::danger());
    EXPECT_EQ(rows[1].text, QStringLiteral("menu.open_settings"));
    EXPECT_EQ(rows[2].text, QStringLiteral("menu.accessibility_required"));
    EXPECT_EQ(rows[2].secondaryText, QStringLiteral("menu.restart_after_permission"));
    EXPECT_EQ(rows[3].text, QStringLiteral("menu.hold_to_record hotkey.right_cmd"));
    EXPECT_EQ(rows[5].secondaryText, QStringLiteral("menu.last_transcription"));
    ASSERT_EQ(rows[5].details.size(), 2u) << "no source application: the duration and the time";
    EXPECT_EQ(rows[5].details[0], QStringLiteral("menu.duration_seconds 3.4"));
    EXPECT_EQ(rows[6].text, QStringLiteral("menu.paste_hint"));
    // The link, the warning and every action are real buttons.
    for (const char* key : {"menu.open_settings", "menu.accessibility_required", "menu.monologue_mode",
                            "menu.meeting_mode", "menu.show_history", "menu.settings", "menu.check_updates",
                            "menu.quit"})
        EXPECT_NE(view.button(QString::fromLatin1(key)), nullptr) << key;
}

// Recording shares the danger token with an error, and completed shares the accent with
// processing, so the dot alone does not tell those states apart; the header's text has to.
TEST(MenuBarView, StatusDotColours) {
    EXPECT_EQ(&statusDotColor(InputState::makeIdle()), &tokens::inkTertiary());
    EXPECT_EQ(&statusDotColor(InputState::makeProcessing()), &tokens::accent());
    EXPECT_EQ(&statusDotColor(InputState::makeCompleted()), &tokens::accent());
    EXPECT_EQ(&statusDotColor(InputState::makeRecording()), &tokens::danger());
    EXPECT_EQ(&statusDotColor(InputState::makeError(QStringLiteral("x"))), &tokens::danger());
}

TEST(MenuBarView, RowsFollowTheStateWhileOpen) {
    TestShell shell;
    shell.start();
    MenuBarView& view = openPopover(shell);
    shell.setConnected(false);
    TestShell::settle();
    EXPECT_EQ(kindsOf(view.rows()),
              (std::vector{Kind::header, Kind::offline, Kind::hotkeyHint, Kind::divider, Kind::actions}));
    shell.setConnected(true);
    shell.state().setInputState(InputState::makeRecording());
    TestShell::settle();
    EXPECT_EQ(kindsOf(view.rows()), (std::vector{Kind::header, Kind::hotkeyHint, Kind::divider, Kind::actions}));
    EXPECT_EQ(view.rows()[0].text, QStringLiteral("status.recording"));
}

// The popover shows a session's lost audio while it lasts, for as long as any session has it.
TEST(MenuBarView, ALostSessionAudioRowComesAndGoesWhileOpen) {
    TestShell shell;
    shell.start();
    MenuBarView& view = openPopover(shell);
    // Two separate objects with the same value: a session is identified by its address, so the
    // equal zeros must still count as two sessions.
    const int meeting = 0;
    const int monologue = 0;
    shell.state().setSessionAudioLost(&meeting, true);
    shell.state().setSessionAudioLost(&monologue, true);
    TestShell::settle();
    ASSERT_GE(view.rows().size(), 2U);
    EXPECT_EQ(view.rows()[1].kind, Kind::sessionAudioLost);
    EXPECT_EQ(view.rows()[1].text, qtTrId("session.audio_lost"));
    auto* label = view.findChild<QLabel*>(QStringLiteral("sessionAudioLost"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->accessibleName(), qtTrId("session.audio_lost"));
    // Clears one of the two lost sessions. The row depends on whether a lost session is left, so
    // it stays with one and goes with none; a plain on/off flag would drop it here.
    shell.state().setSessionAudioLost(&meeting, false);
    TestShell::settle();
    EXPECT_EQ(view.rows()[1].kind, Kind::sessionAudioLost) << "the monologue still waits";
    shell.state().setSessionAudioLost(&monologue, false);
    TestShell::settle();
    EXPECT_EQ(kindsOf(view.rows()), (std::vector{Kind::header, Kind::hotkeyHint, Kind::divider, Kind::actions}));
}

TEST(MenuBarView, TranscriptDetailsAndALongTextCutAtThreeLines) {
    TestShell shell;
    shell.start();
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "word" + std::to_string(i) + " ";
    shell.state().setLastTranscription(transcript(shell, longText, "Text Editor"));
    MenuBarView& view = openPopover(shell);
    const auto& row = view.rows()[3];
    ASSERT_EQ(row.kind, Kind::lastTranscript);
    ASSERT_EQ(row.details.size(), 3u);
    EXPECT_EQ(row.details[0], QStringLiteral("Text Editor"));

    auto* text = view.findChild<QLabel*>(QStringLiteral("lastTranscriptText"));
    ASSERT_NE(text, nullptr);
    // The view breaks the text itself and stores the breaks in the label as newlines, so splitting
    // on them gives the lines as laid out.
    const QStringList lines = text->text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << text->text().toStdString();
    const QFontMetrics metrics(text->font());
    // Measured in the label's own font and with the ellipsis included, so the last line has to
    // make room for it within the same width.
    for (const auto& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), MenuBarView::kWidth - 32);
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("word0 word1")));
}

TEST(MenuBarView, RelativeTimeIsKeptCurrentWhileShown) {
    // The default locale decides the wording of the relative time and is process-wide. It is set
    // before the view exists and put back to the C locale at the end, so later tests do not
    // inherit English wording.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    TestShell shell;
    shell.app.settings().set(AppState::kHasCompletedSetupKey, true);
    shell.app.settings().set("transcriptionMode", std::string("cloud"));
    shell.start().appState().setApiKey("gsk-test-key");  // configured: no setup window comes up
    shell.state().setLastTranscription(transcript(shell, "Hi", std::nullopt));
    shell.app.clock().advance(std::chrono::minutes(2));
    MenuBarView& view = openPopover(shell);
    ASSERT_NE(view.relativeTimeLabel(), nullptr);
    EXPECT_EQ(view.relativeTimeLabel()->text(), QStringLiteral("2 minutes ago"));
    // The age is now 3 hours and 2 minutes and is expected as its largest unit alone. Nothing
    // reopens or touches the view, so the label has to refresh itself while the wait below
    // processes events.
    shell.app.clock().advance(std::chrono::hours(3));
    test::processEventsUntil([&] { return view.relativeTimeLabel()->text() == QStringLiteral("3 hours ago"); });
    QLocale::setDefault(QLocale::c());
}

TEST(MenuBarView, HotkeyHintWithAndWithoutARecordedShortcut) {
    TestShell shell;
    shell.start();
    EXPECT_EQ(openPopover(shell).rows()[1].text, QStringLiteral("menu.hold_to_record hotkey.right_cmd"));
    // Closes the popover, because the next openPopover() toggles it and would otherwise hide it.
    shell.delegate->togglePopover();
    // A recorded shortcut is added to the right-command key and does not replace it, so the hint
    // names both.
    shell.shortcuts.setShortcut(QStringLiteral("pushToTalk"), QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    EXPECT_EQ(openPopover(shell).rows()[1].text,
              QStringLiteral("menu.hold_to_record hotkey.right_cmd_or Ctrl+Alt+D"));
}

TEST(MenuBarView, ActionRows) {
    TestShell shell;
    shell.start();
    shell.state().setInputState(InputState::makeError(qtTrId("error.api_key_missing")));
    MenuBarView& view = openPopover(shell);
    view.button(QStringLiteral("menu.open_settings"))->click();
    ASSERT_NE(shell.windows.window(WindowKind::settings), nullptr);
    EXPECT_TRUE(shell.windows.window(WindowKind::settings)->isVisible());
    EXPECT_FALSE(shell.delegate->popover()->isShown()) << "opening a window closes the popover";
    EXPECT_EQ(shell.state().inputState(), InputState::makeIdle()) << "and its close resets the error";

    struct Case {
        const char* title;
        WindowKind kind;
    };
    for (const auto& c : {Case{"menu.monologue_mode", WindowKind::monologue}, Case{"menu.meeting_mode", WindowKind::meeting},
                          Case{"menu.show_history", WindowKind::history}}) {
        openPopover(shell).button(QString::fromLatin1(c.title))->click();
        ASSERT_NE(shell.windows.window(c.kind), nullptr) << c.title;
        EXPECT_TRUE(shell.windows.window(c.kind)->isVisible()) << c.title;
    }
    openPopover(shell).button(QStringLiteral("menu.check_updates"))->click();
    EXPECT_EQ(shell.updateChecks, 1);
    // Closed explicitly so that the next openPopover() opens it; were the popover still up after
    // the update check, the toggle would close it.
    shell.delegate->closePopover();
    openPopover(shell).button(QStringLiteral("menu.quit"))->click();
    EXPECT_EQ(shell.quitRequests, 1);
}

// A dictation whose transcription fails, with the scripted outcomes after it.
void failDictation(TestShell& shell, std::shared_ptr<velory::test::ScriptedTranscriptionProvider> provider) {
    AppState& state = shell.state();
    shell.microphone->authorization = MicrophoneAuthorization::authorized;
    state.setSelectedMode(TranscriptionMode::cloud);
    state.setApiKey("gsk_popover");
    // The factory hands out the same provider each time, so the first attempt and a later retry
    // draw from one list of outcomes and add to one call count.
    state.dictation().setProviderFactory([provider](TranscriptionMode) { return provider; });
    shell.app.audio().addSource({4, "test-mic", "Test Microphone", false, {16000, 1, SampleLayout::interleaved}});
    shell.app.audio().setDefaultSource("test-mic");
    state.startRecording();
    // In a helper, a failed ASSERT returns from the helper and not from the test. The caller goes
    // on, so a test that needs the kept recording should check for it first.
    ASSERT_TRUE(shell.app.audio().deliver(velory::test::tone(1.0)));
    shell.app.clock().advance(std::chrono::seconds(1));
    // A QCoro task starts running when it is called, so stopping is already under way here. The
    // loop below then processes events until the transcription has ended.
    QCoro::Task<> flow = state.stopRecordingAndTranscribe();
    test::processEventsUntil([&] { return !state.isTranscribing(); });
}

TEST(MenuBarView, AFailedDictationShowsItsErrorWithARetryThatClosesThePopoverAndTriesAgain) {
    TestShell shell;
    shell.start();
    using Outcome = velory::test::ScriptedTranscriptionProvider::Outcome;
    // Outcomes are used in order, one for each call: the first attempt cannot reach the host, the
    // second returns a text.
    auto provider = std::make_shared<velory::test::ScriptedTranscriptionProvider>(std::vector<Outcome>{
        velory::test::ScriptedTranscriptionProvider::fails(NetworkError(NetworkErrorKind::cannotConnectToHost, 7)),
        std::string("second time lucky")});
    failDictation(shell, provider);
    ASSERT_TRUE(shell.state().dictation().hasKeptRecording());

    MenuBarView& view = openPopover(shell);
    EXPECT_EQ(kindsOf(view.rows()),
              (std::vector{Kind::header, Kind::retryRecording, Kind::hotkeyHint, Kind::divider, Kind::actions}));
    // The error and the action carry names a screen reader (and a journey) can find.
    auto* status = view.findChild<QLabel*>(QStringLiteral("statusText"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("status.error error.service_unreachable"));
    EXPECT_EQ(status->accessibleName(), status->text());
    auto* retry = view.findChild<QPushButton*>(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("menu.retry"));
    EXPECT_EQ(retry->accessibleName(), QStringLiteral("menu.retry"));
    EXPECT_NE(view.findChild<QLabel*>(QStringLiteral("keptRecordingText")), nullptr);

    // A full press and release sent to the button. The popover has to be closed as soon as this
    // returns, before the new attempt has been waited for.
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_FALSE(shell.delegate->popover()->isShown());
    test::processEventsUntil([&] { return !shell.state().isTranscribing(); });
    EXPECT_EQ(provider->callCount(), 2);
    // Equal audio in both calls shows that the retry sends the kept recording again and does not
    // record anew.
    const auto calls = provider->calls();
    EXPECT_EQ(calls[1].audio, calls[0].audio);
    ASSERT_TRUE(shell.state().lastTranscription().has_value());
    EXPECT_EQ(shell.state().lastTranscription()->text, "second time lucky");
    EXPECT_FALSE(shell.state().dictation().hasKeptRecording());
    shell.state().dictation().waitForSaves();

    // Reopened: nothing left to retry.
    MenuBarView& again = openPopover(shell);
    // Counts one kind instead of comparing the whole list, because the successful retry also left
    // a transcript to show.
    EXPECT_EQ(std::ranges::count(kindsOf(again.rows()), Kind::retryRecording), 0);
}

TEST(MenuBarView, TheRetryRowStaysAfterThePopoverClosedAndHidesDuringADictation) {
    TestShell shell;
    shell.start();
    using Outcome = velory::test::ScriptedTranscriptionProvider::Outcome;
    failDictation(shell, std::make_shared<velory::test::ScriptedTranscriptionProvider>(std::vector<Outcome>{
                             velory::test::ScriptedTranscriptionProvider::fails(
                                 NetworkError(NetworkErrorKind::timedOut, 28))}));
    openPopover(shell);
    shell.delegate->togglePopover();  // closing it turns the error into idle
    TestShell::settle();
    EXPECT_EQ(shell.state().inputState().kind, InputState::idle);
    // The state is idle by now, so the retry row has to come from the kept recording and not from
    // the error.
    MenuBarView& view = openPopover(shell);
    EXPECT_EQ(kindsOf(view.rows()),
              (std::vector{Kind::header, Kind::retryRecording, Kind::hotkeyHint, Kind::divider, Kind::actions}));
    // Sets the input state alone. The test does not drop the kept recording, so it is the state
    // that has to hide the row.
    shell.state().setInputState(InputState::makeRecording());
    TestShell::settle();
    EXPECT_EQ(kindsOf(view.rows()), (std::vector{Kind::header, Kind::hotkeyHint, Kind::divider, Kind::actions}));
}

}  // namespace
}  // namespace velory::app
