// TintedProgressBar: a progress bar whose filled part is drawn in one design token's
// colour, resolved again whenever its window's appearance changes. A range of 0 to 0 makes
// it the indeterminate indicator. GUI thread.
#pragma once

#include "velory/ui/DesignTokens.h"

#include <QProgressBar>

namespace velory::app {

class TintedProgressBar final : public QProgressBar {
    Q_OBJECT

public:
    explicit TintedProgressBar(const ColorToken& tint, QWidget* parent = nullptr);

    void setTint(const ColorToken& tint);
    const ColorToken& tint() const { return *tint_; }
    // The colour the bar is filled with now.
    QColor tintColor() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTint();
    const ColorToken* tint_;
};

}  // namespace velory::app
