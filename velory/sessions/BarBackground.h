// barBackground: the one look of the session windows' bars (the meeting header, the control
// bar, the monologue header): content inset 16 pixels at the sides and 8 above and below on
// a bar surface drawn from the design tokens (surfaceRaised, with a hairline towards the
// content). BarFrame is the widget that draws it; barBackground() applies it to a layout's
// owner. GUI thread.
#pragma once

#include <QMargins>
#include <QWidget>

namespace velory::app {

class BarFrame : public QWidget {
    Q_OBJECT

public:
    // Where the bar meets the content: its hairline is drawn on that edge.
    enum class Edge { top, bottom };

    explicit BarFrame(Edge contentEdge, QWidget* parent = nullptr);

    static QMargins barInsets() { return {16, 8, 16, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Edge contentEdge_;
};

}  // namespace velory::app
