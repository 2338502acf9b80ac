#include "VeloryCore/transcription/SpeechAssetManager.h"

#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/transcription/SpeechLocale.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <exception>
#include <set>
#include <thread>

namespace velory {

namespace {

bool isInstalledOrInstalling(const AssetStatus& status) {
    return status.kind() == AssetStatus::Kind::ready || status.kind() == AssetStatus::Kind::downloading;
}

// The user's ordering of names: case-insensitive, digits by numeric value, locale-aware.
std::unique_ptr<icu::Collator> makeNameCollator(const std::string& displayLocale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = displayLocale.empty() ? icu::Locale::getDefault() : icu::Locale(displayLocale.c_str());
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

bool nameIsBefore(const icu::Collator* collator, const std::string& a, const std::string& b) {
    if (!collator) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(a, b, status);
    return U_SUCCESS(status) ? result == UCOL_LESS : a < b;
}

}  // namespace

SpeechAssetManager::SpeechAssetManager(std::shared_ptr<SpeechRecognitionService> service, Clock& clock,
                                       std::string displayLocale)
    : service_(std::move(service)), clock_(clock), displayLocale_(std::move(displayLocale)) {}

void SpeechAssetManager::refresh() {
    std::set<std::string> installed;
    for (const std::string& identifier : service_->installedLocales())
        installed.insert(SpeechLocale::bcp47Identifier(identifier));

    std::vector<SpeechLocaleAsset> assets;
    for (const std::string& supported : service_->supportedLocales()) {
        std::string identifier = SpeechLocale::bcp47Identifier(supported);
        std::string displayName = SpeechLocale::displayName(identifier, displayLocale_).value_or(identifier);
        const bool ready = installed.contains(identifier);
        assets.push_back({std::move(identifier), std::move(displayName),
                          ready ? AssetStatus::ready() : AssetStatus::downloadRequired()});
    }

    const std::unique_ptr<icu::Collator> collator = makeNameCollator(displayLocale_);
    std::ranges::stable_sort(assets, [&](const SpeechLocaleAsset& a, const SpeechLocaleAsset& b) {
        const bool aFirst = isInstalledOrInstalling(a.status);
        const bool bFirst = isInstalledOrInstalling(b.status);
        if (aFirst != bFirst) return aFirst;
        return nameIsBefore(collator.get(), a.displayName, b.displayName);
    });
    setAssets(std::move(assets));
}

void SpeechAssetManager::download(const std::string& localeIdentifier, std::stop_token stop) {
    const std::shared_ptr<SpeechAssetInstallation> request =
        service_->assetInstallationRequest(SpeechLocale::bcp47Identifier(localeIdentifier));
    if (!request) {
        refresh();
        return;
    }

    setIsDownloading(true);
    setDownloadProgress(0);
    updateStatus(AssetStatus::downloading(0), localeIdentifier);

    // The installation blocks on a worker; this thread publishes its progress until it ends.
    std::stop_source installationEnded;
    std::exception_ptr failure;
    std::jthread installer([&] {
        try {
            request->downloadAndInstall(stop);
        } catch (...) {
            failure = std::current_exception();
        }
        installationEnded.request_stop();
    });
    while (!installationEnded.stop_requested()) {
        setDownloadProgress(request->fractionCompleted());
        updateStatus(AssetStatus::downloading(request->fractionCompleted()), localeIdentifier);
        clock_.sleepFor(kProgressInterval, installationEnded.get_token());
    }
    installer.join();

    refresh();
    setIsDownloading(false);
    if (failure) std::rethrow_exception(failure);
}

bool SpeechAssetManager::isInstalled(SpeechRecognitionService& service, std::string_view locale) {
    const std::string wanted = SpeechLocale::bcp47Identifier(locale);
    return std::ranges::any_of(service.installedLocales(), [&](const std::string& installed) {
        return SpeechLocale::bcp47Identifier(installed) == wanted;
    });
}

void SpeechAssetManager::updateStatus(const AssetStatus& status, const std::string& localeIdentifier) {
    auto found = std::ranges::find(assets_, localeIdentifier, &SpeechLocaleAsset::localeIdentifier);
    if (found == assets_.end() || found->status == status) return;
    found->status = status;
    assetsChanged.emit();
}

void SpeechAssetManager::setAssets(std::vector<SpeechLocaleAsset> assets) {
    if (assets == assets_) return;
    assets_ = std::move(assets);
    assetsChanged.emit();
}

void SpeechAssetManager::setIsDownloading(bool downloading) {
    if (downloading == isDownloading_) return;
    isDownloading_ = downloading;
    isDownloadingChanged.emit();
}

void SpeechAssetManager::setDownloadProgress(double progress) {
    if (progress == downloadProgress_) return;
    downloadProgress_ = progress;
    downloadProgressChanged.emit();
}

}  // namespace velory
