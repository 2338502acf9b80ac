// ctest-qt-platform: offscreen
// The shortcut tab: the permission row for both states, read when the tab is made and
// again when it is shown, the settings link, the recorder on the shortcut service (started
// by a click, refusing keys in place, a refused grab reported, the clear button), the
// fixed right-Super row that never changes, and what the tab says in a Wayland session: the
// desktop's binding of the recorded shortcut through the portal, or the command.
#include "velory/settings/ShortcutSettingsView.h"

#include "velory/dictation/GlobalShortcutService.h"
#include "velory/dictation/HotkeyManager.h"
#include "velory/ui/SymbolWidgets.h"
#include "velory/settings/SettingsView.h"
#include "velory/settings/ShortcutRecorder.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fakes/app/RecordingSettingsLink.h"
#include "tests/ui/SettingsTesting.h"

#include <QAction>
#include <QFocusEvent>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using test::SettingsRig;

const QString kName = QString::fromLatin1(HotkeyManager::kPushToTalk);

// A shown tab with its fakes. The order of the members matters: the language is set before any
// text is made, the store and the grabber exist before the service that refers to them, and the
// view, declared last, is destroyed first, while all it was given is still alive.
class ShortcutTab {
public:
    // The view is made in the body, when all members below are ready. The default route is the
    // plain X11 session.
    explicit ShortcutTab(bool granted, PushToTalkRoute route = {}) : english_(QLocale::English), trust(granted) {
        view = std::make_unique<ShortcutSettingsView>(&shortcuts, &trust, link, route);
        view->show();
    }
    // The hide is needed: show() on a widget already visible does nothing in Qt, so the tab would
    // not read the permission again.
    void showAgain() {
        view->hide();
        view->show();
    }

    test::ScopedLanguage english_;
    velory::test::FakeAccessibilityTrust trust;
    velory::test::RecordingSettingsLink link;
    InMemorySettingsStore settings;
    velory::test::FakeKeyGrabber grabber;
    GlobalShortcutService shortcuts{settings, grabber};
    std::unique_ptr<ShortcutSettingsView> view;
};

// Checks the whole row at once, so that symbol, colour, text and button cannot disagree about the
// state. The tab must be on screen, because isVisible() is false for a child of a hidden parent.
void expectPermissionRow(ShortcutTab& tab, bool granted) {
    ShortcutSettingsView& view = *tab.view;
    EXPECT_EQ(view.isAccessibilityGranted(), granted);
    EXPECT_EQ(view.permissionSymbol()->symbol(),
              QString::fromLatin1(granted ? "checkmark.shield.fill" : "exclamationmark.triangle"));
    // Compares addresses, not colours: the symbol must refer to the token itself, and two tokens
    // that happen to have equal colours do not pass for each other.
    EXPECT_EQ(&view.permissionSymbol()->colorToken(), granted ? &tokens::accent() : &tokens::danger());
    EXPECT_EQ(view.permissionText()->text(),
              qtTrId(granted ? "shortcut.accessibility_granted" : "shortcut.accessibility_required"));
    EXPECT_EQ(view.openSettingsButton()->isVisible(), !granted);
    EXPECT_EQ(view.keyCap()->text(), qtTrId("shortcut.right_cmd")) << "the right-Super row never changes";
}

TEST(ShortcutTab, ThePermissionRowForEachState) {
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "not granted");
        const ShortcutPermissionRow row = shortcutPermissionRow(granted);
        EXPECT_EQ(row.showsButton, !granted);
        ShortcutTab tab(granted);
        expectPermissionRow(tab, granted);
    }
}

TEST(ShortcutTab, TheButtonOpensTheSettingsLinkAndLeavesTheRowAsItWas) {
    ShortcutTab tab(false);
    QTest::mouseClick(tab.view->openSettingsButton(), Qt::LeftButton);
    // The fake link only counts the requests. The permission itself has not changed, so the row
    // must not either.
    EXPECT_EQ(tab.link.accessibilityRequests, 1);
    expectPermissionRow(tab, false);
}

