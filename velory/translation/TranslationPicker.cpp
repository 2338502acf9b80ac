/*
 * Turns the service's target language and the engine's answers into a menu and a button label. The
 * free functions compute plain entries and label values, and the widget copies them into QActions,
 * text and icon. Choosing an entry only calls the service's configure(); the picker redraws when
 * targetLanguageCodeChanged comes back. The first show runs load(), which fetches the languages if
 * there are none and then runs refreshStatuses(). Both are coroutines that the picker may not
 * outlive, so they test a QPointer before touching members after an await.
 */
#include "velory/translation/TranslationPicker.h"

#include "velory/ui/DesignTokens.h"
#include "velory/tasks/PoolTask.h"
#include "velory/ui/MnemonicText.h"
#include "velory/ui/SymbolImage.h"

#include <QAction>
#include <QApplication>
#include <QCoroFuture>
#include <QEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QWindow>

namespace velory::app {
namespace {

constexpr int kLabelSpacing = 4;     // between the symbol and the title
constexpr int kSymbolPointSize = 10;  // the symbol beside the caption-sized title
const QString kTranslateSymbol = QStringLiteral("translate");

}  // namespace

std::vector<TranslationTargetFilter::Target> offeredTranslationTargets(
    const std::vector<TranslationTargetFilter::Target>& targets, const std::optional<QString>& sourceCode) {
    std::optional<std::string> source;
    if (sourceCode) source = sourceCode->toStdString();
    return TranslationTargetFilter::filter(targets, source);
}

// Exactly the entry matching the target is checked; with no target that is the off entry. For
// target "de", offered "de" and "fr", and "fr" marked supported, the result is off unchecked, "de"
// checked, and "fr" with the download note. A target that is not among the offered ones leaves
// nothing checked.
std::vector<TranslationMenuEntry> translationMenuEntries(const std::optional<QString>& targetLanguageCode,
                                                         const std::vector<TranslationTargetFilter::Target>& offered,
                                                         const TranslationStatuses& statuses) {
    std::vector<TranslationMenuEntry> entries;
    entries.push_back({std::nullopt, qtTrId("translation.off"), !targetLanguageCode, true});
    for (const TranslationTargetFilter::Target& target : offered) {
        const QString code = QString::fromStdString(target.code);
        QString text = qtTrId("translation.translate_to %@").arg(LiveTranslationService::displayName(code));
        bool enabled = true;
        // A language whose status has not been asked yet has no map entry and stays plain and
        // selectable.
        if (const auto found = statuses.find(code); found != statuses.end()) {
            switch (found->second) {
                case TranslationPairStatus::installed:
                case TranslationPairStatus::downloading: break;
                case TranslationPairStatus::supported:
                    text += QStringLiteral(" — ") + qtTrId("translation.download_required");
                    break;
                case TranslationPairStatus::unsupported:
                    text += QStringLiteral(" — ") + qtTrId("translation.unsupported");
                    enabled = false;
                    break;
            }
        }
        entries.push_back({code, text, targetLanguageCode == code, enabled});
    }
    return entries;
}

TranslationPickerLabel translationPickerLabel(const std::optional<QString>& targetLanguageCode,
                                              const QPalette& appearance) {
    if (!targetLanguageCode) return {qtTrId("translation.off"), tokens::inkTertiary().resolve(appearance)};
    return {qtTrId("translation.translate_to %@").arg(LiveTranslationService::displayName(*targetLanguageCode)),
            tokens::accent().resolve(appearance)};
}

TranslationPicker::TranslationPicker(LiveTranslationService& service, std::shared_ptr<TranslationBackend> backend,
                                     QThreadPool& pool, std::optional<QString> sourceCode, QWidget* parent)
    : QToolButton(parent),
      service_(service),
      backend_(std::move(backend)),
      pool_(pool),
      sourceCode_(std::move(sourceCode)),
      menu_(new QMenu(this)) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);  // borderless, sized to its content
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(tokens::monoCaption());
    setMenu(menu_);
    // A symbol the size of a 10-point glyph beside the caption.
    QFont symbolFont = font();
    symbolFont.setPointSizeF(kSymbolPointSize);
    // QFontInfo gives the pixel size of the font really in use, so the icon follows the screen's
    // resolution: 10 points are about 13 pixels at 96 dpi.
    const int symbolSize = QFontInfo(symbolFont).pixelSize();
    setIconSize(QSize(symbolSize, symbolSize));
    setStyleSheet(QStringLiteral("QToolButton { padding-left: 0; padding-right: 0; spacing: %1px; }"
                                 "QToolButton::menu-indicator { image: none; width: 0; }")
                      .arg(kLabelSpacing));

    connect(&service_, &LiveTranslationService::targetLanguageCodeChanged, this, [this] {
        updateLabel();
        rebuildMenu();
    });
    // Another window of the application got the focus: packs may have come or gone meanwhile.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // The window is null when the focus leaves the application. The returned task may be
        // dropped, since a QCoro task starts at once and runs on without its handle.
        if (window != nullptr && shownOnce_) refreshStatuses();
    });
    updateLabel();
    rebuildMenu();
}

