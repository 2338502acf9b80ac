// LanguageModelRow: the on-device language model in the AI correction tab. A picker of the
// catalogue's models (name, download size, licence), the selected model's status badge (ready,
// downloading with its bar, download required) and one button: Download while its file is
// missing or failed its check, Delete once it is there. A failed download shows its
// userFacingMessage under the row until the next press.
//
// The download and the deletion block, so they run on the pool and are awaited; the
// manager's signals come from its worker and are re-posted to the GUI thread. A download
// outlives the window: closing the settings drops only this view of it. GUI thread.
#pragma once

#include "velory/settings/AssetStatusBadge.h"

#include "VeloryCore/correction/LanguageModelManager.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QPushButton;
class QThreadPool;

namespace velory::app {

class TokenLabel;
struct LanguageModelRowRelay;

// What the row shows for the selected model.
struct LanguageModelRowContent {
    AssetStatus badge;
    bool showsDownload = false;
    bool showsDelete = false;
    bool pickerEnabled = true;  // not while a download runs
};

// `progress`: the running download's fraction, when one is known.
LanguageModelRowContent languageModelRowContent(LanguageModelManager::FileState state, bool anyDownloadRunning,
                                                std::optional<double> progress);

// The picker's text for an entry: "Qwen2.5 1.5B Instruct · ~1.1 GB · Apache-2.0".
QString languageModelTitle(const LanguageModelManager::Entry& entry);

class LanguageModelRow final : public QWidget {
    Q_OBJECT

public:
    LanguageModelRow(LanguageModelManager& manager, QThreadPool& pool, QWidget* parent = nullptr);
    ~LanguageModelRow() override;

    QComboBox* picker() const { return picker_; }
    AssetStatusBadge* badge() const { return badge_; }
    QPushButton* downloadButton() const { return download_; }
    QPushButton* deleteButton() const { return delete_; }
    TokenLabel* errorLabel() const { return error_; }

    // The current content, also while the window is hidden. For tests.
    LanguageModelRowContent content() const;

Q_SIGNALS:
    // A download or deletion pressed here has ended (either way).
    void operationFinished();

private:
    void refresh();
    void startDownload();
    void startDeletion();
    // Runs `work` on the pool, then shows its failure, if any, and the new state.
    void runOperation(std::function<void()> work);
    void showError(const QString& text);

    LanguageModelManager& manager_;
    QThreadPool& pool_;
    QComboBox* picker_;
    AssetStatusBadge* badge_;
    QPushButton* download_;
    QPushButton* delete_;
    TokenLabel* error_;
    std::optional<double> progress_;  // of the selected model's running download
    std::shared_ptr<LanguageModelRowRelay> relay_;
    std::uint64_t modelsConnection_ = 0, downloadingConnection_ = 0, selectionConnection_ = 0,
                  progressConnection_ = 0;
};

}  // namespace velory::app
