// ctest-qt-platform: offscreen
// The settings window's frame: the nine tabs in order with their titles and symbols, the
// window taking the content's fixed size, a window asked for again keeping its tab, a
// reopened window starting on General with unsaved input gone, the pages told when they
// appear and disappear, and no page wider or taller than the frame.
#include "velory/settings/SettingsView.h"

#include "velory/ui/SymbolImage.h"
#include "velory/app/WindowManager.h"
#include "velory/settings/APISettingsView.h"
#include "velory/settings/SettingsForm.h"
#include "tests/ui/SettingsTesting.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using test::SettingsRig;

TEST(SettingsView, TheNineTabsInOrderWithTitlesAndSymbols) {
    test::ScopedLanguage english(QLocale::English);
    SettingsRig rig;
    // The tab titles are translated as the view is built, so the language is set before this line.
    SettingsView view(rig.start(), &rig.opener);
    const std::vector<std::pair<const char*, const char*>> expected{
        {"settings.tab_general", "gearshape"},          {"settings.tab_api", "key"},
        {"settings.tab_shortcut", "keyboard"},          {"settings.tab_audio", "mic"},
        {"settings.tab_prompt", "text.quote"},          {"settings.tab_correction", "wand.and.stars"},
        {"settings.tab_dictionary", "character.book.closed"}, {"settings.tab_model", "cpu"},
        {"settings.tab_engine", "globe"}};
    // Fatal, because the loop runs to view.count() and uses the same index on the expected list.
    ASSERT_EQ(view.count(), static_cast<int>(expected.size()));
    for (int i = 0; i < view.count(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(SettingsView::tabs()[i].titleKey, std::string(expected[i].first));
        EXPECT_EQ(SettingsView::tabs()[i].symbol, std::string(expected[i].second));
        // "&" is doubled so that it shows instead of marking a mnemonic.
        EXPECT_EQ(view.tabText(i).replace(QStringLiteral("&&"), QStringLiteral("&")), qtTrId(expected[i].first));
        // Catches a lone "&", which the comparison above lets through. A title "A & B" left
        // undoubled holds one, an odd number, and replacing "&&" would not alter it; doubled it
        // holds two.
        EXPECT_EQ(view.tabText(i).count(QLatin1Char('&')) % 2, 0);
        // qtTrId() returns the key itself when there is no translation. Both sides of the
        // comparison above would then be the bare key and agree, so this line is what notices a
        // missing text.
        EXPECT_NE(view.tabText(i), QString::fromLatin1(expected[i].first)) << "translated";
        EXPECT_FALSE(view.tabIcon(i).isNull());
        EXPECT_FALSE(SymbolImage::path(QString::fromLatin1(expected[i].second)).isEmpty());
    }
    EXPECT_EQ(view.currentIndex(), 0);
    for (const char* radio : {RadioRow::kChosenSymbol, RadioRow::kOtherSymbol})
        EXPECT_FALSE(SymbolImage::path(QString::fromLatin1(radio)).isEmpty()) << radio;
}

TEST(SettingsView, TheWindowTakesTheFixedFrameAndNoPageIsClipped) {
    SettingsRig rig;
    AppState& state = rig.start();
    WindowManager windows;
    // Has to be set before showSettings(), which gets the window's content from this factory.
    windows.setContentFactory(WindowKind::settings,
                              [&rig](AppState& appState) { return new SettingsView(appState, &rig.opener); });
    windows.showSettings(state);
    ManagedWindow* window = windows.window(WindowKind::settings);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(SettingsView::kWidth, SettingsView::kHeight));
    auto* view = window->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(0, 0, SettingsView::kWidth, SettingsView::kHeight));

    // Every page fits in the frame: a form may scroll vertically, never sideways, and its
    // content is never narrower than it asks to be.
    for (int i = 0; i < view->count(); ++i) {
        view->setCurrentIndex(i);
        // Showing another tab posts layout work. It has to run before the sizes below are read, or
        // they could be those from before the page was laid out.
        QCoreApplication::processEvents();
        QWidget* page = view->widget(i);
        SCOPED_TRACE(view->tabText(i).toStdString());
        EXPECT_TRUE(view->rect().contains(page->geometry()));
        for (QScrollArea* form : page->findChildren<QScrollArea*>()) {
            // A hidden form need not have been laid out, so its bars and widths say nothing about
            // what the user sees.
            if (!form->isVisible()) continue;
            EXPECT_FALSE(form->horizontalScrollBar()->isVisible());
            // A viewport narrower than the content's minimum would cut the page off at the side,
            // even if no horizontal bar appeared to tell of it.
            EXPECT_GE(form->viewport()->width(), form->widget()->minimumSizeHint().width());
        }
    }
}

