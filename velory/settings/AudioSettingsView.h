// AudioSettingsView: the settings tab of the microphone: the picker of the input device
// (AppState::selectedMicDeviceID; "audio.system_default" first, then the sound server's
// input sources, or one "default" entry when it lists none), the level test with its bar,
// and the row of the permission that pasting needs. The list is read each time the tab
// appears; the test (a MicrophoneLevelTest) always meters the default source and stops
// whenever the tab disappears. The permission is read from AccessibilityTrust at each
// redraw; nothing watches it. GUI thread.
#pragma once

#include "velory/settings/MicrophoneLevelTest.h"
#include "velory/settings/SettingsForm.h"

#include "VeloryCore/audio/AudioInputDevice.h"

#include <vector>

class QComboBox;

namespace velory::app {

class AccessibilityTrust;
class AppState;
class TintedProgressBar;

class AudioSettingsView final : public SettingsPage {
    Q_OBJECT

public:
    // `trust` null: a desktop that cannot paste (never trusted). It must outlive the view.
    AudioSettingsView(AppState& appState, AccessibilityTrust* trust, QWidget* parent = nullptr);
    ~AudioSettingsView() override;

    // The picker's devices after `loadInputDevices`: the server's, or the one fallback entry.
    static std::vector<AudioDevice> pickerDevices(std::vector<AudioDevice> available);

    MicrophoneLevelTest& levelTest() { return levelTest_; }
    const std::vector<AudioDevice>& availableDevices() const { return availableDevices_; }
    QComboBox* picker() const { return picker_; }
    TintedButton* testButton() const { return testButton_; }
    TintedProgressBar* levelBar() const { return levelBar_; }
    QWidget* grantedMark() const { return granted_; }
    QPushButton* requestButton() const { return request_; }

protected:
    void pageAppeared() override;
    void pageDisappeared() override { levelTest_.stop(); }

private:
    void build();
    void loadInputDevices();
    void refreshPicker();
    void refresh();

    AppState& appState_;
    AccessibilityTrust* trust_;
    MicrophoneLevelTest levelTest_;
    std::vector<AudioDevice> availableDevices_;
    QComboBox* picker_ = nullptr;
    TintedButton* testButton_ = nullptr;
    TintedProgressBar* levelBar_ = nullptr;
    QWidget* granted_ = nullptr;
    TintedButton* request_ = nullptr;
};

}  // namespace velory::app
