// MonologueLiveList: the monologue window's list while a session runs. One row per finished
// segment (its text, and under it the segment's translation once there is one), then the
// volatile line (the unfinished utterance, in italics) when there is one, then the
// transcribing indicator while chunked Whisper records. Texts are selectable, so the
// system's copy applies.
//
// Rows are made only for segments that are new since the last update; a changed list (a new
// session) is made again. Scrolling follows two rules: a new segment is brought into view
// with a 0.2-second ease-out animation, a changed non-empty volatile line at once; an empty
// volatile line scrolls nowhere. GUI thread.
#pragma once

#include "VeloryCore/support/Uuid.h"

#include <QScrollArea>
#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QPropertyAnimation;
class QVBoxLayout;

namespace velory::app {

class MonologueLiveList final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kScrollAnimationMs = 200;

    struct Row {
        Uuid id;
        QString text;
        std::optional<QString> translation;

        bool operator==(const Row&) const = default;
    };
    struct Inputs {
        std::vector<Row> rows;
        QString volatileText;
        bool transcribing = false;

        bool operator==(const Inputs&) const = default;
    };
    // The scrolls the list has asked for, in order (what tests and pictures look at).
    enum class Scroll { toSegment, toVolatileLine };

    explicit MonologueLiveList(QWidget* parent = nullptr);

    void update(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }

    // The row widgets on show, in order, and their parts.
    std::vector<QWidget*> rowWidgets() const;
    QLabel* textLabel(std::size_t row) const;
    QLabel* translationLabel(std::size_t row) const;  // null without a translation
    QLabel* volatileLine() const { return volatile_; }
    QWidget* transcribingIndicator() const { return transcribing_; }
    const std::vector<Scroll>& scrolls() const { return scrolls_; }
    QPropertyAnimation* scrollAnimation() const { return animation_; }

private:
    struct RowWidgets {
        Uuid id;
        QWidget* row;
        QLabel* text;
        QLabel* translation;
    };

    void rebuildRows();
    void appendRow(const Row& row);
    void setTranslation(RowWidgets& widgets, const std::optional<QString>& translation);
    void scrollToSegment();
    void scrollToVolatileLine();

    Inputs inputs_;
    QWidget* body_;
    QVBoxLayout* rowsLayout_;
    std::vector<RowWidgets> rows_;
    QLabel* volatile_;
    QWidget* transcribing_;
    QPropertyAnimation* animation_;
    std::vector<Scroll> scrolls_;
};

}  // namespace velory::app