TEST(SettingsView, AskingAgainKeepsTheTabAndReopeningStartsOnGeneralWithInputGone) {
    SettingsRig rig;
    AppState& state = rig.start();
    state.setSelectedMode(TranscriptionMode::cloud);
    WindowManager windows;
    windows.setContentFactory(WindowKind::settings,
                              [&rig](AppState& appState) { return new SettingsView(appState, &rig.opener); });
    windows.showSettings(state);
    auto* view = windows.window(WindowKind::settings)->findChild<SettingsView*>();
    // The model tab's place in the list of nine, counted from zero. Any tab but the first would
    // do, since 0 is also where a new view starts.
    const int modelTab = 7;
    view->setCurrentIndex(modelTab);
    windows.showSettings(state);
    // The same pointer while the window is still open means that asking again built nothing new,
    // so the tab and any input survive.
    EXPECT_EQ(windows.window(WindowKind::settings)->findChild<SettingsView*>(), view) << "the same view";
    EXPECT_EQ(view->currentIndex(), modelTab);

    view->setCurrentIndex(1);
    auto* api = qobject_cast<APISettingsView*>(view->widget(1));
    ASSERT_NE(api, nullptr);
    // Put into the field only, with no save after it.
    api->groq().field->setText(QStringLiteral("gsk_typed_but_not_saved"));
    windows.window(WindowKind::settings)->close();
    QCoreApplication::processEvents();

    windows.showSettings(state);
    // Not compared with the old pointer, as a new view may be given the same address. The tab and
    // the empty field are the evidence of a fresh start, and the old view is not touched after the
    // close.
    auto* reopened = windows.window(WindowKind::settings)->findChild<SettingsView*>();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->currentIndex(), 0) << "General first";
    auto* freshApi = qobject_cast<APISettingsView*>(reopened->widget(1));
    ASSERT_NE(freshApi, nullptr);
    EXPECT_TRUE(freshApi->groq().field->text().isEmpty());
    // Together with the empty field this shows that the typed text was dropped and not quietly
    // saved on closing.
    EXPECT_TRUE(state.apiKey().empty());
}

TEST(SettingsView, APageAppearsWhenItsTabIsShownAndDisappearsWhenHidden) {
    SettingsRig rig;
    // Declared before the view, so the list is still there should a page report something while
    // the view is being destroyed.
    std::vector<std::string> events;
    SettingsView view(rig.start(), &rig.opener);
    // Two pages are enough to see a change of tab from both sides. They are connected before
    // show(), otherwise the first "appeared 0" would be missed.
    for (int i : {0, 1}) {
        auto* page = qobject_cast<SettingsPage*>(view.widget(i));
        ASSERT_NE(page, nullptr);
        QObject::connect(page, &SettingsPage::appeared, &view,
                         [&events, i] { events.push_back("appeared " + std::to_string(i)); });
        QObject::connect(page, &SettingsPage::disappeared, &view,
                         [&events, i] { events.push_back("disappeared " + std::to_string(i)); });
    }
    view.show();
    view.setCurrentIndex(1);
    view.setCurrentIndex(1);  // the same tab again: nothing
    view.setCurrentIndex(0);
    view.hide();
    view.show();
    // Step by step: show gives appeared 0; tab 1 gives disappeared 0 and then appeared 1; the same
    // tab again gives nothing; tab 0 gives disappeared 1 and appeared 0; hide and show give the
    // last two. The page left is always told before the page entered, and hiding the whole window
    // counts as disappearing for the current page.
    EXPECT_EQ(events, (std::vector<std::string>{"appeared 0", "disappeared 0", "appeared 1", "disappeared 1",
                                                "appeared 0", "disappeared 0", "appeared 0"}));
}

}  // namespace
}  // namespace velory::app
