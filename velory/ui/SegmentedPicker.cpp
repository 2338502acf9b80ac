/*
 * Lays out one checkable tool button per title and files each in an exclusive button group under
 * its index, so the group itself holds the current choice. A click and setCurrentIndex both end in
 * the group's idToggled signal, from which currentIndexChanged is emitted. The look is one style
 * sheet on the picker, built from the tokens at construction and again on a palette change.
 */
#include "velory/ui/SegmentedPicker.h"

#include "velory/ui/DesignTokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

namespace velory::app {

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent) : QWidget(parent) {
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(titles[i]);
        button->setCheckable(true);
        button->setFont(tokens::monoLabel());
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // These names are the selectors restyle uses for the end buttons: three titles give first,
        // middle, last.
        button->setObjectName(i == 0 ? QStringLiteral("first") : i + 1 == titles.size() ? QStringLiteral("last")
                                                                                          : QStringLiteral("middle"));
        group_->addButton(button, i);
        row->addWidget(button);
    }
    // Checked before the connection below exists, so the initial choice emits nothing. Without
    // titles there is no button 0 and currentIndex is -1.
    if (!titles.isEmpty()) group_->button(0)->setChecked(true);
    // Moving from 0 to 2 toggles two buttons, 0 off and 2 on; the test on checked leaves one
    // signal, with 2.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) Q_EMIT currentIndexChanged(id);
    });
    restyle();
}

// An index without a button is ignored, and choosing the checked option again toggles nothing, so
// no signal follows.
void SegmentedPicker::setCurrentIndex(int index) {
    if (QAbstractButton* chosen = group_->button(index)) chosen->setChecked(true);
}

void SegmentedPicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void SegmentedPicker::restyle() {
    const QPalette appearance = parentWidget() ? parentWidget()->palette() : palette();
    const QString border = tokens::hairline().resolve(appearance).name();
    const QString ink = tokens::inkSecondary().resolve(appearance).name();
    const QString raised = tokens::surfaceRaised().resolve(appearance).name();
    const QString chosen = tokens::surface().resolve(appearance).name();
    const QString accent = tokens::accent().resolve(appearance).name();
    const QString unavailable = tokens::inkTertiary().resolve(appearance).name();
    // Each button drops its left border and the first puts it back, so neighbours share one line.
    // The disabled rule stands last to win over the checked one: a disabled chosen button keeps
    // its background but takes the paler ink.
    setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid %1; border-left: none; background: %4; color: %2; padding: 4px 12px; }"
        "QToolButton#first { border-left: 1px solid %1; border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
        "QToolButton#last { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
        "QToolButton:checked { background: %3; color: %5; }"
        "QToolButton:disabled { color: %6; }")
                      .arg(border, ink, chosen, raised, accent, unavailable));
}

}  // namespace velory::app
