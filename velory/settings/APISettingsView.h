// APISettingsView: the settings tab in which the user stores the credentials the current
// transcription mode needs: a notice in local mode, the Groq and OpenAI key sections in
// cloud mode, the service key in proxy mode; the mode is followed wherever it changes.
//
// A key section is a secure field and a status row. Saving stores the trimmed input through
// AppState's saving setters: the status reads "saved" for 2 s (on the TaskClock), or, when
// the secret store refused, the failure's text, and the key stays as it was. A field never
// holds a stored key, only the mask. GUI thread.
#pragma once

#include "velory/settings/APIKeysRules.h"
#include "velory/settings/SettingsForm.h"

#include <QCoroTask>

#include <functional>

class QLineEdit;
class QStackedWidget;

namespace velory::app {

class AppState;

class APISettingsView final : public SettingsPage {
    Q_OBJECT

public:
    explicit APISettingsView(AppState& appState, QWidget* parent = nullptr);

    // One key section's widgets.
    struct KeySectionWidgets {
        FormSection* section = nullptr;
        QLineEdit* field = nullptr;
        KeyStatusRow* status = nullptr;
    };
    const KeySectionWidgets& groq() const { return groq_; }
    const KeySectionWidgets& openAI() const { return openAI_; }
    const KeySectionWidgets& service() const { return service_; }
    // The form shown for the current mode.
    QWidget* currentForm() const;
    QWidget* localForm() const { return localForm_; }
    QWidget* cloudForm() const { return cloudForm_; }
    QWidget* proxyForm() const { return proxyForm_; }
    TokenLabel* serviceKeyStateLabel() const { return serviceKeyState_; }

    const SaveStatus& saveStatus() const { return saveStatus_; }
    const SaveStatus& openaiSaveStatus() const { return openaiSaveStatus_; }

    void saveGroqKey();
    void saveOpenAIKey();
    void saveServiceKey();

    static constexpr std::chrono::seconds kFeedbackDuration{2};

protected:
    void pageAppeared() override;

private:
    using Saver = void (AppState::*)(std::string);
    void build();
    KeySectionWidgets makeKeySection(SettingsForm& form, const QString& header, const QString& footer,
                                     const QString& placeholder);
    void save(const KeySectionWidgets& widgets, Saver saver, SaveStatus APISettingsView::*status);
    QCoro::Task<> revertStatus(SaveStatus APISettingsView::*status);
    void setInputs(const KeyInputs& inputs);
    void refreshMode();
    void refreshStatus();

    AppState& appState_;
    SaveStatus saveStatus_;
    SaveStatus openaiSaveStatus_;

    QStackedWidget* stack_ = nullptr;
    QWidget* localForm_ = nullptr;
    QWidget* cloudForm_ = nullptr;
    QWidget* proxyForm_ = nullptr;
    KeySectionWidgets groq_;
    KeySectionWidgets openAI_;
    KeySectionWidgets service_;
    TokenLabel* serviceKeyState_ = nullptr;
};

}  // namespace velory::app
