/*
 * Supplies the building blocks of the settings tabs: a page that reports when it comes into view,
 * a scrolling form of titled panels, and the rows, buttons and key widgets placed in them. Colours
 * are resolved against the palette from appearanceOf. The panel and the dot do so at each paint,
 * whereas RadioRow and TintedButton store the result in an icon or palette and must redo it when
 * the palette or the parent changes. A form is filled with addSection and closed with one call to
 * finish.
 */
#include "velory/settings/SettingsForm.h"

#include "velory/ui/DesignTokens.h"
#include "velory/ui/SymbolImage.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velory::app {

// Reads the window's palette and not the widget's own, since a widget such as TintedButton
// overwrites its own with resolved colours. A widget that is itself the window, as one without a
// parent is, falls back to the application palette.
QPalette appearanceOf(const QWidget& widget) {
    const QWidget* top = widget.window();
    return top != nullptr && top != &widget ? top->palette() : QApplication::palette();
}

// ---- SettingsPage ----

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {}

void SettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored from its icon sends spontaneous show events; the page did not
    // come into view as a page then.
    if (event->spontaneous() || shown_) return;
    // Set before the hook and the signal run, so a show event arriving during either is ignored.
    // Appearing and disappearing thus strictly alternate, and minimising the window counts as
    // neither.
    shown_ = true;
    pageAppeared();
    Q_EMIT appeared();
}

void SettingsPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous() || !shown_) return;
    shown_ = false;
    pageDisappeared();
    Q_EMIT disappeared();
}

// ---- FormSection ----

namespace {

// The raised panel behind a section's rows: a rounded rectangle in `surfaceRaised` with a
// `hairline` edge, painted from the window's appearance each time.
class SectionPanel final : public QWidget {
public:
    explicit SectionPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette appearance = appearanceOf(*this);
        painter.setPen(QPen(tokens::hairline().resolve(appearance), 1));
        painter.setBrush(tokens::surfaceRaised().resolve(appearance));
        // A pen 1 wide is centred on its path, so the half-unit inset keeps the edge inside the
        // widget: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 1 and 99
        // to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), form::kPanelRadius, form::kPanelRadius);
    }
};

}  // namespace

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(form::kHeaderGap);

    header_ = new TokenLabel(header, tokens::monoLabel(), tokens::inkSecondary(), this);
    // A hidden widget takes no room in the layout, so a section without a header starts directly
    // with its panel, with no gap above.
    header_->setVisible(!header.isEmpty());
    column->addWidget(header_);

    panel_ = new SectionPanel(this);
    rows_ = new QVBoxLayout(panel_);
    rows_->setContentsMargins(form::kPanelPadding, form::kPanelPadding, form::kPanelPadding, form::kPanelPadding);
    rows_->setSpacing(form::kRowSpacing);
    column->addWidget(panel_);

    footer_ = new TokenLabel(QString(), tokens::monoCaption(), tokens::inkTertiary(), this);
    footer_->setWordWrap(true);
    footer_->setVisible(false);
    column->addWidget(footer_);
}

void FormSection::addRow(QWidget* row) { rows_->addWidget(row); }

void FormSection::addRow(QLayout* row) { rows_->addLayout(row); }

void FormSection::setFooter(const QString& text) {
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
}

// ---- SettingsForm ----

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which suits a form without a horizontal scroll
    // bar: long texts wrap and only the height scrolls.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setFont(tokens::monoBody());
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(form::kFormMargin, form::kFormMargin, form::kFormMargin, form::kFormMargin);
    column_->setSpacing(form::kSectionSpacing);
    // The scroll area takes ownership of the content, which was created without a parent.
    // QScrollArea wants the layout installed before this call.
    setWidget(content_);
}

// Expects a page that has no layout yet, as a widget can hold only one. The page owns the returned
// form.
SettingsForm* SettingsForm::fill(QWidget& page) {
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(&page);
    layout->addWidget(form);
    return form;
}

FormSection* SettingsForm::addSection(const QString& header) {
    auto* section = new FormSection(header, content_);
    column_->addWidget(section);
    return section;
}

// The stretch takes up the spare height below the last section, so sections stay at the top of a
// tall window. A section added afterwards would land beneath the stretch.
void SettingsForm::finish() { column_->addStretch(1); }

// ---- RadioRow ----

RadioRow::RadioRow(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setFlat(true);
    setFont(tokens::monoBody());
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 2px 0px; }"));
    applyLook();
}

// Changes this row only; the owner has to clear the mark on the others.
void RadioRow::setChosen(bool chosen) {
    if (chosen_ == chosen) return;
    chosen_ = chosen;
    applyLook();
}

QString RadioRow::symbolName() const {
    return QString::fromLatin1(chosen_ ? kChosenSymbol : kOtherSymbol);
}

void RadioRow::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // A move to another parent can mean another window and so another palette to resolve against.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyLook();
}

