// GeneralSettingsView: the first settings tab, a grouped form of six sections: launch at
// login, the transcription mode with the data-disclosure footer, the dictation language,
// the cloud model, the usage statistics and the version with the legal rows.
//
// The controls write AppState only on the user's action; a change made elsewhere updates
// them with their signals blocked. Launch at login is the autostart entry (AutostartEntry):
// the toggle writes it, and when that fails the toggle and the stored flag go back and one
// error line is logged. The usage rows load each time the page appears. GUI thread.
#pragma once

#include "velory/settings/SettingsForm.h"
#include "velory/settings/UsageStatistics.h"

#include "VeloryCore/storage/UsageRecord.h"

#include <QCoroTask>

#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace spdlog {
class logger;
}

namespace velory::app {

class AppState;
class LegalInfoRows;
class UrlOpener;

// The logger of the settings windows, category "Settings".
const std::shared_ptr<spdlog::logger>& settingsLogger();

class GeneralSettingsView final : public SettingsPage {
    Q_OBJECT

public:
    GeneralSettingsView(AppState& appState, UrlOpener& urlOpener, QWidget* parent = nullptr);

    // Writes the flag, then the autostart entry; when the entry cannot be written or
    // removed, the flag goes back to its old value and the failure is logged.
    void setLaunchAtLogin(bool value);

    // Replaces usageStats with the store's last 30 days; empty without a store or when the
    // fetch fails. Not cancelled when the page goes away.
    QCoro::Task<> loadUsageStats();
    const std::vector<UsageRecord>& usageStats() const { return usageStats_; }
    // Loads finished so far (for tests).
    int usageLoads() const { return usageLoads_; }

    QCheckBox* launchToggle() const { return launchToggle_; }
    QComboBox* modePicker() const { return modePicker_; }
    // Why a listed mode cannot be chosen in this build; null when every mode can.
    TokenLabel* modeUnavailableReason() const { return modeUnavailable_; }
    QComboBox* languagePicker() const { return languagePicker_; }
    QCheckBox* followKeyboardToggle() const { return followKeyboardToggle_; }
    QComboBox* modelPicker() const { return modelPicker_; }
    FormSection* modeSection() const { return modeSection_; }
    // Shown while the offline fall-back is on and no on-device model is downloaded.
    QPushButton* openModelTabButton() const { return openModelTab_; }
    // Today, 7 days, 30 days.
    const std::array<TokenLabel*, 3>& usageValues() const { return usageValues_; }
    TokenLabel* versionValue() const { return versionValue_; }
    LegalInfoRows* legalRows() const { return legalRows_; }

Q_SIGNALS:
    void usageStatsLoaded();
    // The user asked for the model tab, to download the model the fall-back needs.
    void openModelTabRequested();

protected:
    void pageAppeared() override;

private:
    void build(UrlOpener& urlOpener);
    void connectState();
    void refreshMode();
    void refreshFooter();
    void refreshLanguage();
    void refreshModel();
    void refreshUsage();

    AppState& appState_;
    std::vector<UsageRecord> usageStats_;
    int usageLoads_ = 0;

    QCheckBox* launchToggle_ = nullptr;
    FormSection* modeSection_ = nullptr;
    QComboBox* modePicker_ = nullptr;
    TokenLabel* modeUnavailable_ = nullptr;
    QPushButton* openModelTab_ = nullptr;
    QComboBox* languagePicker_ = nullptr;
    QCheckBox* followKeyboardToggle_ = nullptr;
    QComboBox* modelPicker_ = nullptr;
    std::array<TokenLabel*, 3> usageValues_{};
    TokenLabel* versionValue_ = nullptr;
    LegalInfoRows* legalRows_ = nullptr;
};

}  // namespace velory::app
