// HeldClose: keeps a session window open while its session runs. A closed managed window
// stays alive until the next opening replaces it, and a session manager does no cleanup of
// its own when it is released, so a session closed mid-recording would record on unseen and
// then be dropped unsaved. Installed on the window, HeldClose refuses a close while
// `shouldHold` says the session runs and tells `onHeld` instead; the window's controller
// then stops and saves the session and closes the window itself when the save has ended.
//
// Owned by the window's content (a QObject child). GUI thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace velory::app {

class HeldClose final : public QObject {
    Q_OBJECT

public:
    HeldClose(std::function<bool()> shouldHold, std::function<void()> onHeld, QObject* parent = nullptr);

    // Watches `window` (the content's top-level window) from now on.
    void watch(QWidget* window);
    QWidget* watchedWindow() const { return window_.data(); }
    // Closes the watched window without holding it (the session has been saved).
    void release();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> shouldHold_;
    std::function<void()> onHeld_;
    QPointer<QWidget> window_;
    bool releasing_ = false;
};

}  // namespace velory::app
