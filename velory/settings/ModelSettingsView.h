// ModelSettingsView: the settings tab of the on-device Whisper models: the offline
// fall-back switch; one row per catalogue entry (radio mark and name with size to select
// it; for a downloaded entry a check mark and a trash button); the download area (the
// button for the selected variant, or the indicator while any download runs); the last
// failed download's message. The catalogue and its state are the model manager's; the tab
// shows them as AppState re-posts its notifications and triggers its operations on the
// pool. A download started here is not cancelled when the tab goes. GUI thread.
#pragma once

#include "velory/settings/SettingsForm.h"

#include "VeloryCore/transcription/ModelManager.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QThreadPool;
class QToolButton;

namespace velory::app {

class AppState;
class SymbolLabel;
class TintedProgressBar;

// The download area for the selected variant's state: the indicator while a download runs,
// otherwise the button, titled by whether the selected variant is on disk.
struct ModelDownloadArea {
    bool showsIndicator;
    const char* buttonKey;
    bool buttonEnabled;
    bool operator==(const ModelDownloadArea& other) const;
};
ModelDownloadArea modelDownloadArea(bool selectedDownloaded, bool downloading);

// One catalogue row.
struct ModelRowLook {
    bool chosen;           // the radio mark is filled
    bool showsDownloaded;  // check mark and trash
    bool selectable;       // no selection while a download runs
    bool operator==(const ModelRowLook&) const = default;
};
ModelRowLook modelRowLook(const ModelManager::ModelInfo& model, const std::string& selectedVariant, bool downloading);

class ModelSettingsView final : public SettingsPage {
    Q_OBJECT

public:
    struct Row {
        std::string variant;
        QPushButton* select = nullptr;
        SymbolLabel* radio = nullptr;
        QWidget* downloaded = nullptr;  // check mark and trash
        QToolButton* trash = nullptr;
    };

    explicit ModelSettingsView(AppState& appState, QWidget* parent = nullptr);

    void selectModelVariant(const std::string& variant);
    // Turns the offline fall-back off first when `variant` is the selected one; a failed
    // removal is not reported.
    void deleteDownloadedModel(const std::string& variant);
    void startSelectedModelDownload();

    QCheckBox* fallbackToggle() const { return fallback_; }
    const std::vector<Row>& rows() const { return rows_; }
    QPushButton* downloadButton() const { return downloadButton_; }
    QWidget* indicator() const { return indicator_; }
    TokenLabel* errorLabel() const { return error_; }
    const std::optional<QString>& downloadError() const { return downloadError_; }
    // Tasks started here that have not ended (for tests).
    int runningTasks() const { return runningTasks_; }

Q_SIGNALS:
    void tasksFinished();

private:
    void build();
    void refresh();
    void taskEnded();
    static QCoro::Task<> download(QPointer<ModelSettingsView> self, std::shared_ptr<ModelManager> manager,
                                  std::shared_ptr<QThreadPool> pool);
    static QCoro::Task<> remove(QPointer<ModelSettingsView> self, std::shared_ptr<ModelManager> manager,
                                std::shared_ptr<QThreadPool> pool, std::string variant);

    AppState& appState_;
    QCheckBox* fallback_ = nullptr;
    std::vector<Row> rows_;
    QPushButton* downloadButton_ = nullptr;
    QWidget* indicator_ = nullptr;
    TokenLabel* error_ = nullptr;
    std::optional<QString> downloadError_;
    int runningTasks_ = 0;
};

}  // namespace velory::app
