/*
 * The constructor lays out both sections with either rows or an unavailable text, and the page
 * hooks bring them to life. The first appearance with a usable recogniser creates the worker and
 * wires three of its signals to updateAssetRows, so the asset rows are redrawn from whatever the
 * worker currently holds. Between appearing and disappearing, a focus connection on the
 * application repeats the refresh. The worker pointer is null before that first visit, so code
 * reached from the page hooks tests it, while code reached from the worker's signals or rows does
 * not.
 */
#include "velory/settings/EngineLanguageSettingsView.h"

#include "velory/app/AppServices.h"
#include "velory/app/AppState.h"
#include "velory/ui/DesignTokens.h"
#include "velory/settings/SpeechAssetWorker.h"
#include "velory/settings/TranslationPackRows.h"

#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/platform/TranslationBackend.h"

#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWindow>

namespace velory::app {

EngineLanguageSettingsView::EngineLanguageSettingsView(AppState& appState, QWidget* parent)
    : SettingsPage(parent), appState_(appState), speech_(appState.services().speechRecognition) {
    build();
}

// Defined here because the header only forward-declares SpeechAssetWorker, and the unique_ptr
// needs the complete type to delete it.
EngineLanguageSettingsView::~EngineLanguageSettingsView() = default;

void EngineLanguageSettingsView::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* formView = new SettingsForm(this);
    layout->addWidget(formView);
    QWidget* content = formView->content();

    speechSection_ = formView->addSection(qtTrId("engine_settings.apple_header"));
    // Until the tab has its manager, the section says the recogniser is unavailable.
    speechUnavailable_ = new TokenLabel(qtTrId("engine_settings.apple_unavailable"), tokens::monoCaption(),
                                        tokens::inkTertiary(), content);
    speechUnavailable_->setWordWrap(true);
    speechSection_->addRow(speechUnavailable_);
    assetList_ = new AssetRowList(content);
    // The unchecked dereference relies on rows being put in by updateAssetRows alone, which runs
    // from the worker's signals: no row can be clicked before the worker exists.
    connect(assetList_, &AssetRowList::downloadClicked, this,
            [this](const std::string& identifier) { speechAssetBox_->download(identifier); });
    assetList_->hide();
    speechSection_->addRow(assetList_);
    speechSection_->setFooter(qtTrId("engine_settings.apple_footer"));

    translationSection_ = formView->addSection(qtTrId("engine_settings.translation_header"));
    const std::shared_ptr<TranslationBackend>& translation = appState_.services().translation;
    // Decided once for the life of the view. Without a usable backend packRows_ stays null, which
    // is why each later use tests it.
    if (translation && translation->isAvailable()) {
        packRows_ = new TranslationPackRows(translation, *appState_.services().pool, content);
        translationSection_->addRow(packRows_);
    } else {
        translationUnavailable_ = new TokenLabel(qtTrId("engine_settings.translation_unavailable"),
                                                 tokens::monoCaption(), tokens::inkTertiary(), content);
        translationUnavailable_->setWordWrap(true);
        translationSection_->addRow(translationUnavailable_);
    }
    translationSection_->setFooter(qtTrId("engine_settings.translation_footer"));
    formView->finish();
}

void EngineLanguageSettingsView::pageAppeared() {
    // Asked again at each appearance, so a recogniser that becomes available later gets its worker
    // on the next visit.
    if (speech_ && speech_->isAvailable()) {
        if (!speechAssetBox_) {
            speechAssetBox_ = std::make_unique<SpeechAssetWorker>(speech_, appState_.services().clock,
                                                                  QLocale().bcp47Name().toStdString());
            // Connected inside the creation branch, so repeated visits do not stack duplicates,
            // and ahead of refresh(), so its first result is not missed.
            connect(speechAssetBox_.get(), &SpeechAssetWorker::assetsChanged, this,
                    &EngineLanguageSettingsView::updateAssetRows);
            connect(speechAssetBox_.get(), &SpeechAssetWorker::isDownloadingChanged, this,
                    &EngineLanguageSettingsView::updateAssetRows);
            connect(speechAssetBox_.get(), &SpeechAssetWorker::downloadFailuresChanged, this,
                    &EngineLanguageSettingsView::updateAssetRows);
            speechUnavailable_->hide();
            assetList_->show();
        }
        speechAssetBox_->refresh();
    }
    if (packRows_) packRows_->appeared();
    // The handle is kept for pageDisappeared; a second appearance without a disappearance between
    // would overwrite it and leave the earlier connection live.
    activation_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                          &EngineLanguageSettingsView::windowActivated);
}

// Only the focus connection ends here. The worker's signals stay connected, so its changes keep
// redrawing the rows while the tab is hidden.
void EngineLanguageSettingsView::pageDisappeared() {
    disconnect(activation_);
    if (packRows_) packRows_->disappeared();
}

void EngineLanguageSettingsView::windowActivated(QWindow* window) {
    // Focus leaving the application is no activation.
    if (window == nullptr) return;
    if (speechAssetBox_) speechAssetBox_->refresh();
    if (packRows_) packRows_->startRefresh();
}

void EngineLanguageSettingsView::updateAssetRows() {
    // One installation at a time from this tab.
    const bool downloading = speechAssetBox_->isDownloading();
    std::vector<AssetRowList::Item> items;
    for (const SpeechLocaleAsset& asset : speechAssetBox_->assets()) {
        // With one locale installing and two still to fetch, both of those keep their download
        // button, but disabled.
        items.push_back({asset.localeIdentifier, QString::fromStdString(asset.displayName), asset.status,
                         asset.status.kind() == AssetStatus::Kind::downloadRequired, !downloading,
                         speechAssetBox_->downloadFailure(asset.localeIdentifier)});
    }
    assetList_->setItems(items);
}

}  // namespace velory::app
