// WindowManager: opens the application's five ordinary windows, one per kind (first-run
// setup, settings, monologue, meeting, history). Opening a kind whose window is visible
// brings that window to the front; otherwise a new window with fresh content is made. A
// window that closes is deleted on a later turn, with its content. While any of the windows is visible the application's
// activation policy is regular, and it returns to accessory when the last one closes. On
// Linux there is no Dock icon to switch, so the policy is kept as state (with the sequence
// of changes) for whoever wants to show it and for tests.
//
// The program makes one WindowManager and hands it to its users; there is no global. Each
// kind's content comes from a factory the program installs; a kind without one shows a
// placeholder of the kind's size. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace velory::app {

class AppState;

enum class WindowKind { setup, settings, monologue, meeting, history };
enum class ActivationPolicy { regular, accessory };

// A top-level window of the manager: says when it is about to close.
class ManagedWindow final : public QWidget {
    Q_OBJECT

public:
    explicit ManagedWindow(WindowKind kind);
    WindowKind kind() const { return kind_; }

Q_SIGNALS:
    void willClose(ManagedWindow* window);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowKind kind_;
};

class WindowManager final : public QObject {
    Q_OBJECT

public:
    // What a kind's window looks like when it is made.
    struct KindSpec {
        QSize contentSize;                  // the size the window is created with
        std::optional<QSize> minimumSize;   // resizable kinds only
        bool resizable;
        const char* titleKey;               // localization key of the title
    };
    static const KindSpec& spec(WindowKind kind);
    static constexpr std::array<WindowKind, 5> kAllKinds{WindowKind::settings, WindowKind::history, WindowKind::setup,
                                                         WindowKind::meeting, WindowKind::monologue};

    // Makes a kind's content in its initial state; the window takes ownership.
    using ContentFactory = std::function<QWidget*(AppState&)>;

    explicit WindowManager(QObject* parent = nullptr);
    ~WindowManager() override;

    void setContentFactory(WindowKind kind, ContentFactory factory);
    // Called by present before a window comes up: the tray closes its popover.
    void setPopoverCloser(std::function<void()> closePopover);

    void showSetup(AppState& appState) { show(WindowKind::setup, appState); }
    void showSettings(AppState& appState) { show(WindowKind::settings, appState); }
    void showMonologue(AppState& appState) { show(WindowKind::monologue, appState); }
    void showMeeting(AppState& appState) { show(WindowKind::meeting, appState); }
    void showHistory(AppState& appState) { show(WindowKind::history, appState); }
    void show(WindowKind kind, AppState& appState);

    // Closes the session windows (meeting, monologue) and then calls `done`. A window that
    // holds its close while its session is stopped and saved is waited for; one that stays
    // open (its save failed) keeps `done` from running, so nothing unsaved is lost.
    void closeSessionWindowsThen(std::function<void()> done);

    // The window of a kind while it exists: visible, or closed and not yet deleted (until the
    // turn after its close); null otherwise.
    ManagedWindow* window(WindowKind kind) const;

    // Absent until the first window is presented: the program sets no policy at launch.
    std::optional<ActivationPolicy> activationPolicy() const { return activationPolicy_; }
    // Every policy assignment in order, repeated ones included.
    const std::vector<ActivationPolicy>& activationPolicyHistory() const { return policyHistory_; }

Q_SIGNALS:
    void activationPolicyChanged(velory::app::ActivationPolicy policy);

private:
    static std::size_t slot(WindowKind kind);
    QWidget* makeContent(WindowKind kind, AppState& appState);
    void present(ManagedWindow& window);
    void release(ManagedWindow& window);
    void releaseSharedCaches();
    bool anyWindowVisible() const;
    void updateActivationPolicy();
    void setActivationPolicy(ActivationPolicy policy);

    std::array<QPointer<ManagedWindow>, 5> windows_;
    std::array<ContentFactory, 5> factories_;
    std::set<const ManagedWindow*> observedWindows_;
    std::function<void()> closePopover_;
    std::optional<ActivationPolicy> activationPolicy_;
    std::vector<ActivationPolicy> policyHistory_;
};

// The stand-in content of a kind whose own view has not been built yet: its title, at the
// kind's size (settings at its fixed 1000 × 520).
QWidget* makePlaceholderContent(WindowKind kind);

}  // namespace velory::app
