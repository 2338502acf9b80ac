// SetupView: the content of the first-run setup window, 440 × 480. It walks the user through
// the steps of the current transcription mode (SetupFlow), one page per step, with a
// navigation bar at the bottom: back, one dot per step, and start, next or done. Done writes
// "hasCompletedSetup" and closes the setup window; closing it otherwise writes nothing, so
// setup comes back at the next launch.
//
// The mode can change on the welcome page or in another window while setup is open: the
// step list and the dots follow at once, and a step index left past the shorter list shows
// the last step. The permission flags are read when the view comes into view; Accessibility
// trust is polled every 2 s on the TaskClock while the accessibility page is shown, by at
// most one poller. The microphone's answer is stored whenever it arrives, on the GUI thread.
//
// Nothing here blurs what lies behind the window, so the view is opaque in `surface`.
// GUI thread.
#pragma once

#include "velory/setup/SetupElements.h"
#include "velory/setup/SetupFlow.h"

#include <QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QHBoxLayout;
class QStackedWidget;

namespace velory::app {

class AccessibilityPage;
class AccessibilityTrust;
class ApiKeyPage;
class AppState;
class MicrophonePage;
class ModelDownloadPage;
class SettingsLink;
class UrlOpener;
class WelcomePage;
struct ColorToken;

// A navigation button: its text alone in `monoLabel`, in a token colour.
class NavigationButton final : public QPushButton {
    Q_OBJECT

public:
    NavigationButton(const ColorToken& color, QWidget* parent = nullptr);
    void setColorToken(const ColorToken& color);
    const ColorToken& colorToken() const { return *color_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();
    const ColorToken* color_;
};

// One step's dot: `accent` for the current step, `hairline` otherwise, changing with
// `motionQuick`.
class PageDot final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 8;
    explicit PageDot(QWidget* parent = nullptr);
    void setCurrent(bool current, bool animated);
    bool isCurrent() const { return current_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool current_ = false;
    AnimatedFraction fill_;  // 0: hairline, 1: accent
};

class SetupView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 480;
    static constexpr std::chrono::milliseconds kPollInterval{2000};

    // `urlOpener` and `settingsLink` null: the desktop's. Given ones, and `trust`, must
    // outlive the view.
    SetupView(AppState& appState, AccessibilityTrust& trust, UrlOpener* urlOpener = nullptr,
              SettingsLink* settingsLink = nullptr, QWidget* parent = nullptr);
    ~SetupView() override;

    std::vector<SetupStep> steps() const;
    // Always an index of steps().
    int currentStep() const;
    SetupStep currentSetupStep() const;
    SetupFacts facts() const;
    bool canProceed() const;
    bool canFinish() const;
    SetupNavigation navigation() const;

    void goToNextStep();
    void goToPreviousStep();
    void finishSetup();

    void refreshPermissionStates();
    void startAccessibilityPolling();
    void checkAccessibilityTrust();
    void stopAccessibilityPolling();
    bool isPollingAccessibility() const { return polling_.has_value(); }

    void requestMicrophonePermission();
    void openAccessibilityPane();

    bool micPermissionGranted() const { return micPermissionGranted_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }

    // The widgets, for tests and screenshots.
    QPushButton* backButton() const { return back_; }
    NavigationButton* trailingButton() const { return trailing_; }
    const std::vector<PageDot*>& dots() const { return dots_; }
    QWidget* currentPage() const;
    WelcomePage* welcomePage() const { return welcome_; }
    MicrophonePage* microphonePage() const { return microphone_; }
    AccessibilityPage* accessibilityPage() const { return accessibility_; }
    ApiKeyPage* apiKeyPage() const { return apiKey_; }
    ModelDownloadPage* modelPage() const { return model_; }
    // The page change's fade is playing.
    bool isAnimating() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* pageFor(SetupStep step) const;
    // Shows the page of the current step and updates the bar; `animated` fades the page in.
    void showStep(bool animated);
    void refreshNavigation(bool animated);
    void setMicPermissionGranted(bool granted);
    void setAccessibilityGranted(bool granted);
    QCoro::Task<> poll(std::stop_token stop, int generation);

    AppState& appState_;
    AccessibilityTrust& trust_;
    std::unique_ptr<UrlOpener> ownOpener_;
    std::unique_ptr<SettingsLink> ownSettingsLink_;
    UrlOpener& urlOpener_;
    SettingsLink& settingsLink_;

    SetupFlow flow_;
    bool micPermissionGranted_ = false;
    bool accessibilityGranted_ = false;
    std::optional<std::stop_source> polling_;
    int pollGeneration_ = 0;
    std::optional<SetupStep> shownStep_;

    QStackedWidget* pages_ = nullptr;
    WelcomePage* welcome_ = nullptr;
    MicrophonePage* microphone_ = nullptr;
    AccessibilityPage* accessibility_ = nullptr;
    ApiKeyPage* apiKey_ = nullptr;
    ModelDownloadPage* model_ = nullptr;
    QPushButton* back_ = nullptr;
    NavigationButton* trailing_ = nullptr;
    QHBoxLayout* dotRow_ = nullptr;
    std::vector<PageDot*> dots_;
    QPointer<QVariantAnimation> fade_;
};

}  // namespace velory::app