void TranslationPicker::setSourceCode(const std::optional<QString>& sourceCode) {
    if (sourceCode_ == sourceCode) return;
    sourceCode_ = sourceCode;
    // The offered list depends on the source, so the menu changes even before the first show; the
    // engine is asked only after it, because showEvent() will load with the source set by then.
    rebuildMenu();
    if (shownOnce_) load();
}

QCoro::Task<> TranslationPicker::refreshStatuses() {
    const QPointer<TranslationPicker> self(this);
    // Each refresh takes a new number and gives up once refreshRound_ has moved on. If round 1 is
    // waiting when a focus change starts round 2, round 1 finds 2 instead of 1 at its next answer
    // and leaves statuses_ alone.
    const std::uint64_t round = ++refreshRound_;
    ++busy_;
    TranslationStatuses fresh;
    if (sourceCode_) {
        const std::string source = sourceCode_->toStdString();
        // The loop walks its own filtered copy, and source was copied above, so changes to
        // targets_ or sourceCode_ during an await do not mix two sources in one round.
        for (const TranslationTargetFilter::Target& target : offeredTranslationTargets(targets_, sourceCode_)) {
            std::shared_ptr<TranslationBackend> backend = backend_;
            const std::string code = target.code;
            // The worker captures copies and a shared reference to the backend, never the picker,
            // which belongs to the GUI thread.
            QFuture<TranslationPairStatus> asked =
                runOnPool(pool_, [backend, source, code] { return backend->status(source, code); });
            const TranslationPairStatus status = co_await asked;
            // This test has to come before the round check, which reads a member. With the picker
            // gone there is no busy_ left to lower.
            if (!self) co_return;
            if (round != refreshRound_) {
                --busy_;
                co_return;
            }
            fresh.insert_or_assign(QString::fromStdString(code), status);
        }
    }
    --busy_;
    // Nothing suspends after the last round check, so this is still the newest refresh. Without a
    // source or offered targets the map simply becomes empty, and the signal is sent all the same.
    statuses_ = std::move(fresh);
    rebuildMenu();
    Q_EMIT statusesReplaced();
}

void TranslationPicker::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    load();
}

void TranslationPicker::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateLabel();
}

QCoro::Task<> TranslationPicker::load() {
    const QPointer<TranslationPicker> self(this);
    ++busy_;
    if (targets_.empty()) {
        QCoro::Task<std::vector<TranslationTargetFilter::Target>> fetched =
            LiveTranslationService::supportedLanguages(backend_, pool_);
        std::vector<TranslationTargetFilter::Target> targets = co_await fetched;
        if (!self) co_return;
        // Loads can overlap when the source changes during a fetch; the first non-empty list wins
        // and a later one is ignored.
        if (targets_.empty() && !targets.empty()) {
            targets_ = std::move(targets);
            rebuildMenu();
            Q_EMIT targetsLoaded();
        }
    }
    // The refresh counts itself from its start, so the load hands over without a gap.
    QCoro::Task<> refreshed = refreshStatuses();
    --busy_;
    // No member is used after this await, so the picker need not be alive when it ends.
    co_await refreshed;
}

void TranslationPicker::rebuildMenu() {
    // Choosing an entry rebuilds the menu from inside that action's own signal: the old
    // actions go when control is back in the event loop.
    for (QAction* action : menu_->actions()) {
        // actions() returns a list by value, so removing while looping is fine. The separator is
        // an action too and goes the same way.
        menu_->removeAction(action);
        action->deleteLater();
    }
    const std::vector<TranslationMenuEntry> entries =
        translationMenuEntries(service_.targetLanguageCode(), offeredTranslationTargets(targets_, sourceCode_), statuses_);
    bool first = true;
    for (const TranslationMenuEntry& entry : entries) {
        QAction* action = menu_->addAction(withLiteralAmpersands(entry.text));
        action->setCheckable(true);
        action->setChecked(entry.checked);
        action->setEnabled(entry.enabled);
        const std::optional<QString> code = entry.code;
        // The language is fixed when the entry is made, but the source is read at the moment of
        // the click.
        connect(action, &QAction::triggered, this, [this, code] { service_.configure(code, sourceCode_); });
        if (first) menu_->addSeparator();
        first = false;
    }
}

void TranslationPicker::updateLabel() {
    // Light or dark is the surroundings' palette: this button's own text colour is the label's.
    const QPalette appearance = parentWidget() != nullptr ? parentWidget()->palette() : QApplication::palette();
    const TranslationPickerLabel label = translationPickerLabel(service_.targetLanguageCode(), appearance);
    setText(label.text);
    setIcon(QIcon(SymbolImage::render(kTranslateSymbol, QSize(iconSize().width(), iconSize().width()), label.color, devicePixelRatioF())));
    QPalette colours = palette();
    colours.setColor(QPalette::ButtonText, label.color);
    // Setting the palette sends a PaletteChange of its own; the label is the same then.
    if (colours != palette()) setPalette(colours);
}

}  // namespace velory::app
