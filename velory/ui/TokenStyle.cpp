/*
 * Paints scroll bars in token colours and hands other complex controls to the base style. Geometry
 * is not decided here: subControlRect says where the end buttons and the handle lie. The track
 * goes down first, then the arrows, then the handle, with colours resolved from the palette in the
 * style option.
 */
#include "velory/ui/TokenStyle.h"

#include "velory/ui/DesignTokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

namespace velory::app {

namespace {

constexpr int kHandleInset = 2;

}  // namespace

TokenStyle::TokenStyle(QStyle* base) : QProxyStyle(base) {}

void TokenStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const {
    // The cast alone is not enough, because sliders use the same option type; the control is
    // tested too.
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QPalette& appearance = bar->palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(bar->rect, tokens::surfaceRaised().resolve(appearance));

    // The end buttons keep the desktop style's arrows, in the captions' ink.
    QStyleOptionSlider arrows = *bar;
    // Both roles are set so that a base style drawing its arrows with either one gets the same
    // ink.
    arrows.palette.setColor(QPalette::ButtonText, tokens::inkTertiary().resolve(appearance));
    arrows.palette.setColor(QPalette::WindowText, tokens::inkTertiary().resolve(appearance));
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const struct {
        SubControl part;
        PrimitiveElement arrow;
    } ends[] = {{SC_ScrollBarSubLine, horizontal ? PE_IndicatorArrowLeft : PE_IndicatorArrowUp},
                {SC_ScrollBarAddLine, horizontal ? PE_IndicatorArrowRight : PE_IndicatorArrowDown}};
    for (const auto& end : ends) {
        const QRect area = subControlRect(control, bar, end.part, widget);
        // An empty area means the style in use has no such end button.
        if (area.isEmpty()) continue;
        QStyleOption arrow = arrows;
        // A 16x16 button leaves a 10x10 arrow.
        arrow.rect = area.adjusted(3, 3, -3, -3);
        // Only the enabled flag is passed on, so the arrows look the same when hovered or pressed.
        arrow.state = bar->state & State_Enabled;
        baseStyle()->drawPrimitive(end.arrow, &arrow, painter, widget);
    }

    const QRect slider = subControlRect(control, bar, SC_ScrollBarSlider, widget);
    // With maximum equal to minimum there is nothing to scroll, and only the track and arrows are
    // drawn.
    if (!slider.isEmpty() && bar->maximum > bar->minimum) {
        const QRectF handle = QRectF(slider).adjusted(kHandleInset, kHandleInset, -kHandleInset, -kHandleInset);
        // Half the shorter side makes the ends round in both orientations: a 14x60 slider is inset
        // to 10x56 and gets a radius of 5.
        const double radius = std::min(handle.width(), handle.height()) / 2;
        QPainterPath shape;
        shape.addRoundedRect(handle, radius, radius);
        QColor fill = tokens::inkTertiary().resolve(appearance);
        // dynamicColor takes the dark variant first, so a pressed handle turns lighter on a dark
        // palette and darker on a light one.
        if (bar->state & State_Sunken) fill = dynamicColor(appearance, fill.lighter(125), fill.darker(125));
        painter->fillPath(shape, fill);
    }
    painter->restore();
}

}  // namespace velory::app
