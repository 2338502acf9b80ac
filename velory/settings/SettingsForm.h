// The pieces every settings and setup page is built from, so the pages look alike:
//
// - SettingsPage: the base of a page, told when it appears (its tab became current, or the
//   window was shown on it) and when it disappears (a tab switch or closing hid it);
// - SettingsForm: the grouped form, a scrolling column of sections in `monoBody`;
// - FormSection: one section: a header in `monoLabel`, `inkSecondary`; its rows on a raised
//   panel; a footer in `monoCaption`, `inkTertiary`; an empty header or footer is not shown;
// - TokenLabel: a label drawn in one design token's colour, kept right across light and dark;
// - RadioRow: a choice drawn as radio rows: a plain button whose label starts with
//   "circle.inset.filled" in `accent` when chosen, "circle" in `inkTertiary` otherwise;
// - makeKeyField: the secure entry field of a key (password echo, `monoBody`);
// - StatusDot and KeyStatusRow: a key's status row, an 8 × 8 dot in the status colour, the
//   status text in `monoCaption`, `inkTertiary`, a flexible space and the save button.
//
// Colours are resolved from the top-level window's palette, the desktop's appearance, each
// time that palette changes. GUI thread only.
#pragma once

#include "velory/ui/TokenLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

namespace velory::app {

struct ColorToken;

// Spacing of the grouped forms, in logical pixels.
namespace form {
inline constexpr int kSectionSpacing = 14;
inline constexpr int kHeaderGap = 4;
inline constexpr int kRowSpacing = 8;
inline constexpr int kPanelPadding = 10;
inline constexpr int kPanelRadius = 6;
inline constexpr int kFormMargin = 20;
inline constexpr int kDotSize = 8;
inline constexpr int kStatusSpacing = 4;
}  // namespace form

// The appearance a piece's colours are resolved for: its window's palette.
QPalette appearanceOf(const QWidget& widget);

class SettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit SettingsPage(QWidget* parent = nullptr);

    bool isShownAsPage() const { return shown_; }

Q_SIGNALS:
    void appeared();
    void disappeared();

protected:
    // Run each time the page comes into view and goes out of it; a window minimized and
    // restored does not count.
    virtual void pageAppeared() {}
    virtual void pageDisappeared() {}

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool shown_ = false;
};

class FormSection : public QWidget {
    Q_OBJECT

public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    void addRow(QLayout* row);
    void setFooter(const QString& text);

    TokenLabel* headerLabel() const { return header_; }
    TokenLabel* footerLabel() const { return footer_; }
    QWidget* panel() const { return panel_; }
    // Where the panel's rows go, for a page that lays out its own.
    QVBoxLayout* rows() const { return rows_; }

private:
    TokenLabel* header_;
    QWidget* panel_;
    QVBoxLayout* rows_;
    TokenLabel* footer_;
};

class SettingsForm : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsForm(QWidget* parent = nullptr);
    // A new form filling `page` edge to edge, as every page lays out its one form.
    static SettingsForm* fill(QWidget& page);

    FormSection* addSection(const QString& header = {});
    // Space that pushes the sections up when the form is taller than they are.
    void finish();
    QWidget* content() const { return content_; }

private:
    QWidget* content_;
    QVBoxLayout* column_;
};

class RadioRow : public QPushButton {
    Q_OBJECT

public:
    static constexpr const char* kChosenSymbol = "circle.inset.filled";
    static constexpr const char* kOtherSymbol = "circle";

    explicit RadioRow(const QString& title, QWidget* parent = nullptr);

    void setChosen(bool chosen);
    bool isChosen() const { return chosen_; }
    // The symbol the row shows now.
    QString symbolName() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    bool chosen_ = false;
};

// A push button whose colours are made from its window's appearance, again each time that
// changes: the prominent save button (filled with `accent`) and the link-styled buttons.
class TintedButton : public QPushButton {
    Q_OBJECT

public:
    using Tint = void (*)(QPalette& colours, const QPalette& appearance);
    static void prominent(QPalette& colours, const QPalette& appearance);  // `accent` fill, white title
    static void link(QPalette& colours, const QPalette& appearance);       // `accent` title
    static void prominentDanger(QPalette& colours, const QPalette& appearance);  // `danger` fill, white title

    TintedButton(const QString& title, Tint tint, QWidget* parent = nullptr);

    void setTint(Tint tint);
    Tint tint() const { return tint_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTint();
    Tint tint_;
};

// A button drawn as a link: its title alone, in `accent`, with the hand cursor.
TintedButton* makeLinkButton(const QString& title, QWidget* parent = nullptr);

// A single-line secure field in `monoBody` with `placeholder`.
QLineEdit* makeKeyField(const QString& placeholder, QWidget* parent = nullptr);

class StatusDot : public QWidget {
    Q_OBJECT

public:
    explicit StatusDot(QWidget* parent = nullptr);
    void setColorToken(const ColorToken& color);
    const ColorToken& colorToken() const { return *color_; }
    // The colour painted now.
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ColorToken* color_;
};

class KeyStatusRow : public QWidget {
    Q_OBJECT

public:
    KeyStatusRow(const QString& buttonTitle, QWidget* parent = nullptr);

    void setStatus(const QString& text, const ColorToken& color);
    StatusDot* dot() const { return dot_; }
    TokenLabel* textLabel() const { return text_; }
    QPushButton* button() const { return button_; }

private:
    StatusDot* dot_;
    TokenLabel* text_;
    QPushButton* button_;
};

}  // namespace velory::app
