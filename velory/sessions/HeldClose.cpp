#include "velory/sessions/HeldClose.h"

#include <QCloseEvent>
#include <QWidget>

namespace velory::app {

HeldClose::HeldClose(std::function<bool()> shouldHold, std::function<void()> onHeld, QObject* parent)
    : QObject(parent), shouldHold_(std::move(shouldHold)), onHeld_(std::move(onHeld)) {}

void HeldClose::watch(QWidget* window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

void HeldClose::release() {
    if (!window_) return;
    releasing_ = true;
    window_->close();
    releasing_ = false;
}

bool HeldClose::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.data() && event->type() == QEvent::Close && !releasing_ && shouldHold_()) {
        event->ignore();
        onHeld_();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velory::app
