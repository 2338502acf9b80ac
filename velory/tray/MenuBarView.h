// MenuBarView: the popover's content. It shows the dictation state, the pending notice, that
// dictations are not being saved (with "Start a new history" for a damaged history file), what
// dictation still lacks (a key, paste permission, the network), how to start a dictation,
// the last transcript, and the actions: the monologue, meeting, history and settings
// windows, the update check and Quit. While a failed dictation's recording is kept, a row
// offers to transcribe it again (Retry closes the popover first).
//
// A new view is built each time the popover opens. It reads the AppState and rebuilds its
// rows (from menuBarVisibleRows) when what they show changes; it writes nothing to the
// AppState. Paste permission and the recorded shortcut are read again at every rebuild.
// The relative time of the last transcript is kept current while the view is shown.
// GUI thread.
#pragma once

#include "velory/tray/MenuBarRows.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace velory::app {

class AccessibilityTrust;
class AppState;
class GlobalShortcutService;
class Updater;
class WindowManager;

// What the view works with besides the AppState; all outlive the view.
struct MenuBarEnvironment {
    AppState& appState;
    WindowManager& windowManager;
    Updater& updater;
    AccessibilityTrust& accessibilityTrust;
    const GlobalShortcutService* shortcuts = nullptr;  // null: no shortcut recorded
    std::function<void()> quit;
};

// A button drawn by the labels inside it: the whole area between its margins reacts.
class RowButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit RowButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One action row: a symbol in a 16-pixel column in inkTertiary, the title in monoBody and
// inkSecondary; 16 pixels left and right, 6 above and below.
class MenuBarButton final : public RowButton {
    Q_OBJECT

public:
    MenuBarButton(const QString& title, const QString& systemImage, const QPalette& appearance,
                  QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const QString& systemImage() const { return systemImage_; }

private:
    QString title_;
    QString systemImage_;
};

class MenuBarView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 280;

    MenuBarView(MenuBarEnvironment environment, QWidget* parent = nullptr);
    ~MenuBarView() override;

    // The inputs read now and the rows they give.
    MenuBarInputs inputs() const;
    const std::vector<MenuBarRow>& rows() const { return rows_; }
    // The recorded push-to-talk shortcut's text, or the right Super key's.
    QString hotkeyDescription() const;

    // The clickable rows, for tests: the open-settings link, the warning, the actions.
    QAbstractButton* button(const QString& title) const;
    QLabel* relativeTimeLabel() const { return relativeTime_.data(); }

Q_SIGNALS:
    // After every rebuild: the popover may fit its size again.
    void rowsChanged();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void scheduleRebuild();
    void addRow(const MenuBarRow& row);
    void addActions();
    void addStoreNotice(const MenuBarRow& row);
    void retryKeptRecording();
    void refreshRelativeTime();
    QWidget* inset(QWidget* content, int top = 0);
    QLabel* makeLabel(const QString& text, const QFont& font, const ColorToken& color, QWidget* parent);
    QWidget* makeSymbolRow(const QString& symbol, const QString& text, const ColorToken& color);

    MenuBarEnvironment environment_;
    QVBoxLayout* layout_ = nullptr;
    std::vector<MenuBarRow> rows_;
    QPointer<QLabel> relativeTime_;
    QTimer relativeTimeTimer_;
    bool rebuildPending_ = false;
};

}  // namespace velory::app
