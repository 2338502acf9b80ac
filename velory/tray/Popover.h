// Popover: the small window that opens under the tray icon with the MenuBarView inside. A
// Qt::Popup, so a click anywhere outside closes it (and that click does not reach the tray
// icon again, or it would reopen what it just closed). It is 280 pixels wide and as high
// as its content asks for when it opens; a new one is built for every opening.
//
// `closed` is emitted once, whichever way it closes. Owned by the AppDelegate; GUI thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace velory::app {

class MenuBarView;

class Popover final : public QWidget {
    Q_OBJECT

public:
    explicit Popover(MenuBarView* content);  // takes the content

    MenuBarView* content() const { return content_; }
    bool isShown() const { return isVisible(); }

    // Sizes to the content and shows at the place popoverPosition gives.
    void showRelativeTo(const QRect& anchor, const QPoint& cursor);

    // Top-left corner: centred under `anchor`, above it when there is no room below, kept
    // inside `screen`; at `cursor` when the anchor is empty (a tray host that gives no
    // geometry).
    static QPoint popoverPosition(const QRect& anchor, const QSize& size, const QRect& screen, const QPoint& cursor);

Q_SIGNALS:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    MenuBarView* content_;
    bool closedOnce_ = false;
};

}  // namespace velory::app
