// MonologueView: the content of the monologue window. A header (title, the live-engine
// picker while idle and the engine's name otherwise, the translation picker where
// translation exists, the recording or paused indicator, the elapsed time), the content area
// (the empty state, the live list, or the assembled text after a stop; the error row; the
// translation error banner) and the shared control bar. It draws what its
// MonologueController holds and hands the user's actions to it; a close of its window while
// a session runs is held until the session is stopped and saved.
//
// Made by the window manager's factory with the application's AppState. GUI thread.
#pragma once

#include "velory/sessions/MonologueController.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace velory::app {

class BarFrame;
class HeldClose;
class LiveEnginePicker;
class MeetingControlBar;
class MonologueLiveList;
class TranslationErrorBanner;
class TranslationPicker;
class TranslationSessionBridge;

class MonologueView final : public QWidget {
    Q_OBJECT

public:
    MonologueView(AppState& appState, MonologueController::Ports ports, QWidget* parent = nullptr);
    // The desktop's ports.
    explicit MonologueView(AppState& appState, QWidget* parent = nullptr);
    ~MonologueView() override;

    MonologueController& controller() const { return *controller_; }
    MeetingControlBar* controlBar() const { return controlBar_; }
    LiveEnginePicker* enginePicker() const { return picker_; }
    QLabel* engineName() const { return engineName_; }
    QWidget* recordingIndicator() const { return recording_; }
    QLabel* pausedText() const { return paused_; }
    QLabel* elapsedText() const { return elapsed_; }
    QWidget* emptyState() const { return emptyState_; }
    MonologueLiveList* liveList() const { return liveList_; }
    QScrollArea* assembledView() const { return assembled_; }
    QLabel* assembledText() const { return assembledText_; }
    QWidget* errorRow() const { return errorRow_; }
    QLabel* errorText() const { return errorText_; }
    QPushButton* errorCloseButton() const { return errorClose_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    BarFrame* buildHeader();
    QWidget* buildContent();
    QWidget* buildEmptyState(QWidget* parent);
    QWidget* buildErrorRow(QWidget* parent);
    void render();

    std::unique_ptr<MonologueController> controller_;
    HeldClose* heldClose_;
    LiveEnginePicker* picker_ = nullptr;
    QLabel* engineName_ = nullptr;
    TranslationPicker* translationPicker_ = nullptr;
    TranslationErrorBanner* banner_ = nullptr;
    TranslationSessionBridge* bridge_ = nullptr;
    QWidget* audioLost_ = nullptr;
    QWidget* recording_ = nullptr;
    QLabel* recordingDot_ = nullptr;
    QLabel* paused_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QWidget* emptyState_ = nullptr;
    MonologueLiveList* liveList_ = nullptr;
    QScrollArea* assembled_ = nullptr;
    QLabel* assembledText_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* errorClose_ = nullptr;
    MeetingControlBar* controlBar_ = nullptr;
    // Re-draws the fixed symbols when the palette changes.
    std::vector<std::function<void()>> recolor_;
};

}  // namespace velory::app