TEST(ShortcutTab, AGrantMadeWhileShownChangesTheRowOnlyWhenTheTabIsShownAgain) {
    ShortcutTab tab(false);
    tab.trust.trusted = true;
    // Lets anything queued run first, so the unchanged row below does not merely mean that an
    // update was still waiting.
    QCoreApplication::processEvents();
    expectPermissionRow(tab, false);
    tab.showAgain();
    expectPermissionRow(tab, true);
    tab.trust.trusted = false;  // revoked: likewise
    tab.showAgain();
    expectPermissionRow(tab, false);
}

const QKeyCombination kCtrlAltK(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);
// The name is spelled out rather than taken from kName: it is the key under which the shortcut
// lies in the settings, and a change to it should show up here.
const std::string kStoredKey = std::string(GlobalShortcutService::kSettingsKeyPrefix) + "pushToTalk";

// Reads the store past the service, so a test sees what would outlast the service. It is nullopt
// when nothing is stored.
std::optional<std::string> stored(ShortcutTab& tab) { return tab.settings.get<std::string>(kStoredKey); }

// A hidden label counts as no hint, whatever text it still holds. Comparing with QString() is also
// true for a visible label with empty text.
QString hint(ShortcutTab& tab) {
    TokenLabel* label = tab.view->recorderHint();
    return label->isVisible() ? label->text() : QString();
}

// A click in the field, as the user starts a recording.
void startRecording(ShortcutTab& tab) {
    QTest::mouseClick(tab.view->recorder()->field(), Qt::LeftButton);
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper only: the
    // calling test goes on with its next line.
    ASSERT_TRUE(tab.view->recorder()->isRecording());
}

TEST(ShortcutTab, RecordsOnlyAfterAClickAndOnlyAChordThePlainLetterIsRefusedInPlace) {
    ShortcutTab tab(true);
    // The handler is empty because this test looks at what is stored and grabbed, not at the
    // shortcut being fired.
    tab.shortcuts.onKeyDown(kName, [] {});
    ShortcutRecorder* recorder = tab.view->recorder();
    QPushButton* field = recorder->field();
    EXPECT_EQ(recorder->fieldText(), qtTrId("shortcut.recorder_placeholder"));
    EXPECT_FALSE(recorder->clearButton()->isVisible()) << "nothing to clear";
    EXPECT_EQ(hint(tab), QString());

    // The focus alone records nothing: a key typed at the field goes nowhere.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_M);
    // The chord that is recorded further down, typed here without a click: the difference between
    // the two is the recording alone.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stored(tab), std::nullopt);

    // One click serves everything down to the chord: the refused M, the refused Shift+M and the
    // lone Ctrl must each leave this same recording running.
    startRecording(tab);
    EXPECT_EQ(recorder->fieldText(), qtTrId("shortcut.recorder_prompt"));
    EXPECT_EQ(hint(tab), qtTrId("shortcut.hint_recording"));
    QTest::keyClick(field, Qt::Key_M);
    EXPECT_TRUE(recorder->isRecording()) << "a refused key leaves the recording running";
    EXPECT_EQ(hint(tab), qtTrId("shortcut.hint_needs_modifier"));
    EXPECT_EQ(&tab.view->recorderHint()->colorToken(), &tokens::danger());
    EXPECT_EQ(field->accessibleDescription(), qtTrId("shortcut.hint_needs_modifier")) << "read out too";
    // Shift does count as a modifier, but Shift+M is just a capital letter, so it gets its own
    // hint rather than the one asking for a modifier.
    QTest::keyClick(field, Qt::Key_M, Qt::ShiftModifier);
    EXPECT_EQ(hint(tab), qtTrId("shortcut.hint_shift_types_text"));
    QTest::keyClick(field, Qt::Key_Control);  // a lone modifier tap
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(stored(tab), std::nullopt) << "nothing stored by a refused key or a lone modifier";
    // The grabber is not asked for anything until a chord is complete.
    EXPECT_TRUE(tab.grabber.grabbed.empty());

    // keyClick is a press and a release. Both are needed: the press captures the chord, the
    // release records it and ends the recording.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stored(tab), std::optional<std::string>("Ctrl+Alt+K"));
    EXPECT_TRUE(tab.shortcuts.isRegistered(kName));
    EXPECT_EQ(tab.grabber.grabbed, std::vector<QKeyCombination>{kCtrlAltK});
    // The field shows the platform's own spelling, so the expected text is made with NativeText,
    // while the stored one above is a fixed literal.
    EXPECT_EQ(recorder->fieldText(), QKeySequence(kCtrlAltK).toString(QKeySequence::NativeText));
    EXPECT_EQ(hint(tab), QString());
    EXPECT_TRUE(recorder->clearButton()->isVisible());

    // A new tab shows what the service has.
    ShortcutSettingsView again(&tab.shortcuts, &tab.trust, tab.link);
    // This view never saw the recording, so its recorder can only have the chord from the service
    // they share.
    EXPECT_EQ(again.recorder()->shortcut(), std::optional<QKeyCombination>(kCtrlAltK));
}

