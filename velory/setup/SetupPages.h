// The pages of the setup window before the model page: the welcome page with the
// transcription-mode picker, the microphone page, the accessibility page and the key page.
// Each is a centred column between two flexible spaces, padded 32 points at the sides.
//
// The pages change AppState and ask for permissions; they never move between steps. The
// permission flags are the view's, which sets them on the pages; the key fields' texts live
// as long as the key page, which lives as long as the view. GUI thread.
#pragma once

#include "velory/app/TranscriptionMode.h"
#include "velory/platform/DesktopShortcuts.h"
#include "velory/setup/SetupElements.h"

#include <QWidget>

class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace velory::app {

class AppState;
class SegmentedPicker;
class UrlOpener;

// The column every page but the model page is laid out in.
class SetupPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 16;
    static constexpr int kSideMargin = 32;
    // Above the first and below the last element of every page, the model page's too.
    static constexpr int kVerticalMargin = 12;

    explicit SetupPage(QWidget* parent = nullptr);

    // Adds a child between the flexible spaces, centred unless told otherwise.
    void add(QWidget* child, Qt::Alignment alignment = Qt::AlignHCenter);
    void addSpacing(int points);

private:
    QVBoxLayout* column_;
};

class WelcomePage final : public SetupPage {
    Q_OBJECT

public:
    // The picker's segments, in order.
    static constexpr TranscriptionMode::Value kModeOrder[] = {TranscriptionMode::local, TranscriptionMode::proxy,
                                                              TranscriptionMode::cloud};

    explicit WelcomePage(AppState& appState, QWidget* parent = nullptr);

    SegmentedPicker* modePicker() const { return picker_; }
    TokenLabel* modeHint() const { return hint_; }
    // Why a mode of the picker cannot be chosen in this build; null when all can.
    TokenLabel* unavailableModeReason() const { return unavailable_; }

private:
    void followMode();

    AppState& appState_;
    SegmentedPicker* picker_;
    TokenLabel* hint_;
    TokenLabel* unavailable_ = nullptr;
};

// A permission page: its status icon, title, description, and the badge once granted or the
// action pill (with a hint under it, when the page has one) until then.
class PermissionPage : public SetupPage {
    Q_OBJECT

public:
    PermissionPage(const char* symbol, const char* titleKey, const char* descriptionKey, const char* actionKey,
                   const char* hintKey, QWidget* parent = nullptr);

    void setGranted(bool granted);
    StatusIcon* statusIcon() const { return icon_; }
    ConfiguredBadge* badge() const { return badge_; }
    ActionPill* actionButton() const { return action_; }
    TokenLabel* hint() const { return hint_; }

private:
    StatusIcon* icon_;
    ConfiguredBadge* badge_;
    ActionPill* action_;
    TokenLabel* hint_ = nullptr;
};

class MicrophonePage final : public PermissionPage {
    Q_OBJECT

public:
    explicit MicrophonePage(QWidget* parent = nullptr);
};

class AccessibilityPage final : public PermissionPage {
    Q_OBJECT

public:
    explicit AccessibilityPage(QWidget* parent = nullptr);

    // In a Wayland session a note under the page says what push-to-talk needs there (the
    // desktop's consent to a shortcut, or the command for the compositor's key binding);
    // X11 needs nothing more and shows none.
    void showPushToTalkRoute(PushToTalkRoute::Kind route);
    TokenLabel* pushToTalkNote() const { return pushToTalkNote_; }

private:
    TokenLabel* pushToTalkNote_ = nullptr;
};

// The key step: in cloud mode the Groq and OpenAI keys with a link to Groq's key console; in
// proxy mode the service key. Save stores the trimmed input through AppState's saving setters;
// a refused write leaves the key unset and shows why under the save row.
class ApiKeyPage final : public QWidget {
    Q_OBJECT

public:
    // Where users create their Groq keys.
    static constexpr const char* kKeyConsoleAddress = "https://console.groq.com/keys";

    ApiKeyPage(AppState& appState, UrlOpener& urlOpener, QWidget* parent = nullptr);

    // One mode's content.
    struct Form {
        SetupPage* page = nullptr;
        StatusIcon* icon = nullptr;
        ConfiguredBadge* badge = nullptr;
        ActionPill* save = nullptr;
        TokenLabel* error = nullptr;
    };
    const Form& cloud() const { return cloud_; }
    const Form& proxy() const { return proxy_; }
    QWidget* currentForm() const;
    QLineEdit* groqField() const { return groqField_; }
    QLineEdit* openAIField() const { return openAIField_; }
    QLineEdit* serviceField() const { return serviceField_; }
    QPushButton* consoleLink() const { return consoleLink_; }

    void saveKeys();
    void saveServiceKey();
    void openKeyConsole();

private:
    Form makeForm(const char* titleKey, const char* descriptionKey);
    void addSaveRow(Form& form);
    QWidget* keyBlock(const char* labelKey, const ColorToken& labelColor, QLineEdit* field);
    void refresh();

    AppState& appState_;
    UrlOpener& urlOpener_;
    QStackedWidget* stack_;
    Form cloud_;
    Form proxy_;
    QLineEdit* groqField_ = nullptr;
    QLineEdit* openAIField_ = nullptr;
    QLineEdit* serviceField_ = nullptr;
    QPushButton* consoleLink_ = nullptr;
};

}  // namespace velory::app
