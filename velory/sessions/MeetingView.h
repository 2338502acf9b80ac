// MeetingView: the content of the meeting window. A header (title, the live-engine picker
// while idle, the translation picker where translation exists, the recording or paused
// indicator), the content area (the empty state, or the list of segment rows with the
// volatile texts and the transcribing indicator; the error row; the translation error
// banner) and the control bar. It draws what its MeetingController holds and hands the
// user's actions to it; a close of its window while a meeting runs is held until the
// meeting is stopped and saved.
//
// Made by the window manager's factory with the application's AppState. GUI thread.
#pragma once

#include "velory/sessions/MeetingController.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace velory::app {

class BarFrame;
class HeldClose;
class LiveEnginePicker;
class MeetingControlBar;
class TranslationErrorBanner;
class TranslationPicker;
class TranslationSessionBridge;

class MeetingView final : public QWidget {
    Q_OBJECT

public:
    MeetingView(AppState& appState, MeetingController::Ports ports, QWidget* parent = nullptr);
    // The desktop's ports.
    explicit MeetingView(AppState& appState, QWidget* parent = nullptr);
    ~MeetingView() override;

    MeetingController& controller() const { return *controller_; }
    MeetingControlBar* controlBar() const { return controlBar_; }
    LiveEnginePicker* enginePicker() const { return picker_; }
    QWidget* emptyState() const { return emptyState_; }
    QScrollArea* list() const { return list_; }
    QWidget* errorRow() const { return errorRow_; }
    QLabel* errorText() const { return errorText_; }
    QWidget* statusIndicator() const { return status_; }
    QMessageBox* consentNotice() const { return consent_; }
    // The rows on show, in order (the list is rebuilt when its content changes).
    std::vector<QWidget*> rowWidgets() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    BarFrame* buildHeader();
    QWidget* buildContent();
    void render();
    void renderStatus();
    void renderList();
    void showConsent();

    std::unique_ptr<MeetingController> controller_;
    HeldClose* heldClose_;
    BarFrame* header_ = nullptr;
    LiveEnginePicker* picker_ = nullptr;
    TranslationPicker* translationPicker_ = nullptr;
    TranslationErrorBanner* banner_ = nullptr;
    TranslationSessionBridge* bridge_ = nullptr;
    QWidget* status_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QScrollArea* list_ = nullptr;
    QWidget* listBody_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* errorText_ = nullptr;
    MeetingControlBar* controlBar_ = nullptr;
    QMessageBox* consent_ = nullptr;
    QString listKey_;
    std::size_t shownSegmentCount_ = 0;
    QString statusKey_;
    // Re-applies the colours of the fixed labels and symbols when the palette changes.
    std::vector<std::function<void()>> recolor_;
};

}  // namespace velory::app