TEST(ShortcutTab, ALoneModifierOrEscapeNeverChangesTheStoredShortcut) {
    ShortcutTab tab(true);
    tab.shortcuts.onKeyDown(kName, [] {});
    // Set on the service, not through the field, so the tab is shown again before its recorder is
    // looked at.
    tab.shortcuts.setShortcut(kName, QKeySequence(kCtrlAltK));
    tab.showAgain();
    ShortcutRecorder* recorder = tab.view->recorder();
    QPushButton* field = recorder->field();
    ASSERT_EQ(recorder->shortcut(), std::optional<QKeyCombination>(kCtrlAltK));

    startRecording(tab);
    EXPECT_FALSE(tab.shortcuts.isRegistered(kName)) << "let go while recording, so its keys reach the field";
    QTest::keyPress(field, Qt::Key_Control);
    // Ctrl is still down here. Only the first four characters are compared, which leaves open what
    // the field writes after the modifier's name.
    EXPECT_EQ(recorder->fieldText().left(4), QStringLiteral("Ctrl")) << recorder->fieldText().toStdString();
    // The release carries Ctrl itself, as a desktop reports it. It ends the tap without a chord,
    // so the recording goes on until Escape.
    QTest::keyRelease(field, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Alt);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stored(tab), std::optional<std::string>("Ctrl+Alt+K"));
    EXPECT_TRUE(tab.shortcuts.isRegistered(kName)) << "taken up again";
    EXPECT_EQ(recorder->fieldText(), QKeySequence(kCtrlAltK).toString(QKeySequence::NativeText));

    // Leaving the field (the window losing the keyboard) before a chord: the same.
    startRecording(tab);
    // Shift is pressed and not let go, so the focus is lost in the middle of a recording with
    // nothing captured: a cancel, not a record.
    QTest::keyPress(field, Qt::Key_Shift);
    // Sent by hand, so the test needs no second window to take the focus. sendEvent() delivers at
    // once, and the result can be checked on the next line.
    QFocusEvent focusLost(QEvent::FocusOut, Qt::MouseFocusReason);  // a click elsewhere
    QCoreApplication::sendEvent(field, &focusLost);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stored(tab), std::optional<std::string>("Ctrl+Alt+K"));
    EXPECT_TRUE(tab.shortcuts.isRegistered(kName));

    // The same chord recorded again while it is stored.
    startRecording(tab);
    // The chord was let go when the recording started, so recording the same one must take it up
    // again even though the stored value does not change.
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(stored(tab), std::optional<std::string>("Ctrl+Alt+K"));
    EXPECT_TRUE(tab.shortcuts.isRegistered(kName));
    EXPECT_EQ(hint(tab), QString());
}

