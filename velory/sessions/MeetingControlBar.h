// MeetingControlBar: the bar at the bottom of the meeting and monologue windows. What it
// shows is decided by controlBarItems() from (state, canCorrect, isCorrecting,
// stoppingRemaining) alone; the widget lays those items out (the state group, a flexible
// space, the action group) on the shared bar look and reports taps through its signals.
// It keeps no state of its own; the windows call update() when any input changes and run
// the actions. GUI thread.
#pragma once

#include "velory/sessions/BarBackground.h"

#include "VeloryCore/sessions/SessionState.h"

#include <QString>

#include <optional>
#include <vector>

class QHBoxLayout;

namespace velory::app {

enum class ControlBarItemKind {
    start,
    stop,
    pause,
    resume,
    progress,         // the small indeterminate indicator
    preparingText,    // "meeting.preparing"
    stoppingText,     // "meeting.stopping"
    remainingText,    // "meeting.stopping_remaining " with the count
    finishNow,
    correctingText,   // "correction.correcting"
    correctAndSave,
    exportText,
    flexibleSpace,
};

struct ControlBarItem {
    ControlBarItemKind kind;
    int count = 0;  // remainingText only

    bool operator==(const ControlBarItem&) const = default;
};

struct ControlBarInputs {
    SessionStateData state;
    bool canCorrect = false;
    bool isCorrecting = false;
    std::optional<int> stoppingRemaining;

    bool operator==(const ControlBarInputs&) const = default;
};

// The bar's items left to right: the state group, a flexible space, the action group.
std::vector<ControlBarItem> controlBarItems(const ControlBarInputs& inputs);

class MeetingControlBar final : public BarFrame {
    Q_OBJECT

public:
    explicit MeetingControlBar(QWidget* parent = nullptr);

    void update(const ControlBarInputs& inputs);
    const std::vector<ControlBarItem>& items() const { return items_; }
    // The button of an item kind on show now, or null.
    QWidget* widgetFor(ControlBarItemKind kind) const;

Q_SIGNALS:
    void startClicked();
    void stopClicked();
    void pauseClicked();
    void resumeClicked();
    void exportClicked();
    void correctAndSaveClicked();
    void finishNowClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* makeItem(const ControlBarItem& item);

    QHBoxLayout* layout_;
    std::vector<ControlBarItem> items_;
    std::vector<std::pair<ControlBarItemKind, QWidget*>> widgets_;
};

}  // namespace velory::app
