#include "velory/settings/LanguageModelRow.h"

#include "velory/ui/DesignTokens.h"
#include "velory/app/ErrorMessages.h"
#include "velory/tasks/PoolTask.h"
#include "velory/tasks/QueuedCall.h"
#include "velory/ui/TokenLabel.h"
#include "velory/tasks/FailureOf.h"

#include <QComboBox>
#include <QCoroFuture>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

namespace velory::app {

namespace {

using FileState = LanguageModelManager::FileState;

std::optional<double> fractionOf(const FileDownload::Progress& progress) {
    if (!progress.totalBytes || *progress.totalBytes <= 0) return std::nullopt;
    return std::clamp(static_cast<double>(progress.bytesReceived) / static_cast<double>(*progress.totalBytes), 0.0,
                      1.0);
}

}  // namespace

LanguageModelRowContent languageModelRowContent(FileState state, bool anyDownloadRunning,
                                                std::optional<double> progress) {
    switch (state) {
        case FileState::present:
            return {AssetStatus::ready(), false, true, !anyDownloadRunning};
        case FileState::downloading:
            return {AssetStatus::downloading(progress.value_or(0.0)), false, false, false};
        case FileState::absent:
        case FileState::malformed:
            // A file that failed its check counts as not downloaded; a download replaces it.
            break;
    }
    return {AssetStatus::downloadRequired(), true, false, !anyDownloadRunning};
}

QString languageModelTitle(const LanguageModelManager::Entry& entry) {
    return QStringLiteral("%1 · %2 · %3")
        .arg(QString::fromStdString(entry.displayName), QString::fromStdString(entry.sizeDescription),
             QString::fromStdString(entry.licence));
}

// How the manager's notifications, emitted on its download worker, reach the row: queued to
// the GUI thread while the row lives. The row clears `target` under the lock as it goes.
struct LanguageModelRowRelay {
    std::mutex mutex;
    LanguageModelRow* target = nullptr;

    template <typename F>
    void post(F call) {
        std::lock_guard lock(mutex);
        if (target) postQueued(target, [target = target, call = std::move(call)]() mutable { call(*target); });
    }
};

namespace {

// One relay per row, kept by the row's connections for as long as the manager may call them.
std::shared_ptr<LanguageModelRowRelay> makeRelay(LanguageModelRow* row) {
    auto relay = std::make_shared<LanguageModelRowRelay>();
    relay->target = row;
    return relay;
}

}  // namespace

LanguageModelRow::LanguageModelRow(LanguageModelManager& manager, QThreadPool& pool, QWidget* parent)
    : QWidget(parent), manager_(manager), pool_(pool) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    picker_ = new QComboBox(this);
    picker_->setFont(tokens::monoBody());
    for (const auto& entry : manager_.entries())
        picker_->addItem(languageModelTitle(entry), QString::fromStdString(entry.id));
    line->addWidget(picker_, 1);
    badge_ = new AssetStatusBadge(AssetStatus::downloadRequired(), this);
    line->addWidget(badge_);
    download_ = new QPushButton(qtTrId("correction.model_download"), this);
    download_->setFont(tokens::monoBody());
    line->addWidget(download_);
    delete_ = new QPushButton(qtTrId("correction.model_delete"), this);
    delete_->setFont(tokens::monoBody());
    line->addWidget(delete_);
    column->addLayout(line);
    error_ = new TokenLabel(QString(), tokens::monoCaption(), tokens::danger(), this);
    error_->setWordWrap(true);
    error_->setVisible(false);
    column->addWidget(error_);

    connect(picker_, &QComboBox::activated, this, [this](int index) {
        manager_.setSelectedVariant(picker_->itemData(index).toString().toStdString());
    });
    connect(download_, &QPushButton::clicked, this, &LanguageModelRow::startDownload);
    connect(delete_, &QPushButton::clicked, this, &LanguageModelRow::startDeletion);

    auto relay = makeRelay(this);
    relay_ = relay;
    modelsConnection_ = manager_.modelsChanged.connect([relay] { relay->post([](LanguageModelRow& row) { row.refresh(); }); });
    downloadingConnection_ = manager_.isDownloadingChanged.connect(
        [relay](bool) { relay->post([](LanguageModelRow& row) { row.refresh(); }); });
    selectionConnection_ = manager_.selectedVariantChanged.connect([relay](const std::string&) {
        relay->post([](LanguageModelRow& row) {
            row.progress_.reset();
            row.refresh();
        });
    });
    progressConnection_ = manager_.downloadProgressed.connect([relay](const LanguageModelManager::DownloadProgress& p) {
        relay->post([id = p.id, fraction = fractionOf(p.progress)](LanguageModelRow& row) {
            if (id != row.manager_.selectedVariant()) return;
            row.progress_ = fraction;
            row.refresh();
        });
    });
    refresh();
}

LanguageModelRow::~LanguageModelRow() {
    {
        std::lock_guard lock(relay_->mutex);
        relay_->target = nullptr;
    }
    manager_.modelsChanged.disconnect(modelsConnection_);
    manager_.isDownloadingChanged.disconnect(downloadingConnection_);
    manager_.selectedVariantChanged.disconnect(selectionConnection_);
    manager_.downloadProgressed.disconnect(progressConnection_);
}

LanguageModelRowContent LanguageModelRow::content() const {
    const std::string selected = manager_.selectedVariant();
    return languageModelRowContent(manager_.state(selected), manager_.isDownloading(), progress_);
}

void LanguageModelRow::refresh() {
    const std::string selected = manager_.selectedVariant();
    {
        const QSignalBlocker blocker(picker_);
        picker_->setCurrentIndex(picker_->findData(QString::fromStdString(selected)));
    }
    const LanguageModelRowContent now = content();
    badge_->setStatus(now.badge);
    download_->setVisible(now.showsDownload);
    delete_->setVisible(now.showsDelete);
    // One operation at a time: the buttons wait for the running one.
    download_->setEnabled(!manager_.isDownloading());
    delete_->setEnabled(!manager_.isDownloading());
    picker_->setEnabled(now.pickerEnabled);
}

void LanguageModelRow::showError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

void LanguageModelRow::startDownload() {
    runOperation([&manager = manager_, id = manager_.selectedVariant()] { manager.download(id); });
}

void LanguageModelRow::startDeletion() {
    runOperation([&manager = manager_, id = manager_.selectedVariant()] { manager.deleteModel(id); });
}

void LanguageModelRow::runOperation(std::function<void()> work) {
    showError({});
    [](QPointer<LanguageModelRow> self, QThreadPool& pool, std::function<void()> work) -> QCoro::Task<> {
        QFuture<void> running = runOnPool(pool, std::move(work));
        const std::exception_ptr failure = co_await failureOf(running);
        if (!self) co_return;
        if (failure) self->showError(userFacingMessage(failure));
        self->refresh();
        Q_EMIT self->operationFinished();
    }(QPointer(this), pool_, std::move(work));
}

}  // namespace velory::app
