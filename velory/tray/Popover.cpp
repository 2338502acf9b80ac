/*
 * Hosts the menu's content in a popup window and works out where it belongs on the screen.
 * showRelativeTo takes the height from the content's size hint, picks the screen under the anchor
 * or the cursor, and asks popoverPosition for the corner before it shows the window. However the
 * popup is hidden, hideEvent runs and reports the first time only.
 */
#include "velory/tray/Popover.h"

#include "velory/tray/MenuBarView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace velory::app {

Popover::Popover(MenuBarView* content) : QWidget(nullptr, Qt::Popup), content_(content) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The click that closes it by landing on the tray icon must not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
}

QPoint Popover::popoverPosition(const QRect& anchor, const QSize& size, const QRect& screen, const QPoint& cursor) {
    QPoint position;
    if (anchor.isEmpty()) {
        position = cursor;
    } else {
        // QRect::bottom() is the last row inside, hence the + 1: an anchor at y 0, 24 high, puts
        // the popover at 24.
        position = QPoint(anchor.x() + anchor.width() / 2 - size.width() / 2, anchor.bottom() + 1);
        if (position.y() + size.height() > screen.bottom() + 1) position.setY(anchor.top() - size.height());
    }
    // For a popover larger than the screen, max keeps clamp's upper bound from falling below its
    // lower one, which would be undefined; it then starts at the left or top edge.
    const int right = std::max(screen.left(), screen.right() + 1 - size.width());
    const int bottom = std::max(screen.top(), screen.bottom() + 1 - size.height());
    return {std::clamp(position.x(), screen.left(), right), std::clamp(position.y(), screen.top(), bottom)};
}

void Popover::showRelativeTo(const QRect& anchor, const QPoint& cursor) {
    const QSize size(MenuBarView::kWidth, content_->sizeHint().height());
    setFixedSize(size);
    const QPoint reference = anchor.isEmpty() ? cursor : anchor.center();
    const QScreen* screen = QGuiApplication::screenAt(reference);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(QPoint(), size);
    move(popoverPosition(anchor, size, area, cursor));
    show();
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (closedOnce_) return;
    closedOnce_ = true;
    Q_EMIT closed();
}

}  // namespace velory::app
