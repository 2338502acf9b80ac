#include "velory/history/HistoryView.h"

#include "velory/ui/ZemHairline.h"
#include "velory/ui/SegmentedPicker.h"
#include "velory/history/SessionHistoryTab.h"
#include "velory/history/TranscriptHistoryTab.h"

#include "VeloryCore/storage/MeetingSession.h"

#include <QVBoxLayout>

namespace velory::app {

std::optional<HistoryView::HistoryTab> HistoryView::tabFromRawValue(const QString& raw) {
    for (const HistoryTab tab : kAllTabs) {
        if (rawValue(tab) == raw) return tab;
    }
    return std::nullopt;
}

QString HistoryView::rawValue(HistoryTab tab) {
    switch (tab) {
    case HistoryTab::transcript: return QStringLiteral("transcript");
    case HistoryTab::meeting: return QStringLiteral("meeting");
    case HistoryTab::monologue: return QStringLiteral("monologue");
    }
    return {};
}

QString HistoryView::title(HistoryTab tab) {
    switch (tab) {
    //% "Dictation"
    case HistoryTab::transcript: return qtTrId("history.tab.transcript");
    //% "Meetings"
    case HistoryTab::meeting: return qtTrId("history.tab.meeting");
    //% "Monologues"
    case HistoryTab::monologue: return qtTrId("history.tab.monologue");
    }
    return {};
}

HistoryView::HistoryView(AppState& appState, QWidget* parent) : QWidget(parent) {
    setMinimumSize(600, 500);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QStringList titles;
    for (const HistoryTab tab : kAllTabs) titles.push_back(title(tab));
    picker_ = new SegmentedPicker(titles, this);
    auto* pickerRow = new QVBoxLayout;
    pickerRow->setContentsMargins(16, 8, 16, 8);
    pickerRow->addWidget(picker_);
    column->addLayout(pickerRow);
    column->addWidget(new ZemHairline(this));

    tabs_ = new QStackedWidget(this);
    transcript_ = new TranscriptHistoryTab(appState, tabs_);
    meeting_ = new SessionHistoryTab(appState, std::string(MeetingSession::sourceTypeMeeting), tabs_);
    monologue_ = new SessionHistoryTab(appState, std::string(MeetingSession::sourceTypeMonologue), tabs_);
    tabs_->addWidget(transcript_);
    tabs_->addWidget(meeting_);
    tabs_->addWidget(monologue_);
    column->addWidget(tabs_, 1);

    connect(picker_, &SegmentedPicker::currentIndexChanged, this,
            [this](int index) { setSelectedTab(kAllTabs.at(static_cast<std::size_t>(index))); });
}

void HistoryView::setSelectedTab(HistoryTab tab) {
    selectedTab_ = tab;
    picker_->setCurrentIndex(static_cast<int>(tab));
    tabs_->setCurrentIndex(static_cast<int>(tab));
}

int HistoryView::pendingTasks() const {
    return transcript_->pendingTasks() + meeting_->pendingTasks() + monologue_->pendingTasks();
}

}  // namespace velory::app
