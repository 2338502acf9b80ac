#include "velory/setup/ModelDownloadPage.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/app/ErrorMessages.h"
#include "velory/tasks/PoolTask.h"
#include "velory/ui/SymbolImage.h"
#include "velory/ui/SymbolWidgets.h"
#include "velory/settings/SettingsForm.h"
#include "velory/setup/SetupFlow.h"
#include "velory/setup/SetupPages.h"
#include "velory/tasks/FailureOf.h"

#include "VeloryCore/platform/LanguageModelService.h"
#include "VeloryCore/platform/TranslationBackend.h"
#include "VeloryCore/transcription/ModelManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velory::app {

namespace {
constexpr int kHintSymbolWidth = 14;
constexpr int kHintPadding = 12;
constexpr int kHintRadius = 8;

// The hint box: a faint rounded panel the width of the page.
class HintBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = tokens::inkPrimary().resolve(appearanceOf(*this));
        fill.setAlphaF(0.04f);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), kHintRadius, kHintRadius);
        painter.fillPath(box, fill);
    }
};
}  // namespace

// ---- ModelRow ----

ModelRow::ModelRow(std::string variant, const QString& displayName, const QString& sizeDescription, QWidget* parent)
    : QPushButton(parent), variant_(std::move(variant)) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    const int side = QFontMetrics(tokens::monoBody()).height();
    radio_ = new QLabel(this);
    radio_->setFixedSize(side, side);
    row->addWidget(radio_, 0, Qt::AlignVCenter);
    row->addWidget(new TokenLabel(displayName, tokens::monoBody(), tokens::inkSecondary(), this), 0, Qt::AlignVCenter);
    row->addWidget(new TokenLabel(sizeDescription, tokens::monoCaption(), tokens::inkTertiary(), this), 0,
                   Qt::AlignVCenter);
    row->addStretch(1);
    const int checkSide = QFontMetrics(tokens::monoCaption()).height();
    check_ = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), checkSide, tokens::accent(), this);
    check_->hide();
    row->addWidget(check_, 0, Qt::AlignVCenter);
    for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumHeight(row->sizeHint().height());
    retint();
}

void ModelRow::setChosen(bool chosen) {
    if (chosen_ == chosen) return;
    chosen_ = chosen;
    retint();
}

void ModelRow::setDownloaded(bool downloaded) { check_->setVisible(downloaded); }

bool ModelRow::showsDownloaded() const { return !check_->isHidden(); }

QString ModelRow::radioSymbol() const {
    return QString::fromLatin1(chosen_ ? RadioRow::kChosenSymbol : RadioRow::kOtherSymbol);
}

void ModelRow::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) retint();
}

void ModelRow::retint() {
    const QColor color = (chosen_ ? tokens::accent() : tokens::inkTertiary()).resolve(appearanceOf(*this));
    radio_->setPixmap(SymbolImage::render(radioSymbol(), radio_->size(), color, devicePixelRatioF()));
}

// ---- ModelDownloadPage ----

ModelDownloadPage::ModelDownloadPage(AppState& appState, QWidget* parent) : QScrollArea(parent), appState_(appState) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(SetupPage::kSideMargin, SetupPage::kVerticalMargin, SetupPage::kSideMargin,
                               SetupPage::kVerticalMargin);
    column->setSpacing(SetupPage::kSpacing);

    icon_ = new StatusIcon(QStringLiteral("cpu"), content);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    column->addWidget(setupText(qtTrId("setup.model_title"), tokens::monoHeadline(), tokens::inkPrimary(), content));
    description_ = setupText(QString(), tokens::monoBody(), tokens::inkTertiary(), content);
    column->addWidget(description_);
    column->addWidget(setupText(qtTrId("setup.model_recommend"), tokens::monoCaption(), tokens::inkTertiary(), content));

    auto* list = new QWidget(content);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 0, 16, 0);
    rows->setSpacing(4);
    for (const ModelManager::ModelInfo& info : appState_.modelManager()->availableModels()) {
        auto* row = new ModelRow(info.variant, QString::fromStdString(info.displayName),
                                 QString::fromStdString(info.sizeDescription), list);
        connect(row, &QPushButton::clicked, this, [this, variant = info.variant] { selectModel(variant); });
        rows->addWidget(row);
        rows_.push_back(row);
    }
    column->addWidget(list);

    area_ = new QStackedWidget(content);
    progressView_ = new QWidget(area_);
    auto* progress = new QVBoxLayout(progressView_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    auto* bar = new QProgressBar(progressView_);
    bar->setRange(0, 0);  // no fraction: the manager reports none the page could trust
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    QPalette tint = bar->palette();
    tint.setColor(QPalette::Highlight, tokens::accent().resolve(appearanceOf(*this)));
    bar->setPalette(tint);
    progress->addWidget(bar, 0, Qt::AlignHCenter);
    progress->addWidget(setupText(qtTrId("model.downloading"), tokens::monoCaption(), tokens::inkTertiary(),
                                  progressView_));
    area_->addWidget(progressView_);
    auto* badgeHolder = new QWidget(area_);
    auto* badgeRow = new QHBoxLayout(badgeHolder);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badge_ = new ConfiguredBadge(badgeHolder);
    badgeRow->addWidget(badge_, 0, Qt::AlignCenter);
    area_->addWidget(badgeHolder);
    auto* buttonHolder = new QWidget(area_);
    auto* buttonRow = new QHBoxLayout(buttonHolder);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    downloadButton_ = new ActionPill("model.download", buttonHolder);
    buttonRow->addWidget(downloadButton_, 0, Qt::AlignCenter);
    area_->addWidget(buttonHolder);
    column->addWidget(area_);
    connect(downloadButton_, &QPushButton::clicked, this, &ModelDownloadPage::startModelDownload);

    error_ = setupText(QString(), tokens::monoCaption(), tokens::danger(), content);
    error_->hide();
    column->addWidget(error_);
    requirement_ = setupText(QString(), tokens::monoCaption(), tokens::inkTertiary(), content);
    column->addWidget(requirement_);
    buildHints(*column);
    column->addStretch(1);
    setWidget(content);
    // setWidget turns the content's background filling on; the page shows the window's
    // surface like every other page.
    content->setAutoFillBackground(false);

    for (auto signal : {&AppState::selectedModeChanged, &AppState::modelsChanged})
        connect(&appState_, signal, this, &ModelDownloadPage::refresh);
    connect(&appState_, &AppState::modelDownloadingChanged, this, &ModelDownloadPage::refresh);
    connect(&appState_, &AppState::selectedModelVariantChanged, this, &ModelDownloadPage::refresh);
    refresh();
}

