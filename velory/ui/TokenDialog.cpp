/*
 * Dresses message boxes and push buttons in token colours, all resolved from one palette passed
 * along as the appearance. applyDialogTokens sets the box's surface and font, then its text
 * labels, and last gives each push button a sheet from tokenButtonStyleSheet, with a tint chosen
 * by the button's role.
 */
#include "velory/ui/TokenDialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>

namespace velory::app {

namespace {

// Style sheets read eight digits as alpha first, so opaque white is written #ffffffff.
QString cssColor(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

QString tokenButtonStyleSheet(const QPalette& appearance, const std::optional<ColorToken>& tint, bool small) {
    const QString padding = small ? QStringLiteral("2px 8px") : QStringLiteral("5px 12px");
    if (tint) {
        // While pressed, the fill's brightness is divided by 1.2: an HSV value of 240 becomes 200.
        const QColor fill = tint->resolve(appearance);
        return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                              " padding: %3; } QPushButton:pressed { background: %4; }")
            .arg(cssColor(fill), cssColor(Qt::white), padding, cssColor(fill.darker(120)));
    }
    // Used for the border and for the pressed background, so the border melts into the fill while
    // the button is held down.
    const QString hairline = cssColor(tokens::hairline().resolve(appearance));
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                          " border-radius: 6px; padding: %4; } QPushButton:pressed { background: %5; }")
        .arg(cssColor(tokens::surface().resolve(appearance)), cssColor(tokens::inkSecondary().resolve(appearance)),
             hairline, padding, hairline);
}

void applyDialogTokens(QMessageBox& box) {
    // A copy, taken before the box's window colour changes. dynamicColor compares window with text
    // to tell dark from light, so every later resolve must see the original pair.
    const QPalette appearance = box.palette();
    QPalette surface = appearance;
    surface.setColor(QPalette::Window, tokens::surface().resolve(appearance));
    box.setPalette(surface);
    box.setAutoFillBackground(true);
    box.setFont(tokens::monoBody());
    if (QLayout* layout = box.layout()) layout->setContentsMargins(kDialogMargin, kDialogMargin, kDialogMargin, kDialogMargin);

    // Read once here, so the informative text has to be set before this call. With it the message
    // acts as a heading; without it the message is ordinary body text.
    const bool informative = !box.informativeText().isEmpty();
    // QMessageBox gives its labels these object names; when a label is not found, its step is
    // skipped.
    if (auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        message->setFont(informative ? tokens::monoSubheadline() : tokens::monoBody());
        tokens::applyTextColor(*message, informative ? tokens::inkPrimary() : tokens::inkSecondary(), appearance);
        // Without an icon the message would start at the box's very top edge line; the
        // text sits on the first line of the content like the windows' own texts.
        message->setContentsMargins(0, 0, 0, 8);
    }
    if (auto* detail = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        detail->setFont(tokens::monoBody());
        tokens::applyTextColor(*detail, tokens::inkSecondary(), appearance);
    }
    for (QAbstractButton* button : box.buttons()) {
        auto* push = qobject_cast<QPushButton*>(button);
        if (!push) continue;
        push->setFont(tokens::monoLabel());
        push->setCursor(Qt::PointingHandCursor);
        const QMessageBox::ButtonRole role = box.buttonRole(button);
        // Stays empty for other roles, which gives the bordered look. In a box with Save, Discard
        // and Cancel, Save is filled with accent, Discard with danger, and Cancel is bordered.
        std::optional<ColorToken> tint;
        if (role == QMessageBox::DestructiveRole) tint = tokens::danger();
        else if (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole) tint = tokens::accent();
        push->setStyleSheet(tokenButtonStyleSheet(appearance, tint));
    }
}

}  // namespace velory::app