void RadioRow::applyLook() {
    const QPalette appearance = appearanceOf(*this);
    const QColor symbolColor = (chosen_ ? tokens::accent() : tokens::inkTertiary()).resolve(appearance);
    // The symbol is as high as a line of the row's text, so it grows with the font.
    const int side = QFontMetrics(tokens::monoBody()).height();
    setIconSize(QSize(side, side));
    // The colour is baked into the rendered icon, which is why a palette change needs a new
    // rendering and not just a repaint.
    setIcon(QIcon(SymbolImage::render(symbolName(), QSize(side, side), symbolColor, devicePixelRatioF())));
    tokens::applyTextColor(*this, tokens::inkSecondary(), appearance);
}

// ---- TintedButton ----

void TintedButton::prominent(QPalette& colours, const QPalette& appearance) {
    // Both groups are set so that the button keeps its fill when its window loses the focus. The
    // white text is fixed and does not follow the appearance.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Button, tokens::accent().resolve(appearance));
        colours.setColor(group, QPalette::ButtonText, Qt::white);
    }
    // Disabled, it reads as a plain button without the fill.
    colours.setColor(QPalette::Disabled, QPalette::Button, tokens::hairline().resolve(appearance));
    colours.setColor(QPalette::Disabled, QPalette::ButtonText, tokens::inkTertiary().resolve(appearance));
}

void TintedButton::prominentDanger(QPalette& colours, const QPalette& appearance) {
    // Runs first so that only the enabled fill needs replacing; the white text and the disabled
    // colours remain those of the prominent button.
    prominent(colours, appearance);
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::Button, tokens::danger().resolve(appearance));
}

void TintedButton::link(QPalette& colours, const QPalette& appearance) {
    // Without a group argument the colour goes to all groups, so a disabled link keeps the accent
    // colour too.
    colours.setColor(QPalette::ButtonText, tokens::accent().resolve(appearance));
}

TintedButton::TintedButton(const QString& title, Tint tint, QWidget* parent) : QPushButton(title, parent), tint_(tint) {
    applyTint();
}

void TintedButton::setTint(Tint tint) {
    if (tint_ == tint) return;
    tint_ = tint;
    applyTint();
}

void TintedButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyTint();
}

void TintedButton::applyTint() {
    // Starts from the button's present palette, so roles the tint does not write keep their
    // values, including those written by an earlier tint.
    QPalette colours = palette();
    tint_(colours, appearanceOf(*this));
    // Setting a palette sends a PaletteChange of its own; it finds nothing left to change.
    if (colours != palette()) setPalette(colours);
}

TintedButton* makeLinkButton(const QString& title, QWidget* parent) {
    auto* button = new TintedButton(title, &TintedButton::link, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0px; }"));
    return button;
}

// ---- Key field ----

QLineEdit* makeKeyField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    // Besides masking the text, this echo mode makes QLineEdit refuse to copy or cut it to the
    // clipboard.
    field->setEchoMode(QLineEdit::Password);
    field->setFont(tokens::monoBody());
    field->setPlaceholderText(placeholder);
    // A key is never offered to other programs by dragging or an input method's memory.
    field->setDragEnabled(false);
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    return field;
}

// ---- StatusDot and KeyStatusRow ----

StatusDot::StatusDot(QWidget* parent) : QWidget(parent), color_(&tokens::inkTertiary()) {
    setFixedSize(form::kDotSize, form::kDotSize);
}

void StatusDot::setColorToken(const ColorToken& color) {
    // Keeps the token's address, not a copy, so the token must outlive the dot. Since the colour
    // is resolved while painting, a repaint is enough to pick up a new appearance.
    color_ = &color;
    update();
}

QColor StatusDot::color() const { return color_->resolve(appearanceOf(*this)); }

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(QRectF(rect()));
}

KeyStatusRow::KeyStatusRow(const QString& buttonTitle, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(form::kRowSpacing);

    auto* status = new QHBoxLayout;
    status->setSpacing(form::kStatusSpacing);
    dot_ = new StatusDot(this);
    status->addWidget(dot_, 0, Qt::AlignVCenter);
    text_ = new TokenLabel(QString(), tokens::monoCaption(), tokens::inkTertiary(), this);
    status->addWidget(text_, 0, Qt::AlignVCenter);
    row->addLayout(status);
    // Pushes the button to the far edge, leaving dot and text together at the leading one.
    row->addStretch(1);

    button_ = new TintedButton(buttonTitle, &TintedButton::prominent, this);
    button_->setFont(tokens::monoLabel());
    row->addWidget(button_, 0, Qt::AlignVCenter);
}

// Only the dot takes the colour; the text keeps its tertiary ink, so the wording has to carry the
// status as well.
void KeyStatusRow::setStatus(const QString& text, const ColorToken& color) {
    text_->setText(text);
    dot_->setColorToken(color);
}

}  // namespace velory::app
