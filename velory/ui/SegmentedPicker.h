// SegmentedPicker: a row of exclusive checkable buttons, one per option, exactly one
// checked. The history window picks its tab with it; the setup window its steps.
#pragma once

#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

class QAbstractButton;

namespace velory::app {

class SegmentedPicker final : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedPicker(const QStringList& titles, QWidget* parent = nullptr);

    int currentIndex() const { return group_->checkedId(); }
    void setCurrentIndex(int index);
    QAbstractButton* button(int index) const { return group_->button(index); }
    int count() const { return static_cast<int>(group_->buttons().size()); }

Q_SIGNALS:
    // The user or setCurrentIndex chose another option.
    void currentIndexChanged(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QButtonGroup* group_;
};

}  // namespace velory::app
