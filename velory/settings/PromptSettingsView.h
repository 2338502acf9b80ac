// PromptSettingsView: the settings tab of the base prompt sent with every Whisper request:
// the preset radio rows, the editor of the custom prompt with its placeholder, the token
// line with its estimate, and the read-only preview of the prompt the chosen preset yields.
// It keeps no state of its own: everything is drawn from AppState and redrawn when the
// preset or the custom prompt changes; the rows and the editor write AppState at once.
// GUI thread.
#pragma once

#include "velory/settings/PlaceholderEditor.h"
#include "velory/settings/SettingsForm.h"

#include <vector>

namespace velory::app {

class AppState;

class PromptSettingsView final : public SettingsPage {
    Q_OBJECT

public:
    explicit PromptSettingsView(AppState& appState, QWidget* parent = nullptr);

    const std::vector<RadioRow*>& presetRows() const { return presetRows_; }
    PlaceholderEditor* editorArea() const { return editor_; }
    TokenLabel* tokenLabel() const { return tokenCount_; }
    TokenLabel* preview() const { return preview_; }

private:
    void build();
    void refresh();

    AppState& appState_;
    std::vector<RadioRow*> presetRows_;
    PlaceholderEditor* editor_ = nullptr;
    TokenLabel* tokenCount_ = nullptr;
    TokenLabel* preview_ = nullptr;
};

}  // namespace velory::app
