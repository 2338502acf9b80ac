// ModelDownloadPage: the last step of every setup. The user picks one of the on-device
// Whisper models of the catalogue and downloads it: required in local mode, optional
// otherwise, where a finished download turns the offline fall-back on. Under the controls,
// a box of hints whose rows depend on what this desktop offers.
//
// The download runs on the pool (ModelManager::download blocks) and is awaited here; it is
// not tied to the window, so closing the window does not stop it. The manager's
// notifications reach the page through AppState, which re-posts them to the GUI thread. A
// failed download shows the error's user-facing text, with secrets and personal paths
// masked, until the next press. GUI thread.
#pragma once

#include "velory/setup/SetupElements.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPushButton>
#include <QScrollArea>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace velory::app {

class AppState;

// One catalogue entry: radio mark, name, size and, once downloaded, a check mark.
class ModelRow final : public QPushButton {
    Q_OBJECT

public:
    ModelRow(std::string variant, const QString& displayName, const QString& sizeDescription,
             QWidget* parent = nullptr);

    const std::string& variant() const { return variant_; }
    void setChosen(bool chosen);
    bool isChosen() const { return chosen_; }
    void setDownloaded(bool downloaded);
    bool showsDownloaded() const;
    // "circle.inset.filled" when chosen, else "circle".
    QString radioSymbol() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retint();

    std::string variant_;
    bool chosen_ = false;
    QLabel* radio_;
    QLabel* check_;
};

class ModelDownloadPage final : public QScrollArea {
    Q_OBJECT

public:
    explicit ModelDownloadPage(AppState& appState, QWidget* parent = nullptr);

    // What the download area shows.
    enum class Area { progress, badge, button };
    Area area() const;
    bool isDownloading() const;

    void selectModel(const std::string& variant);
    void startModelDownload();

    StatusIcon* statusIcon() const { return icon_; }
    TokenLabel* description() const { return description_; }
    const std::vector<ModelRow*>& rows() const { return rows_; }
    ActionPill* downloadButton() const { return downloadButton_; }
    ConfiguredBadge* badge() const { return badge_; }
    QWidget* progressView() const { return progressView_; }
    TokenLabel* errorLabel() const { return error_; }
    TokenLabel* requirementHint() const { return requirement_; }
    const std::optional<QString>& downloadError() const { return downloadError_; }
    // The hint box's text labels, in order.
    const std::vector<TokenLabel*>& hintRows() const { return hintRows_; }

Q_SIGNALS:
    // A download this page started has ended, either way.
    void downloadFinished();

private:
    void buildHints(QVBoxLayout& column);
    void refresh();
    QCoro::Task<> download(std::string variant);

    AppState& appState_;
    StatusIcon* icon_;
    TokenLabel* description_;
    std::vector<ModelRow*> rows_;
    QStackedWidget* area_;
    QWidget* progressView_;
    ConfiguredBadge* badge_;
    ActionPill* downloadButton_;
    TokenLabel* error_;
    TokenLabel* requirement_;
    std::vector<TokenLabel*> hintRows_;
    std::optional<QString> downloadError_;
    // From the press until the awaited download ends: the manager says it is downloading
    // only once the pool has started the work.
    bool started_ = false;
};

}  // namespace velory::app
