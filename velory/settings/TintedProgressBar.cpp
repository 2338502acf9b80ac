/*
 * Keeps a progress bar's Highlight colour equal to a token resolved for the current appearance, by
 * rewriting the palette on each relevant change event. The token is held by address, so it must
 * outlive the bar.
 */
#include "velory/settings/TintedProgressBar.h"

#include "velory/settings/SettingsForm.h"

#include <QEvent>

namespace velory::app {

TintedProgressBar::TintedProgressBar(const ColorToken& tint, QWidget* parent) : QProgressBar(parent), tint_(&tint) {
    setTextVisible(false);
    applyTint();
}

void TintedProgressBar::setTint(const ColorToken& tint) {
    if (tint_ == &tint) return;
    tint_ = &tint;
    applyTint();
}

QColor TintedProgressBar::tintColor() const { return palette().color(QPalette::Active, QPalette::Highlight); }

void TintedProgressBar::changeEvent(QEvent* event) {
    QProgressBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyTint();
}

void TintedProgressBar::applyTint() {
    QPalette colours = palette();
    const QColor color = tint_->resolve(appearanceOf(*this));
    // All three groups are set so that the fill keeps its tint when the window is inactive or the
    // bar disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, QPalette::Highlight, color);
    // Setting a palette sends a PaletteChange of its own; it finds nothing left to change.
    if (colours != palette()) setPalette(colours);
}

}  // namespace velory::app
