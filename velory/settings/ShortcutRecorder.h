// ShortcutRecorder: the field in which the user records the additional push-to-talk
// shortcut, and its clear button. It shows the shortcut it was given; a click in the field
// (or Space on it) starts a recording, fed key by key to a ShortcutRecording, which ends
// with a chord (recorded), Escape or the field losing the keyboard (cancelled). A lone
// modifier only shows what is held; a refused key is reported and the recording goes on.
//
// While it records the field holds the whole keyboard, so a combination that the desktop
// or another application has taken still reaches it (and can be reported as taken) and no
// shortcut of this window fires. The field stores nothing itself: the settings tab takes
// the signals to the shortcut service and gives the field what that stored.
// GUI thread.
#pragma once

#include "velory/dictation/ShortcutChordRule.h"
#include "velory/settings/ShortcutRecording.h"

#include <QKeyCombination>
#include <QPushButton>
#include <QWidget>

#include <optional>

class QKeyEvent;

namespace velory::app {

class SymbolButton;

class ShortcutRecorder final : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutRecorder(QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    // What is stored; shown while not recording.
    void setShortcut(std::optional<QKeyCombination> chord);
    std::optional<QKeyCombination> shortcut() const { return shortcut_; }

    void startRecording();
    bool isRecording() const { return recording_.isActive(); }
    // The text the field shows now.
    QString fieldText() const;

    QPushButton* field() const { return field_; }
    SymbolButton* clearButton() const { return clear_; }

Q_SIGNALS:
    void recordingStarted();
    void keyRefused(ShortcutChordRule::Verdict verdict);
    void recorded(QKeyCombination chord);
    void cancelled();
    void clearRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class RecorderField;

    void keyPressed(const QKeyEvent& event);
    void keyReleased(const QKeyEvent& event);
    void keyboardLost();
    void apply(const ShortcutRecording::Step& step);
    void stopRecording();
    void refresh();

    ShortcutRecording recording_;
    std::optional<QKeyCombination> shortcut_;
    QPushButton* field_ = nullptr;
    SymbolButton* clear_ = nullptr;
};

}  // namespace velory::app
