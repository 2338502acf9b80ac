/*
 * Builds the prompt tab once and then redraws it from AppState. Clicks and typing only write
 * AppState; its two change signals lead to refresh, which sets the radio marks, the editor, the
 * token line and the preview together. An edit therefore comes back to the editor that sent it,
 * where setText finds the same text and leaves the cursor alone.
 */
#include "velory/settings/PromptSettingsView.h"

#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/app/Translations.h"
#include "velory/settings/PromptTabRules.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velory::app {

PromptSettingsView::PromptSettingsView(AppState& appState, QWidget* parent)
    : SettingsPage(parent), appState_(appState) {
    // Must come before refresh, which uses the editor and labels that are null until they are
    // built here.
    build();
    connect(&appState_, &AppState::selectedPresetChanged, this, &PromptSettingsView::refresh);
    connect(&appState_, &AppState::customPromptChanged, this, &PromptSettingsView::refresh);
    refresh();
}

void PromptSettingsView::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* formView = new SettingsForm(this);
    layout->addWidget(formView);
    QWidget* content = formView->content();

    FormSection* presets = formView->addSection(qtTrId("prompt.preset_header"));
    for (const WhisperPromptPreset preset : WhisperPromptPreset::allCases) {
        // The temporary std::string lives until the end of this full expression, so the pointer
        // from c_str() is valid throughout the qtTrId call.
        auto* row = new RadioRow(qtTrId(std::string(WhisperPromptPreset(preset).localizationKey()).c_str()), content);
        // The click does not move the mark itself; that happens in refresh, once AppState reports
        // the new preset. The preset is captured by value because the loop variable is gone by
        // then.
        connect(row, &QPushButton::clicked, this, [this, preset] { appState_.setSelectedPreset(preset); });
        presets->addRow(row);
        // Rows are kept in the order of allCases; refresh relies on equal indices to match a row
        // with its preset.
        presetRows_.push_back(row);
    }

    FormSection* custom = formView->addSection(qtTrId("prompt.text_header"));
    editor_ = new PlaceholderEditor(qtTrId("prompt.custom_placeholder"), content);
    connect(editor_, &PlaceholderEditor::textEdited, this,
            [this](const QString& text) { appState_.setCustomPrompt(text.toStdString()); });
    custom->addRow(editor_);
    auto* tokenLine = new QHBoxLayout;
    tokenLine->addWidget(new TokenLabel(qtTrId("prompt.current_label"), tokens::monoCaption(), tokens::inkTertiary(),
                                        content));
    tokenLine->addStretch(1);
    tokenCount_ = new TokenLabel(tokens::monoCaption(), tokens::inkTertiary(), content);
    tokenLine->addWidget(tokenCount_);
    custom->addRow(tokenLine);
    custom->setFooter(qtTrId("prompt.text_footer"));

    FormSection* previewSection = formView->addSection(qtTrId("prompt.preview_header"));
    preview_ = new TokenLabel(tokens::monoCaption(), tokens::inkTertiary(), content);
    preview_->setWordWrap(true);
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    preview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    previewSection->addRow(preview_);
    formView->finish();
}

void PromptSettingsView::refresh() {
    const WhisperPromptPreset chosen = appState_.selectedPreset();
    for (std::size_t i = 0; i < presetRows_.size(); ++i)
        presetRows_[i]->setChosen(WhisperPromptPreset::allCases[i] == chosen);

    const PromptEditorState editorState = promptEditorState(chosen, appState_.customPrompt());
    editor_->setText(QString::fromStdString(appState_.customPrompt()));
    editor_->setPlaceholderShown(editorState.showsPlaceholder);
    editor_->setEditable(editorState.enabled, editorState.opacity);

    // Count, colour and preview all come from this one string, the prompt in effect, and not from
    // the editor, which keeps showing the stored custom text under other presets.
    const std::string prompt = appState_.whisperPromptText();
    // The estimate has a floor of 1, so an empty prompt still reads as one token.
    tokenCount_->setText(qtTrId("prompt.token_count %d", pluralCount(estimatedPromptTokens(prompt))));
    tokenCount_->setColorToken(promptTokenColor(prompt));
    preview_->setText(QString::fromStdString(prompt));
}

}  // namespace velory::app
