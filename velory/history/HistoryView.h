// HistoryView: the history window's content. A segmented picker chooses among the
// transcript tab and the meeting and monologue session tabs, which all exist (and load)
// from the moment the content is made; switching only changes which one is in front, so
// each keeps its query, list, scroll position and selection.
#pragma once

#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

namespace velory::app {

class AppState;
class SegmentedPicker;
class SessionHistoryTab;
class TranscriptHistoryTab;

class HistoryView final : public QWidget {
    Q_OBJECT

public:
    enum class HistoryTab { transcript, meeting, monologue };
    static constexpr std::array<HistoryTab, 3> kAllTabs{HistoryTab::transcript, HistoryTab::meeting,
                                                        HistoryTab::monologue};
    // Exactly "transcript", "meeting" and "monologue"; nothing for anything else.
    static std::optional<HistoryTab> tabFromRawValue(const QString& raw);
    static QString rawValue(HistoryTab tab);
    // The tab's localized title.
    static QString title(HistoryTab tab);

    explicit HistoryView(AppState& appState, QWidget* parent = nullptr);

    HistoryTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(HistoryTab tab);

    SegmentedPicker* picker() const { return picker_; }
    TranscriptHistoryTab* transcriptTab() const { return transcript_; }
    SessionHistoryTab* meetingTab() const { return meeting_; }
    SessionHistoryTab* monologueTab() const { return monologue_; }
    // Store tasks of all tabs still running.
    int pendingTasks() const;

private:
    HistoryTab selectedTab_ = HistoryTab::transcript;
    SegmentedPicker* picker_;
    QStackedWidget* tabs_;
    TranscriptHistoryTab* transcript_;
    SessionHistoryTab* meeting_;
    SessionHistoryTab* monologue_;
};

}  // namespace velory::app
