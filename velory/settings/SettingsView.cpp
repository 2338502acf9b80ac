/*
 * Builds the nine settings pages from one static table and hosts them as the tabs of a fixed-size
 * widget. The constructor settles which URL opener and settings link to use, bundles them with the
 * app state and the desktop services, and hands the bundle to the factories in table order, so a
 * tab's index is also its index in the table. Selecting a tab by key and drawing the icons both
 * rely on that shared index. The icons are made for one palette colour and are therefore made
 * again when the palette changes. The destructor takes the pages down by hand, ahead of the
 * members they may refer to.
 */
#include "velory/settings/SettingsView.h"

#include "velory/ui/DesignTokens.h"
#include "velory/ui/MnemonicText.h"
#include "velory/ui/SymbolImage.h"
#include "velory/platform/SettingsLink.h"
#include "velory/platform/UrlOpener.h"
#include "velory/settings/AICorrectionSettingsView.h"
#include "velory/settings/APISettingsView.h"
#include "velory/settings/EngineLanguageSettingsView.h"
#include "velory/settings/GeneralSettingsView.h"
#include "velory/settings/AudioSettingsView.h"
#include "velory/settings/ModelSettingsView.h"
#include "velory/settings/PromptSettingsView.h"
#include "velory/settings/SettingsForm.h"
#include "velory/settings/ShortcutSettingsView.h"
#include "velory/settings/UserDictionarySettingsView.h"

#include <QEvent>
#include <QTabBar>

namespace velory::app {
namespace {

constexpr int kTabIconSize = 16;

// The factories are plain functions so that their addresses fit the PageFactory pointer in the
// table. None passes a parent, because addTab takes the page over.
QWidget* makeGeneral(const SettingsContext& context) {
    return new GeneralSettingsView(context.appState, context.urlOpener);
}
QWidget* makeAPI(const SettingsContext& context) { return new APISettingsView(context.appState); }
QWidget* makeCorrection(const SettingsContext& context) { return new AICorrectionSettingsView(context.appState); }
QWidget* makePrompt(const SettingsContext& context) { return new PromptSettingsView(context.appState); }
QWidget* makeEngine(const SettingsContext& context) { return new EngineLanguageSettingsView(context.appState); }
QWidget* makeShortcut(const SettingsContext& context) {
    return new ShortcutSettingsView(context.desktop.shortcuts, context.desktop.accessibilityTrust,
                                    context.settingsLink, context.desktop.pushToTalkRoute);
}
QWidget* makeAudio(const SettingsContext& context) {
    return new AudioSettingsView(context.appState, context.desktop.accessibilityTrust);
}
QWidget* makeDictionary(const SettingsContext& context) { return new UserDictionarySettingsView(context.appState); }
QWidget* makeModel(const SettingsContext& context) { return new ModelSettingsView(context.appState); }

}  // namespace

const std::array<SettingsView::Tab, 9>& SettingsView::tabs() {
    // Built on the first call and shared by every view. The size is spelled out here and in the
    // header: a tenth entry does not compile until both are raised, while a missing one leaves a
    // last entry of null pointers.
    static const std::array<Tab, 9> all{
        Tab{"settings.tab_general", "gearshape", &makeGeneral},
        Tab{"settings.tab_api", "key", &makeAPI},
        Tab{"settings.tab_shortcut", "keyboard", &makeShortcut},
        Tab{"settings.tab_audio", "mic", &makeAudio},
        Tab{"settings.tab_prompt", "text.quote", &makePrompt},
        Tab{"settings.tab_correction", "wand.and.stars", &makeCorrection},
        Tab{"settings.tab_dictionary", "character.book.closed", &makeDictionary},
        Tab{"settings.tab_model", "cpu", &makeModel},
        Tab{"settings.tab_engine", "globe", &makeEngine},
    };
    return all;
}

SettingsView::SettingsView(AppState& appState, UrlOpener* urlOpener, SettingsLink* settingsLink, QWidget* parent)
    : SettingsView(appState, SettingsDesktop{}, urlOpener, settingsLink, parent) {}

SettingsView::SettingsView(AppState& appState, SettingsDesktop desktop, UrlOpener* urlOpener,
                           SettingsLink* settingsLink, QWidget* parent)
    : QTabWidget(parent) {
    // Only a missing opener is created and owned here. After this block the local pointer is set
    // either way, which the references in SettingsContext need; the settings link follows the same
    // pattern.
    if (urlOpener == nullptr) {
        ownOpener_ = std::make_unique<DesktopUrlOpener>();
        urlOpener = ownOpener_.get();
    }
    if (settingsLink == nullptr) {
        ownSettingsLink_ = std::make_unique<DesktopSettingsLink>();
        settingsLink = ownSettingsLink_.get();
    }
    setFixedSize(kWidth, kHeight);
    setDocumentMode(true);
    setFont(tokens::monoBody());
    setIconSize(QSize(kTabIconSize, kTabIconSize));
    // Nine titles with their symbols fit the frame's width in the caption font.
    tabBar()->setFont(tokens::monoCaption());
    // With the scroll buttons off the bar offers no arrows to tabs beyond its edge, so a longer
    // title or a further tab has to be checked against kWidth.
    tabBar()->setUsesScrollButtons(false);
    // The context lives only until the constructor returns. The factories pass on what it refers
    // to, so a new page must not keep a reference to the context itself.
    const SettingsContext context{appState, *urlOpener, *settingsLink, desktop};
    for (const Tab& tab : tabs()) {
        QWidget* page = tab.makePage ? tab.makePage(context) : new SettingsPage;
        if (auto* general = qobject_cast<GeneralSettingsView*>(page))
            connect(general, &GeneralSettingsView::openModelTabRequested, this,
                    [this] { showTab("settings.tab_model"); });
        // A title is shown as it stands: "&" is no mnemonic marker here.
        addTab(page, withLiteralAmpersands(qtTrId(tab.titleKey)));
    }
    setCurrentIndex(0);
    applyTabIcons();
}

SettingsView::~SettingsView() {
    // Hidden first, so that no page comes into view while the others go; then the pages go,
    // before the opener this view may own and they hold.
    hide();
    // Index 0 is right each time because the remaining tabs move down after a removal. removeTab
    // only detaches a page, so the delete is what destroys it. Left to the base class destructor,
    // the pages would go after the unique_ptr members.
    while (count() > 0) {
        QWidget* page = widget(0);
        removeTab(0);
        delete page;
    }
}

void SettingsView::showTab(std::string_view titleKey) {
    // The keys are compared by their text. "settings.tab_model", for example, is entry 7 of the
    // table and so selects tab 7.
    const auto& all = tabs();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (titleKey == all[i].titleKey) setCurrentIndex(static_cast<int>(i));
}

void SettingsView::changeEvent(QEvent* event) {
    QTabWidget::changeEvent(event);
    // The flag drops a palette change that arrives while the icons are being set, so setting them
    // cannot start another round.
    if (event->type() == QEvent::PaletteChange && !applyingIcons_) applyTabIcons();
}

void SettingsView::applyTabIcons() {
    applyingIcons_ = true;
    const QColor color = tokens::inkSecondary().resolve(appearanceOf(*this));
    for (int i = 0; i < count(); ++i)
        setTabIcon(i, SymbolImage::icon(QString::fromLatin1(tabs()[static_cast<std::size_t>(i)].symbol), color));
    applyingIcons_ = false;
}

}  // namespace velory::app
