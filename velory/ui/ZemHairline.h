// ZemHairline: a one-pixel separator in the hairline colour, as wide as its layout offers.
// Resolves its colour at paint time, so it follows a palette change by itself. GUI thread.
#pragma once

#include <QWidget>

namespace velory::app {

class ZemHairline final : public QWidget {
    Q_OBJECT

public:
    explicit ZemHairline(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velory::app
