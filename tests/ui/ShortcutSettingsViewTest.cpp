// ctest-qt-platform: offscreen
// The shortcut tab: the permission row for both states, read when the tab is made and
// again when it is shown, the settings link, the recorder on the shortcut service (one
// chord kept, the clear button), and the fixed right-Super row that never changes.
#include "velory/settings/ShortcutSettingsView.h"

#include "velory/GlobalShortcutService.h"
#include "velory/HotkeyManager.h"
#include "velory/history/HistoryWidgets.h"
#include "velory/settings/SettingsView.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fakes/app/RecordingSettingsLink.h"
#include "tests/ui/SettingsTesting.h"

#include <QToolButton>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using test::SettingsRig;

const QString kName = QString::fromLatin1(HotkeyManager::kPushToTalk);

class ShortcutTab {
public:
    explicit ShortcutTab(bool granted) : english_(QLocale::English), trust(granted) {
        view = std::make_unique<ShortcutSettingsView>(&shortcuts, &trust, link);
        view->show();
    }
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

void expectPermissionRow(ShortcutTab& tab, bool granted) {
    ShortcutSettingsView& view = *tab.view;
    EXPECT_EQ(view.isAccessibilityGranted(), granted);
    EXPECT_EQ(view.permissionSymbol()->symbol(),
              QString::fromLatin1(granted ? "checkmark.shield.fill" : "exclamationmark.triangle"));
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
    EXPECT_EQ(tab.link.accessibilityRequests, 1);
    expectPermissionRow(tab, false);
}

TEST(ShortcutTab, AGrantMadeWhileShownChangesTheRowOnlyWhenTheTabIsShownAgain) {
    ShortcutTab tab(false);
    tab.trust.trusted = true;
    QCoreApplication::processEvents();
    expectPermissionRow(tab, false);
    tab.showAgain();
    expectPermissionRow(tab, true);
    tab.trust.trusted = false;  // revoked: likewise
    tab.showAgain();
    expectPermissionRow(tab, false);
}

TEST(ShortcutTab, TheRecorderKeepsTheFirstChordOnTheServiceAndItsClearButtonRemovesIt) {
    ShortcutTab tab(true);
    tab.shortcuts.onKeyDown(kName, [] {});
    QKeySequenceEdit* recorder = tab.view->recorder();
    EXPECT_TRUE(recorder->keySequence().isEmpty());
    EXPECT_TRUE(recorder->isClearButtonEnabled());

    // Two chords in one recording; the recording ends on the recorder's own pause.
    QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(recorder, Qt::Key_J, Qt::ControlModifier);
    const QKeySequence recorded(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K));
    test::processEventsUntil([&] { return tab.shortcuts.shortcut(kName).has_value(); });
    EXPECT_EQ(tab.shortcuts.shortcut(kName), recorded);
    EXPECT_TRUE(tab.shortcuts.isRegistered(kName));
    EXPECT_EQ(recorder->keySequence(), recorded);
    EXPECT_EQ(tab.shortcuts.shortcut(kName), recorded);
    EXPECT_EQ(tab.settings.get<std::string>(std::string(GlobalShortcutService::kSettingsKeyPrefix) + "pushToTalk"),
              std::optional<std::string>("Ctrl+Alt+K"));

    // A new tab shows what the service has.
    ShortcutSettingsView again(&tab.shortcuts, &tab.trust, tab.link);
    EXPECT_EQ(again.recorder()->keySequence(), recorded);

    auto* field = recorder->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    auto* clear = field->findChild<QToolButton*>();  // the field's clear button
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(recorder->keySequence().isEmpty());
    EXPECT_EQ(tab.shortcuts.shortcut(kName), std::nullopt);
    EXPECT_FALSE(tab.shortcuts.isRegistered(kName));
    EXPECT_EQ(tab.view->keyCap()->text(), qtTrId("shortcut.right_cmd"));
}

TEST(ShortcutTab, IsTheShortcutPageOfTheSettingsWindowOnTheDesktopsServices) {
    SettingsRig rig;
    InMemorySettingsStore settings;
    velory::test::FakeKeyGrabber grabber;
    GlobalShortcutService shortcuts(settings, grabber);
    shortcuts.setShortcut(kName, QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    velory::test::FakeAccessibilityTrust trust(true);
    {
        SettingsView view(rig.start(), SettingsDesktop{&trust, &shortcuts}, &rig.opener);
        auto* page = qobject_cast<ShortcutSettingsView*>(view.widget(2));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->recorder()->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+D")));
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

}  // namespace
}  // namespace velory::app