void ModelDownloadPage::buildHints(QVBoxLayout& column) {
    const AppServices& services = appState_.services();
    const bool translation = services.translation && services.translation->isAvailable();
    const bool languageModel = services.languageModel && services.languageModel->hasOnDeviceModel();
    auto* box = new HintBox(column.parentWidget());
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(kHintPadding, kHintPadding, kHintPadding, kHintPadding);
    rows->setSpacing(8);
    const int side = QFontMetrics(tokens::monoCaption()).height();
    for (const SetupHintRow& hint : SetupFlow::hintRows(translation, languageModel)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* symbol = new SymbolLabel(QString::fromLatin1(hint.symbol.data(), static_cast<qsizetype>(hint.symbol.size())), side, tokens::accent(), box);
        symbol->setFixedWidth(kHintSymbolWidth);
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto* text = new TokenLabel(qtTrId(hint.textKey.data()), tokens::monoCaption(), tokens::inkSecondary(), box);
        text->setWordWrap(true);
        row->addWidget(text, 1, Qt::AlignTop);
        rows->addLayout(row);
        hintRows_.push_back(text);
    }
    column.addWidget(box);
}

bool ModelDownloadPage::isDownloading() const { return started_ || appState_.modelManager()->isDownloading(); }

ModelDownloadPage::Area ModelDownloadPage::area() const {
    if (isDownloading()) return Area::progress;
    if (appState_.modelManager()->isSelectedModelDownloaded()) return Area::badge;
    return Area::button;
}

void ModelDownloadPage::selectModel(const std::string& variant) {
    if (isDownloading()) return;
    appState_.modelManager()->setSelectedModelVariant(variant);
    refresh();
}

void ModelDownloadPage::startModelDownload() {
    if (isDownloading()) return;
    downloadError_.reset();
    started_ = true;
    refresh();
    download(appState_.modelManager()->selectedModelVariant());
}

QCoro::Task<> ModelDownloadPage::download(std::string variant) {
    const QPointer<ModelDownloadPage> self(this);
    const QPointer<AppState> state(&appState_);
    const std::shared_ptr<ModelManager> manager = appState_.modelManager();
    const std::shared_ptr<QThreadPool> pool = appState_.services().pool;
    QFuture<void> work = runOnPool(*pool, [manager, variant] { manager->download(variant); });
    const std::exception_ptr failure = co_await failureOf(work);
    // The fall-back is AppState's and outlives the window; the error is the page's.
    if (!failure && state && state->selectedMode() != TranscriptionMode::local) state->setOfflineFallbackEnabled(true);
    if (!self) co_return;
    self->started_ = false;
    if (failure) self->downloadError_ = userFacingMessage(failure);
    self->refresh();
    Q_EMIT self->downloadFinished();
}

void ModelDownloadPage::refresh() {
    const std::shared_ptr<ModelManager>& manager = appState_.modelManager();
    const bool local = appState_.selectedMode() == TranscriptionMode::local;
    const std::string selected = manager->selectedModelVariant();
    const bool downloading = isDownloading();
    icon_->setCondition(manager->isSelectedModelDownloaded());
    description_->setText(qtTrId(local ? "setup.model_description_local" : "setup.model_description"));
    const std::vector<ModelManager::ModelInfo> models = manager->availableModels();
    for (ModelRow* row : rows_) {
        row->setChosen(row->variant() == selected);
        row->setEnabled(!downloading);
        for (const ModelManager::ModelInfo& info : models)
            if (info.variant == row->variant()) row->setDownloaded(info.isDownloaded);
    }
    switch (area()) {
    case Area::progress: area_->setCurrentIndex(0); break;
    case Area::badge: area_->setCurrentIndex(1); break;
    case Area::button: area_->setCurrentIndex(2); break;
    }
    error_->setText(downloadError_.value_or(QString()));
    error_->setVisible(downloadError_.has_value());
    requirement_->setText(qtTrId(local ? "setup.model_required_hint" : "setup.model_skip_hint"));
}

}  // namespace velory::app
