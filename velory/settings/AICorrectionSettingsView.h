// AICorrectionSettingsView: the settings tab of AI correction: the switch with the reason
// correction cannot run, the engine radio rows with, while the on-device engine is chosen,
// its model (picker, status, download and delete), the mode radio rows, and the instruction
// of the custom mode. It keeps no state of its own: everything is drawn from AppState, and each control
// writes its property on the user's action only. Dimmed parts use a 0.5 opacity effect;
// the editor's raised background is not dimmed. GUI thread.
#pragma once

#include "velory/settings/PlaceholderEditor.h"
#include "velory/settings/SettingsForm.h"

#include <vector>

class QCheckBox;
class QGraphicsOpacityEffect;
class QPlainTextEdit;

namespace velory::app {

class AppState;
class LanguageModelRow;

class AICorrectionSettingsView final : public SettingsPage {
    Q_OBJECT

public:
    explicit AICorrectionSettingsView(AppState& appState, QWidget* parent = nullptr);

    QCheckBox* enableToggle() const { return enableToggle_; }
    TokenLabel* reasonLabel() const { return reason_; }
    const std::vector<RadioRow*>& engineRows() const { return engineRows_; }
    const std::vector<RadioRow*>& modeRows() const { return modeRows_; }
    FormSection* modeSection() const { return modeSection_; }
    // The on-device model's section; null when the engine has no models to manage.
    FormSection* modelSection() const { return modelSection_; }
    LanguageModelRow* modelRow() const { return modelRow_; }
    QWidget* editorStack() const { return editorStack_; }
    QPlainTextEdit* editor() const;
    QLabel* placeholder() const;
    QWidget* editorBackground() const;
    double modeRowsOpacity() const;
    double editorOpacity() const;

protected:
    // The language model's availability has no signal of its own: it is asked again here.
    void pageAppeared() override { refresh(); }

private:
    void build();
    void refresh();

    AppState& appState_;
    QCheckBox* enableToggle_ = nullptr;
    TokenLabel* reason_ = nullptr;
    std::vector<RadioRow*> engineRows_;
    std::vector<RadioRow*> modeRows_;
    FormSection* modeSection_ = nullptr;
    FormSection* modelSection_ = nullptr;
    LanguageModelRow* modelRow_ = nullptr;
    QGraphicsOpacityEffect* modeDimming_ = nullptr;
    FormSection* customSection_ = nullptr;
    PlaceholderEditor* editorStack_ = nullptr;
};

}  // namespace velory::app
