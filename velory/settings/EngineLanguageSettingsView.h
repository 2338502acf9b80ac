// EngineLanguageSettingsView: the settings tab of on-device language resources, a form of
// two sections: the speech assets of the live dictation recogniser, one row per locale with
// its status badge and, for a model still to fetch, a download button; and the translation
// packs (TranslationPackRows). A section whose service this desktop lacks shows its
// unavailable text instead.
//
// The tab keeps its own SpeechAssetManager in speechAssetBox(), made on the first appearance
// while the recogniser is available and kept for the view's life; later appearances and
// window activations only refresh it. It runs on a SpeechAssetWorker, so the GUI thread
// stays free while a model installs; while one installs every download button is disabled.
// The row of a download shows its progress where it is, and why it failed when it did.
// While the tab is shown, focus moving to any window of the application refreshes the
// assets and queries every pack status again. Nothing of it is stored. GUI thread.
#pragma once

#include "velory/settings/AssetRowList.h"
#include "velory/settings/SettingsForm.h"

#include <memory>
#include <vector>

namespace velory {
class SpeechRecognitionService;
class TranslationBackend;
}  // namespace velory

namespace velory::app {

class AppState;
class SpeechAssetWorker;
class TranslationPackRows;

class EngineLanguageSettingsView final : public SettingsPage {
    Q_OBJECT

public:
    explicit EngineLanguageSettingsView(AppState& appState, QWidget* parent = nullptr);
    ~EngineLanguageSettingsView() override;

    SpeechAssetWorker* speechAssetBox() const { return speechAssetBox_.get(); }
    // Keyed by the assets' locale identifiers; empty until the tab has its manager.
    const std::vector<AssetRowList::Row>& assetRows() const { return assetList_->rows(); }
    TokenLabel* speechUnavailableLabel() const { return speechUnavailable_; }
    TokenLabel* translationUnavailableLabel() const { return translationUnavailable_; }
    TranslationPackRows* packRows() const { return packRows_; }
    FormSection* speechSection() const { return speechSection_; }
    FormSection* translationSection() const { return translationSection_; }

protected:
    void pageAppeared() override;
    void pageDisappeared() override;

private:
    void build();
    void windowActivated(QWindow* window);
    void updateAssetRows();

    AppState& appState_;
    const std::shared_ptr<SpeechRecognitionService> speech_;
    std::unique_ptr<SpeechAssetWorker> speechAssetBox_;
    FormSection* speechSection_ = nullptr;
    TokenLabel* speechUnavailable_ = nullptr;
    AssetRowList* assetList_ = nullptr;
    FormSection* translationSection_ = nullptr;
    TokenLabel* translationUnavailable_ = nullptr;
    TranslationPackRows* packRows_ = nullptr;
    QMetaObject::Connection activation_;
};

}  // namespace velory::app
