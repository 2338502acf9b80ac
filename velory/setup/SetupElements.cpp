#include "velory/setup/SetupElements.h"

#include "velory/ui/DesignTokens.h"
#include "velory/ui/MnemonicText.h"
#include "velory/ui/SymbolImage.h"
#include "velory/ui/SymbolWidgets.h"
#include "velory/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace velory::app {

namespace {
constexpr int kTileRadius = 16;
constexpr int kIconSymbol = 28;
constexpr int kBadgeSymbol = 10;
constexpr int kPillPaddingX = 24;
constexpr int kPillPaddingY = 12;
constexpr int kPillRadius = 8;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}
}  // namespace

// ---- AnimatedFraction ----

AnimatedFraction::AnimatedFraction(QWidget& owner, const MotionToken& motion) : owner_(owner) {
    animation_.setDuration(static_cast<int>(motion.duration.count()));
    animation_.setEasingCurve(motion.curve);
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, &owner_, [this](const QVariant& value) {
        value_ = value.toDouble();
        owner_.update();
    });
}

void AnimatedFraction::moveTo(bool end, bool animated) {
    const double target = end ? 1.0 : 0.0;
    animation_.stop();
    if (!animated || !owner_.isVisible()) {
        value_ = target;
        owner_.update();
        return;
    }
    animation_.setStartValue(value_);
    animation_.setEndValue(target);
    animation_.start();
}

// ---- StatusIcon ----

StatusIcon::StatusIcon(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
    setFixedSize(kSide, kSide);
}

void StatusIcon::setCondition(bool holds) {
    if (holds_ == holds) return;
    holds_ = holds;
    progress_.moveTo(holds);
}

QString StatusIcon::shownSymbol() const { return holds_ ? QString::fromLatin1(kSatisfiedSymbol) : symbol_; }

void StatusIcon::paintEvent(QPaintEvent*) {
    const QPalette appearance = appearanceOf(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
    const QColor off = withAlpha(tokens::inkPrimary().resolve(appearance), 0.06);
    const QColor on = withAlpha(tokens::accent().resolve(appearance), 0.12);
    painter.setOpacity(1.0 - progress_.value());
    painter.fillPath(tile, off);
    painter.setOpacity(progress_.value());
    painter.fillPath(tile, on);

    const QSize symbolSize(kIconSymbol, kIconSymbol);
    const QRect symbolRect(QPoint((width() - kIconSymbol) / 2, (height() - kIconSymbol) / 2), symbolSize);
    if (progress_.value() < 1.0) {
        painter.setOpacity(1.0 - progress_.value());
        painter.drawPixmap(symbolRect, SymbolImage::render(symbol_, symbolSize, tokens::inkPrimary().resolve(appearance),
                                                           devicePixelRatioF()));
    }
    if (progress_.value() > 0.0) {
        painter.setOpacity(progress_.value());
        painter.drawPixmap(symbolRect,
                           SymbolImage::render(QString::fromLatin1(kSatisfiedSymbol), symbolSize,
                                               tokens::accent().resolve(appearance), devicePixelRatioF()));
    }
}

// ---- ConfiguredBadge ----

ConfiguredBadge::ConfiguredBadge(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new SymbolLabel(QStringLiteral("checkmark"), kBadgeSymbol, tokens::accent(), this), 0,
                   Qt::AlignVCenter);
    text_ = new TokenLabel(qtTrId("setup.configured"), tokens::monoLabel(), tokens::accent(), this);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// ---- ActionPill ----

ActionPill::ActionPill(const char* textKey, QWidget* parent) : QPushButton(parent) {
    // Upper case by the language's own rules, not character by character.
    setText(withLiteralAmpersands(QLocale().toUpper(qtTrId(textKey))));
    setFont(tokens::monoLabel());
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ActionPill::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.size(Qt::TextShowMnemonic, text()).width() + 2 * kPillPaddingX, metrics.height() + 2 * kPillPaddingY};
}

void ActionPill::paintEvent(QPaintEvent*) {
    const QPalette appearance = appearanceOf(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), kPillRadius, kPillRadius);
    QColor fill = tokens::inkPrimary().resolve(appearance);
    if (isDown()) fill = fill.lighter(130);
    painter.fillPath(pill, fill);
    painter.setFont(font());
    painter.setPen(tokens::surface().resolve(appearance));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        painter.setPen(QPen(tokens::accent().resolve(appearance), 1.5));
        painter.drawPath(pill);
    }
}

TokenLabel* setupText(const QString& text, const QFont& font, const ColorToken& color, QWidget* parent) {
    auto* label = new TokenLabel(text, font, color, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

}  // namespace velory::app
