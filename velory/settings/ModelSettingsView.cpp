#include "velory/settings/ModelSettingsView.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/app/ErrorMessages.h"
#include "velory/tasks/PoolTask.h"
#include "velory/ui/SymbolWidgets.h"
#include "velory/settings/TintedProgressBar.h"

#include <QCheckBox>
#include <QCoroFuture>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include <cstring>

namespace velory::app {
namespace {

constexpr int kRadioSize = 14;
constexpr int kLabelSpacing = 8;
constexpr int kNameSpacing = 2;
constexpr int kMarkSpacing = 4;
constexpr int kIndicatorWidth = 160;
constexpr int kIndicatorHeight = 6;

}  // namespace

bool ModelDownloadArea::operator==(const ModelDownloadArea& other) const {
    return showsIndicator == other.showsIndicator && std::strcmp(buttonKey, other.buttonKey) == 0 &&
           buttonEnabled == other.buttonEnabled;
}

ModelDownloadArea modelDownloadArea(bool selectedDownloaded, bool downloading) {
    return {downloading, selectedDownloaded ? "model.downloaded" : "model.download", !selectedDownloaded && !downloading};
}

ModelRowLook modelRowLook(const ModelManager::ModelInfo& model, const std::string& selectedVariant, bool downloading) {
    return {model.variant == selectedVariant, model.isDownloaded, !downloading};
}

ModelSettingsView::ModelSettingsView(AppState& appState, QWidget* parent) : SettingsPage(parent), appState_(appState) {
    build();
    connect(&appState_, &AppState::offlineFallbackEnabledChanged, this, &ModelSettingsView::refresh);
    connect(&appState_, &AppState::modelsChanged, this, &ModelSettingsView::refresh);
    connect(&appState_, &AppState::modelDownloadingChanged, this, &ModelSettingsView::refresh);
    connect(&appState_, &AppState::selectedModelVariantChanged, this, &ModelSettingsView::refresh);
    refresh();
}

void ModelSettingsView::build() {
    SettingsForm* formView = SettingsForm::fill(*this);
    QWidget* content = formView->content();

    FormSection* fallback = formView->addSection();
    fallback_ = new QCheckBox(qtTrId("model.offline_fallback"), content);
    fallback_->setFont(tokens::monoBody());
    fallback->addRow(fallback_);
    fallback->setFooter(qtTrId("model.offline_fallback_footer"));
    connect(fallback_, &QCheckBox::clicked, this, [this](bool on) { appState_.setOfflineFallbackEnabled(on); });

    FormSection* models = formView->addSection(qtTrId("model.header"));
    for (const ModelManager::ModelInfo& model : appState_.modelManager()->availableModels()) {
        Row row;
        row.variant = model.variant;
        auto* line = new QHBoxLayout;
        line->setSpacing(form::kRowSpacing);

        row.select = new QPushButton(content);
        row.select->setFlat(true);
        row.select->setCursor(Qt::PointingHandCursor);
        row.select->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 0px; }"));
        auto* label = new QHBoxLayout(row.select);
        label->setContentsMargins(0, 2, 0, 2);
        label->setSpacing(kLabelSpacing);
        row.radio = new SymbolLabel(QString::fromLatin1(RadioRow::kOtherSymbol), kRadioSize, tokens::inkTertiary(),
                                    row.select);
        label->addWidget(row.radio);
        auto* names = new QVBoxLayout;
        names->setSpacing(kNameSpacing);
        names->addWidget(new TokenLabel(QString::fromStdString(model.displayName), tokens::monoBody(),
                                        tokens::inkSecondary(), row.select));
        names->addWidget(new TokenLabel(QString::fromStdString(model.sizeDescription), tokens::monoCaption(),
                                        tokens::inkTertiary(), row.select));
        label->addLayout(names);
        label->addStretch(1);
        for (QWidget* child : row.select->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        row.select->setMinimumHeight(label->sizeHint().height());
        line->addWidget(row.select, 1);

        row.downloaded = new QWidget(content);
        auto* marks = new QHBoxLayout(row.downloaded);
        marks->setContentsMargins(0, 0, 0, 0);
        marks->setSpacing(kMarkSpacing);
        marks->addWidget(new SymbolLabel(QStringLiteral("checkmark.circle.fill"), kRadioSize, tokens::accent(),
                                         row.downloaded));
        row.trash = new SymbolButton(QStringLiteral("trash"), tokens::inkTertiary(), row.downloaded);
        marks->addWidget(row.trash);
        line->addWidget(row.downloaded);
        models->addRow(line);

        const std::string variant = model.variant;
        connect(row.select, &QPushButton::clicked, this, [this, variant] { selectModelVariant(variant); });
        connect(row.trash, &QToolButton::clicked, this, [this, variant] { deleteDownloadedModel(variant); });
        rows_.push_back(row);
    }

    downloadButton_ = new TintedButton(QString(), &TintedButton::prominent, content);
    downloadButton_->setFont(tokens::monoBody());
    connect(downloadButton_, &QPushButton::clicked, this, &ModelSettingsView::startSelectedModelDownload);
    auto* buttonLine = new QHBoxLayout;
    buttonLine->addWidget(downloadButton_);
    buttonLine->addStretch(1);
    models->addRow(buttonLine);

    indicator_ = new QWidget(content);
    auto* downloading = new QVBoxLayout(indicator_);
    downloading->setContentsMargins(0, 0, 0, 0);
    downloading->setSpacing(kMarkSpacing);
    downloading->addWidget(
        new TokenLabel(qtTrId("model.downloading"), tokens::monoCaption(), tokens::inkTertiary(), indicator_));
    auto* bar = new TintedProgressBar(tokens::accent(), indicator_);
    bar->setRange(0, 0);
    bar->setFixedSize(kIndicatorWidth, kIndicatorHeight);
    downloading->addWidget(bar);
    models->addRow(indicator_);

    error_ = new TokenLabel(QString(), tokens::monoCaption(), tokens::danger(), content);
    error_->setWordWrap(true);
    models->addRow(error_);
    models->setFooter(qtTrId("model.footer"));
    formView->finish();
}

void ModelSettingsView::refresh() {
    {
        const QSignalBlocker blocker(fallback_);
        fallback_->setChecked(appState_.offlineFallbackEnabled());
    }
    const ModelManager& manager = *appState_.modelManager();
    const bool downloading = manager.isDownloading();
    const std::string selected = manager.selectedModelVariant();
    const std::vector<ModelManager::ModelInfo> models = manager.availableModels();
    for (Row& row : rows_) {
        const auto model = std::find_if(models.begin(), models.end(),
                                        [&row](const ModelManager::ModelInfo& m) { return m.variant == row.variant; });
        if (model == models.end()) continue;
        const ModelRowLook look = modelRowLook(*model, selected, downloading);
        row.radio->setSymbol(QString::fromLatin1(look.chosen ? RadioRow::kChosenSymbol : RadioRow::kOtherSymbol),
                             look.chosen ? tokens::accent() : tokens::inkTertiary());
        row.select->setEnabled(look.selectable);
        row.downloaded->setVisible(look.showsDownloaded);
    }
    const ModelDownloadArea area = modelDownloadArea(manager.isSelectedModelDownloaded(), downloading);
    indicator_->setVisible(area.showsIndicator);
    downloadButton_->setVisible(!area.showsIndicator);
    downloadButton_->setText(qtTrId(area.buttonKey));
    downloadButton_->setEnabled(area.buttonEnabled);
    error_->setVisible(downloadError_.has_value());
    error_->setText(downloadError_.value_or(QString()));
}

void ModelSettingsView::selectModelVariant(const std::string& variant) {
    appState_.modelManager()->setSelectedModelVariant(variant);
}

void ModelSettingsView::deleteDownloadedModel(const std::string& variant) {
    // The fall-back must not stay on over a model that is about to go.
    if (variant == appState_.modelManager()->selectedModelVariant()) appState_.setOfflineFallbackEnabled(false);
    ++runningTasks_;
    remove(QPointer<ModelSettingsView>(this), appState_.modelManager(), appState_.services().pool, variant);
}

void ModelSettingsView::startSelectedModelDownload() {
    downloadError_.reset();
    refresh();
    ++runningTasks_;
    download(QPointer<ModelSettingsView>(this), appState_.modelManager(), appState_.services().pool);
}

QCoro::Task<> ModelSettingsView::download(QPointer<ModelSettingsView> self, std::shared_ptr<ModelManager> manager,
                                          std::shared_ptr<QThreadPool> pool) {
    std::optional<QString> failure;
    try {
        // The variant selected when the task starts, as the button always concerns it.
        const std::string variant = manager->selectedModelVariant();
        QFuture<void> work = runOnPool(*pool, [manager, variant] { manager->download(variant); });
        co_await work;
    } catch (...) {
        failure = userFacingMessage(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        self->downloadError_ = std::move(failure);
        self->refresh();
    }
    self->taskEnded();
}

QCoro::Task<> ModelSettingsView::remove(QPointer<ModelSettingsView> self, std::shared_ptr<ModelManager> manager,
                                        std::shared_ptr<QThreadPool> pool, std::string variant) {
    try {
        QFuture<void> work = runOnPool(*pool, [manager, variant] { manager->deleteModel(variant); });
        co_await work;
    } catch (...) {
        // Silent: the row keeps its mark when the folder is still there.
    }
    if (self) self->taskEnded();
}

void ModelSettingsView::taskEnded() {
    if (--runningTasks_ == 0) Q_EMIT tasksFinished();
}

}  // namespace velory::app
