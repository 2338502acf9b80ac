// ZemFilledButtonStyle: the look of a prominent action, a capsule filled with `fill` behind
// a white label in monoLabel, 16 pixels of space left and right and 8 above and below; the
// fill drops to 78 % opacity while the button is held down. ZemFilledButton is the push
// button that draws with it and reacts only inside the capsule. GUI thread.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPainterPath>

class QPainter;

namespace velory::app {

struct ZemFilledButtonStyle {
    QColor fill;

    static constexpr double kPressedOpacity = 0.78;
    static QMargins padding() { return {16, 8, 16, 8}; }

    // The fill to draw: `fill`, at kPressedOpacity while pressed.
    QColor background(bool pressed) const;
    // The capsule that fills `bounds`: ends as round as the height allows.
    static QPainterPath shape(const QRectF& bounds);
    // The label's size plus the padding. `label` is a button text as Qt holds it: "&&"
    // stands for one "&" (withLiteralAmpersands).
    static QSize sizeFor(const QString& label);
    void paint(QPainter& painter, const QRect& bounds, const QString& label, bool pressed) const;
};

class ZemFilledButton final : public QAbstractButton {
    Q_OBJECT

public:
    ZemFilledButton(const QString& label, ZemFilledButtonStyle style, QWidget* parent = nullptr);

    const ZemFilledButtonStyle& buttonStyle() const { return style_; }
    void setButtonStyle(ZemFilledButtonStyle style);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    ZemFilledButtonStyle style_;
};

}  // namespace velory::app
