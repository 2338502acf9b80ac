#include "velory/sessions/LiveEnginePicker.h"

#include "velory/ui/DesignTokens.h"
#include "velory/translation/LiveTranslationService.h"
#include "velory/ui/MnemonicText.h"
#include "velory/ui/SymbolImage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace velory::app {

namespace {

QString reasonText(LiveEngineOption::UnavailableReason reason) {
    switch (reason) {
    case LiveEngineOption::UnavailableReason::requiresMacOS26: return qtTrId("engine.requires_macos26");
    case LiveEngineOption::UnavailableReason::speechAssetNotInstalled: return qtTrId("engine.asset_not_installed");
    case LiveEngineOption::UnavailableReason::offlineAndNoLocalModel: break;
    }
    return qtTrId("engine.offline_no_model");
}

QToolButton* makeMenuButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFont(tokens::monoCaption());
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The style puts a pop-up button's arrow in the bottom corner, under the text's baseline;
    // it belongs on the text's centre line, in room kept free beside the text.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px 14px 2px 2px; }"
                                         " QToolButton::menu-indicator { subcontrol-origin: padding;"
                                         " subcontrol-position: center right; width: 8px; height: 8px; right: 2px; }"));
    button->setMenu(new QMenu(button));
    return button;
}

}  // namespace

QString liveEngineName(LiveEngineKind kind) {
    return kind == LiveEngineKind::appleNative ? qtTrId("engine.apple_native") : qtTrId("engine.whisper");
}

QString liveEngineOptionTitle(const LiveEngineOption& option) {
    QString title = liveEngineName(option.kind);
    if (option.unavailableReason) title += QStringLiteral(" — ") + reasonText(*option.unavailableReason);
    return title;
}

QString languageName(const std::string& code) { return LiveTranslationService::displayName(QString::fromStdString(code)); }

QString engineMenuLabel(const LiveEnginePickerInputs& inputs) { return liveEngineName(inputs.selected); }

std::vector<PickerMenuItem> enginePickerItems(const LiveEnginePickerInputs& inputs) {
    std::vector<PickerMenuItem> items;
    for (const LiveEngineOption& option : inputs.options)
        items.push_back({liveEngineOptionTitle(option), option.kind == inputs.selected, option.isAvailable, false,
                         std::string(option.kind.rawValue())});
    return items;
}

QString languageMenuLabel(const LiveEnginePickerInputs& inputs) {
    if (inputs.selected == LiveEngineKind::appleNative) return languageName(inputs.appleLocaleID);
    if (inputs.whisperLanguage.empty()) return qtTrId("engine.language_auto");
    return languageName(inputs.whisperLanguage);
}

std::vector<PickerMenuItem> languagePickerItems(const LiveEnginePickerInputs& inputs) {
    std::vector<PickerMenuItem> items;
    if (inputs.selected == LiveEngineKind::appleNative) {
        std::vector<std::string> ids = inputs.appleLocaleIDs;
        if (ids.empty()) ids.push_back(inputs.appleLocaleID);
        for (const std::string& id : ids) items.push_back({languageName(id), id == inputs.appleLocaleID, true, false, id});
        return items;
    }
    items.push_back({qtTrId("engine.language_auto"), inputs.whisperLanguage.empty(), true, false, std::string()});
    items.push_back({QString(), false, false, true, std::string()});
    for (std::string_view code : whisperLiveLanguageCodes)
        items.push_back({languageName(std::string(code)), inputs.whisperLanguage == code, true, false, std::string(code)});
    return items;
}

LiveEnginePicker::LiveEnginePicker(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), engine_(makeMenuButton(this)), language_(makeMenuButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(engine_);
    row->addWidget(language_);
    rebuild();
}

void LiveEnginePicker::update(const LiveEnginePickerInputs& inputs) {
    if (inputs == inputs_) return;
    inputs_ = inputs;
    rebuild();
}

void LiveEnginePicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) rebuild();
}

void LiveEnginePicker::rebuild() {
    const QColor ink = tokens::inkTertiary().resolve(palette());
    for (QToolButton* button : {engine_, language_}) tokens::applyTextColor(*button, tokens::inkTertiary(), palette());
    engine_->setIcon(SymbolImage::icon(QStringLiteral("waveform"), ink));
    engine_->setIconSize(QSize(10, 10));
    engine_->setText(withLiteralAmpersands(engineMenuLabel(inputs_)));
    language_->setText(withLiteralAmpersands(languageMenuLabel(inputs_)));

    const QIcon check = SymbolImage::icon(QStringLiteral("checkmark"), palette().color(QPalette::WindowText));
    auto fill = [&](QMenu* menu, const std::vector<PickerMenuItem>& items, auto choose) {
        menu->clear();
        for (const PickerMenuItem& item : items) {
            if (item.separator) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(item.checked ? check : QIcon(), withLiteralAmpersands(item.title));
            action->setEnabled(item.enabled);
            connect(action, &QAction::triggered, this, [choose, value = item.value] { choose(value); });
        }
    };
    fill(engine_->menu(), enginePickerItems(inputs_), [this](const std::string& raw) {
        if (const auto kind = LiveEngineKind::fromRawValue(raw); kind && callbacks_.onSelect) callbacks_.onSelect(*kind);
    });
    if (inputs_.selected == LiveEngineKind::appleNative)
        fill(language_->menu(), languagePickerItems(inputs_), [this](const std::string& id) {
            if (callbacks_.onSelectLocale) callbacks_.onSelectLocale(id);
        });
    else
        fill(language_->menu(), languagePickerItems(inputs_), [this](const std::string& code) {
            if (callbacks_.onSelectWhisperLanguage) callbacks_.onSelectWhisperLanguage(code);
        });
}

}  // namespace velory::app
