// The pieces the setup pages share:
//
// - StatusIcon: a 72 × 72 tile telling whether a page's condition holds: the page's symbol in
//   `inkPrimary` on a faint tile, or the check mark in `accent` on an accent tile, cross-faded
//   with `motionQuick`;
// - ConfiguredBadge: the check mark and "setup.configured" in `accent`;
// - ActionPill: a plain button drawn as a pill: its text upper-cased by the locale's rules in
//   `monoLabel`, `surface`, on `inkPrimary`; drawn at half opacity while disabled;
// - setupText: a centred, wrapping label in a token font and colour.
//
// Colours follow the window's appearance. GUI thread.
#pragma once

#include "velory/ui/TokenLabel.h"

#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

namespace velory::app {

struct ColorToken;
struct MotionToken;

// A fraction between 0 and 1 that a widget paints with, moved to either end with a motion
// token and repainting its widget at each step; it jumps while the widget is hidden.
class AnimatedFraction {
public:
    AnimatedFraction(QWidget& owner, const MotionToken& motion);
    void moveTo(bool end, bool animated = true);
    double value() const { return value_; }

private:
    QWidget& owner_;
    double value_ = 0.0;
    QVariantAnimation animation_;
};

class StatusIcon final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 72;
    static constexpr const char* kSatisfiedSymbol = "checkmark";

    StatusIcon(QString symbol, QWidget* parent = nullptr);

    void setCondition(bool holds);
    bool condition() const { return holds_; }
    // The symbol shown once the change has played: the check mark or the page's own.
    QString shownSymbol() const;
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool holds_ = false;
    AnimatedFraction progress_{*this, tokens::motionQuick()};  // 0: the page's symbol, 1: the check mark
};

class ConfiguredBadge final : public QWidget {
    Q_OBJECT

public:
    explicit ConfiguredBadge(QWidget* parent = nullptr);
    TokenLabel* textLabel() const { return text_; }

private:
    TokenLabel* text_;
};

class ActionPill final : public QPushButton {
    Q_OBJECT

public:
    static constexpr double kDisabledOpacity = 0.5;

    explicit ActionPill(const char* textKey, QWidget* parent = nullptr);

    // The opacity it is drawn at: 1, or kDisabledOpacity while disabled.
    double drawnOpacity() const { return isEnabled() ? 1.0 : kDisabledOpacity; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label for the pages' titles and descriptions: centred lines, wrapped.
TokenLabel* setupText(const QString& text, const QFont& font, const ColorToken& color, QWidget* parent = nullptr);

}  // namespace velory::app