TEST(ShortcutTab, AChordTheDesktopRefusesIsReportedInTheFieldAndNothingStoredChanges) {
    using Result = KeyGrabber::GrabResult;
    // Each refusal has two texts: one for a chord just recorded, one for a chord that was already
    // stored when the desktop refused it. The %@ is part of the text's id and also marks the place
    // of the chord in the text.
    struct Case {
        Result refusal;
        const char* recordedKey;
        const char* storedKey;
    };
    for (const Case& c : {Case{Result::taken, "shortcut.hint_taken %@", "shortcut.hint_stored_taken %@"},
                          Case{Result::unavailable, "shortcut.hint_unavailable %@", "shortcut.hint_stored_unavailable %@"}}) {
        SCOPED_TRACE(c.recordedKey);
        ShortcutTab tab(true);
        tab.shortcuts.onKeyDown(kName, [] {});
        tab.shortcuts.setShortcut(kName, QKeySequence(kCtrlAltK));
        tab.showAgain();
        const QKeyCombination ctrlAltJ(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J);
        const QString chordText = QKeySequence(ctrlAltJ).toString(QKeySequence::NativeText);

        // Refuses this one chord only. Ctrl+Alt+K stays available, so the service can take the old
        // shortcut back after the failed attempt.
        tab.grabber.refusing = {{ctrlAltJ.toCombined(), c.refusal}};
        startRecording(tab);
        QTest::keyClick(tab.view->recorder()->field(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(hint(tab), qtTrId(c.recordedKey).replace(QStringLiteral("%@"), chordText));
        // Not covered by the line above: if the text had no %@, replace() would change nothing and
        // both sides would match without naming the chord.
        EXPECT_TRUE(hint(tab).contains(chordText));
        EXPECT_EQ(&tab.view->recorderHint()->colorToken(), &tokens::danger());
        EXPECT_EQ(stored(tab), std::optional<std::string>("Ctrl+Alt+K")) << "the old shortcut stays";
        EXPECT_EQ(tab.view->recorder()->shortcut(), std::optional<QKeyCombination>(kCtrlAltK));
        EXPECT_TRUE(tab.shortcuts.isRegistered(kName)) << "and works as before";

        // A stored shortcut the desktop refused at start is shown with the reason.
        InMemorySettingsStore settings;
        velory::test::FakeKeyGrabber grabber;
        // Set without naming a chord, before the service exists, so the very first grab is
        // refused.
        grabber.refuse = c.refusal;
        GlobalShortcutService shortcuts(settings, grabber);
        // Here the shortcut comes before the handler, the other way round than above. It is the
        // order of a start, where the chord is already stored when push-to-talk registers.
        shortcuts.setShortcut(kName, QKeySequence(ctrlAltJ));
        shortcuts.onKeyDown(kName, [] {});
        ShortcutSettingsView opened(&shortcuts, &tab.trust, tab.link);
        opened.show();
        EXPECT_EQ(opened.recorderHint()->text(), qtTrId(c.storedKey).replace(QStringLiteral("%@"), chordText));
        EXPECT_TRUE(opened.recorderHint()->isVisible());
    }
}

TEST(ShortcutTab, TheClearButtonRemovesTheShortcut) {
    ShortcutTab tab(true);
    tab.shortcuts.onKeyDown(kName, [] {});
    tab.shortcuts.setShortcut(kName, QKeySequence(kCtrlAltK));
    tab.showAgain();
    ShortcutRecorder* recorder = tab.view->recorder();
    ASSERT_TRUE(recorder->clearButton()->isVisible());
    EXPECT_EQ(recorder->clearButton()->accessibleName(), qtTrId("shortcut.clear"));
    QTest::mouseClick(recorder->clearButton(), Qt::LeftButton);
    // The removal is followed through every layer: the recorder, its field, the service, the store
    // and the grab. A chord left in the store would come back at the next start.
    EXPECT_EQ(recorder->shortcut(), std::nullopt);
    EXPECT_EQ(recorder->fieldText(), qtTrId("shortcut.recorder_placeholder"));
    EXPECT_EQ(tab.shortcuts.shortcut(kName), std::nullopt);
    EXPECT_EQ(stored(tab), std::nullopt);
    EXPECT_FALSE(tab.shortcuts.isRegistered(kName));
    EXPECT_EQ(tab.view->keyCap()->text(), qtTrId("shortcut.right_cmd"));
}

TEST(ShortcutTab, AWindowShortcutIsRecordedNotRunWhileRecording) {
    ShortcutTab tab(true);
    int closes = 0;
    auto* close = new QAction(tab.view.get());
    // Stands for a shortcut of the window itself. While recording, the field must get the key
    // before Qt's shortcut handling runs the action.
    close->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_W));
    QObject::connect(close, &QAction::triggered, tab.view.get(), [&closes] { ++closes; });
    tab.view->addAction(close);
    tab.view->activateWindow();
    // Qt runs a window shortcut only in the active window, so without this wait the count below
    // could stay at 0.
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab.view.get()));
    QTest::keyClick(tab.view->recorder()->field(), Qt::Key_W, Qt::ControlModifier);
    // The counter-check: it proves that the action does fire, so that the unchanged count during
    // the recording means something.
    ASSERT_EQ(closes, 1) << "outside a recording the window's shortcut runs";
    startRecording(tab);
    QTest::keyClick(tab.view->recorder()->field(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(closes, 1) << "while recording it is recorded instead";
    EXPECT_EQ(stored(tab), std::optional<std::string>("Ctrl+W"));
}

TEST(ShortcutTab, IsTheShortcutPageOfTheSettingsWindowOnTheDesktopsServices) {
    SettingsRig rig;
    InMemorySettingsStore settings;
    velory::test::FakeKeyGrabber grabber;
    GlobalShortcutService shortcuts(settings, grabber);
    shortcuts.setShortcut(kName, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    velory::test::FakeAccessibilityTrust trust(true);
    {
        // The window lives only in this block. Its end closes it, and the check after the block
        // shows that the service keeps its shortcut.
        SettingsView view(rig.start(), SettingsDesktop{&trust, &shortcuts}, &rig.opener);
        auto* page = qobject_cast<ShortcutSettingsView*>(view.widget(2));
        // The cast gives null if the page at index 2 is of another type. The assertion stops the
        // test before the pointer is used.
        ASSERT_NE(page, nullptr);
        // A key sequence can hold several chords; the recorder has one, so it is compared with the
        // first.
        EXPECT_EQ(page->recorder()->shortcut(), std::optional<QKeyCombination>(QKeySequence(QStringLiteral("Ctrl+Alt+D"))[0]));
        EXPECT_TRUE(page->isAccessibilityGranted());
    }
    EXPECT_EQ(shortcuts.shortcut(kName), QKeySequence(QStringLiteral("Ctrl+Alt+D"))) << "closing the window keeps it";

    // Without the desktop's services: not granted, nothing to record into.
    SettingsView bare(rig.state(), &rig.opener);
    auto* barePage = qobject_cast<ShortcutSettingsView*>(bare.widget(2));
    ASSERT_NE(barePage, nullptr);
    EXPECT_FALSE(barePage->isAccessibilityGranted());
    EXPECT_FALSE(barePage->recorder()->isEnabled());
}

TEST(ShortcutTab, SaysWhatPushToTalkNeedsInTheSession) {
    using Kind = PushToTalkRoute::Kind;
    // Declared outside the loop, so it outlives each tab whose route points to it.
    velory::test::FakeDesktopShortcuts desktop;
    struct Case {
        const char* name;
        PushToTalkRoute route;
        const char* footer;
        bool desktopRow;
        bool commandLines;
    };
    // The route decides which extra part the tab has: none, the desktop's row or the command
    // lines, never two of them. The last row has the portal's kind but no desktop to ask, and must
    // fall back to the command instead of showing a row nothing can fill.
    const std::vector<Case> cases{
        {"X11", {}, "shortcut.default_footer", false, false},
        {"Wayland with the portal", {Kind::portal, &desktop}, "shortcut.footer_wayland_portal", true, false},
        {"Wayland without it", {Kind::command, nullptr}, "shortcut.footer_wayland_command", false, true},
        {"a portal route without its desktop reads as the command", {Kind::portal, nullptr},
         "shortcut.footer_wayland_command", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutTab tab(true, c.route);
        EXPECT_EQ(tab.view->fixedKeyFooter()->text(), qtTrId(c.footer));
        EXPECT_EQ(tab.view->desktopTrigger() != nullptr, c.desktopRow);
        // An assertion, because the label is used just below when the row expects one.
        ASSERT_EQ(tab.view->commandLines() != nullptr, c.commandLines);
        if (c.commandLines) {
            const QString lines = tab.view->commandLines()->text();
            // Holding to talk takes two bindings of the same key: this one for the key going down,
            // and the one marked --release for it coming up.
            EXPECT_TRUE(lines.contains(QStringLiteral("bindsym Pause exec velory --push-to-talk press")));
            EXPECT_TRUE(lines.contains(QStringLiteral("bindsym --release Pause exec velory --push-to-talk release")));
        }
        EXPECT_EQ(tab.view->keyCap()->text(), qtTrId("shortcut.right_cmd"));
    }
}

TEST(ShortcutTab, ShowsWhatTheDesktopMadeOfTheRecordedShortcut) {
    velory::test::FakeDesktopShortcuts desktop;
    // Set before the tab is made, because the tab has a configure button only if the desktop
    // offers a page for it.
    desktop.configurable = true;
    ShortcutTab tab(true, {PushToTalkRoute::Kind::portal, &desktop});
    // The pointer is kept for the whole test, so the tab has to change the text of this label and
    // not replace it.
    TokenLabel* row = tab.view->desktopTrigger();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), qtTrId("shortcut.desktop_none"));
    ASSERT_NE(tab.view->configureButton(), nullptr);
    EXPECT_FALSE(tab.view->configureButton()->isEnabled()) << "nothing bound to configure yet";

    // Recorded: the desktop is asking; then it answers, and the answers change the row as
    // they come, with the tab on screen.
    tab.shortcuts.onKeyDown(kName, [] {});
    startRecording(tab);
    QTest::keyClick(tab.view->recorder()->field(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // The fake answers only when set() is called, which holds the tab in the state between the
    // request and the answer.
    EXPECT_EQ(row->text(), qtTrId("shortcut.desktop_waiting"));
    struct Answer {
        bool bound;
        const char* trigger;
        bool declined;
        QString shows;
    };
    // The button follows bound, not the trigger: bound with an empty trigger has no key to name
    // but can still be configured, while a declined request leaves nothing to configure.
    for (const Answer& answer : {
             Answer{true, "Ctrl+Alt+K", false, QStringLiteral("Your desktop starts push-to-talk with Ctrl+Alt+K.")},
             Answer{true, "", false, qtTrId("shortcut.desktop_no_trigger")},
             Answer{false, "", true, qtTrId("shortcut.desktop_declined")},
         }) {
        // Neither shown again nor given a turn of the event loop: the row must follow the answer
        // directly.
        desktop.set(answer.bound, QString::fromLatin1(answer.trigger), answer.declined);
        EXPECT_EQ(row->text(), answer.shows);
        EXPECT_EQ(tab.view->configureButton()->isEnabled(), answer.bound);
    }

    // Binds again after the declined answer, so the button can be clicked. The trigger differs
    // from the recorded Ctrl+Alt+K, since the desktop may settle on another key.
    desktop.set(true, QStringLiteral("Meta+Space"));
    QTest::mouseClick(tab.view->configureButton(), Qt::LeftButton);
    EXPECT_EQ(desktop.configures, 1);
    // Shown again: the desktop is asked for the trigger the user may have changed meanwhile.
    const int refreshes = desktop.refreshes;
    tab.showAgain();
    // Counted from just before the tab is shown again, because earlier steps may have asked as
    // well. One showing asks exactly once.
    EXPECT_EQ(desktop.refreshes, refreshes + 1);

    // Cleared: nothing to bind, and the row says how to start.
    QTest::mouseClick(tab.view->recorder()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(row->text(), qtTrId("shortcut.desktop_none"));
}

TEST(ShortcutTab, OffersTheDesktopsPageOnlyWhereThePortalHasOne) {
    velory::test::FakeDesktopShortcuts desktop;
    desktop.configurable = false;
    ShortcutTab tab(true, {PushToTalkRoute::Kind::portal, &desktop});
    EXPECT_EQ(tab.view->configureButton(), nullptr);
    const QList<QPushButton*> buttons = tab.view->findChildren<QPushButton*>();
    // Searches by text through all buttons, so a button that is on the tab but not returned by
    // configureButton() is found too.
    EXPECT_TRUE(std::none_of(buttons.begin(), buttons.end(), [](QPushButton* button) {
        return button->text() == qtTrId("shortcut.desktop_configure");
    }));
}

}  // namespace
}  // namespace velory::app
