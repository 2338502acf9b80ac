// ctest-labels: concurrency
#include "VeloryCore/transcription/SpeechAssetManager.h"

#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/support/Cancellation.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

namespace velory {
namespace {

// Records each property's value whenever its signal fires.
struct Observed {
    explicit Observed(SpeechAssetManager& manager) {
        manager.assetsChanged.connect([&] { assets.push_back(manager.assets()); });
        manager.isDownloadingChanged.connect([&] { isDownloading.push_back(manager.isDownloading()); });
        manager.downloadProgressChanged.connect([&] { progress.push_back(manager.downloadProgress()); });
    }
    std::vector<std::vector<SpeechLocaleAsset>> assets;
    std::vector<bool> isDownloading;
    std::vector<double> progress;
};

class SpeechAssetManagerTest : public ::testing::Test {
protected:
    std::shared_ptr<SimulatedSpeechRecognitionService> service = std::make_shared<SimulatedSpeechRecognitionService>();
    ManualClock clock;
    SpeechAssetManager manager{service, clock, "en_US"};
};

TEST_F(SpeechAssetManagerTest, ListsInstalledLocalesFirstThenEachGroupByDisplayName) {
    service->setSupportedLocales({"ja-JP", "en-US", "de-DE", "fr-FR", "qq-QQ"});
    service->setInstalledLocales({"de-DE", "fr-FR"});
    Observed observed(manager);
    manager.refresh();

    const std::vector<SpeechLocaleAsset> expected{
        {"fr-FR", "French (France)", AssetStatus::ready()},
        {"de-DE", "German (Germany)", AssetStatus::ready()},
        {"en-US", "English (United States)", AssetStatus::downloadRequired()},
        {"ja-JP", "Japanese (Japan)", AssetStatus::downloadRequired()},
        {"qq-QQ", "qq-QQ", AssetStatus::downloadRequired()},  // no name for it: its identifier
    };
    EXPECT_EQ(manager.assets(), expected);
    EXPECT_EQ(observed.assets.size(), 1u);

    manager.refresh();  // nothing changed: nobody is told
    EXPECT_EQ(observed.assets.size(), 1u);

    service->setSupportedLocales({});
    manager.refresh();
    EXPECT_TRUE(manager.assets().empty());
    EXPECT_EQ(observed.assets.size(), 2u);
}

TEST_F(SpeechAssetManagerTest, NamesSortWithNumbersByValue) {
    // Unnamed locales list under their identifiers, whose digits exercise the ordering.
    service->setSupportedLocales({"qq-10000", "qb", "qq-1994", "QA"});
    manager.refresh();
    std::vector<std::string> names;
    for (const SpeechLocaleAsset& asset : manager.assets()) names.push_back(asset.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"qa", "qb", "qq-1994", "qq-10000"}));
}

TEST_F(SpeechAssetManagerTest, DownloadPublishesTheInstallationsProgressUntilItEnds) {
    service->setSupportedLocales({"en-US", "ja-JP"});
    service->setInstalledLocales({"en-US"});
    manager.refresh();
    Observed observed(manager);

    std::jthread downloading([&] { manager.download("ja-JP"); });
    auto installation = service->waitForInstallation(0);
    ASSERT_TRUE(installation);
    EXPECT_EQ(installation->localeIdentifier(), "ja-JP");
    clock.waitForSleepers(1);
    installation->setFractionCompleted(0.25);
    clock.advance(SpeechAssetManager::kProgressInterval);
    clock.waitForSleepers(2);
    installation->setFractionCompleted(0.5);
    clock.advance(SpeechAssetManager::kProgressInterval);
    clock.waitForSleepers(3);
    installation->complete();
    downloading.join();

    EXPECT_EQ(observed.isDownloading, (std::vector<bool>{true, false}));
    EXPECT_EQ(observed.progress, (std::vector<double>{0.25, 0.5}));
    std::vector<AssetStatus> japanese;
    for (const auto& assets : observed.assets) {
        for (const SpeechLocaleAsset& asset : assets)
            if (asset.localeIdentifier == "ja-JP") japanese.push_back(asset.status);
    }
    EXPECT_EQ(japanese, (std::vector<AssetStatus>{AssetStatus::downloading(0), AssetStatus::downloading(0.25),
                                                  AssetStatus::downloading(0.5), AssetStatus::ready()}));
    EXPECT_FALSE(manager.isDownloading());
    // Both installed now, in name order.
    EXPECT_EQ(manager.assets()[0].localeIdentifier, "en-US");
    EXPECT_EQ(manager.assets()[1], (SpeechLocaleAsset{"ja-JP", "Japanese (Japan)", AssetStatus::ready()}));
}

TEST_F(SpeechAssetManagerTest, AFailedInstallationIsThrownAfterTheListIsRefreshed) {
    service->setSupportedLocales({"ja-JP"});
    manager.refresh();
    clock.setAdvanceOnSleep(true);
    Observed observed(manager);

    std::exception_ptr failure;
    std::jthread downloading([&] {
        try {
            manager.download("ja-JP");
        } catch (...) {
            failure = std::current_exception();
        }
    });
    auto installation = service->waitForInstallation(0);
    ASSERT_TRUE(installation->waitUntilRunning());
    installation->fail(std::make_exception_ptr(SpeechRecognitionServiceError("disk full")));
    downloading.join();

    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), SpeechRecognitionServiceError);
    EXPECT_FALSE(manager.isDownloading());
    EXPECT_EQ(observed.isDownloading, (std::vector<bool>{true, false}));
    EXPECT_EQ(manager.assets(), (std::vector<SpeechLocaleAsset>{
                                    {"ja-JP", "Japanese (Japan)", AssetStatus::downloadRequired()}}));
}

TEST_F(SpeechAssetManagerTest, AStoppedInstallationThrowsCancellation) {
    service->setSupportedLocales({"ja-JP"});
    manager.refresh();
    clock.setAdvanceOnSleep(true);
    std::stop_source stop;
    std::exception_ptr failure;
    std::jthread downloading([&] {
        try {
            manager.download("ja-JP", stop.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
    });
    ASSERT_TRUE(service->waitForInstallation(0)->waitUntilRunning());
    stop.request_stop();
    downloading.join();
    EXPECT_THROW(std::rethrow_exception(failure), CancellationError);
    EXPECT_FALSE(manager.isDownloading());
    EXPECT_EQ(manager.assets()[0].status, AssetStatus::downloadRequired());
}

TEST_F(SpeechAssetManagerTest, NothingToInstallOnlyRefreshes) {
    service->setSupportedLocales({"en-US"});
    service->setInstalledLocales({"en-US"});
    Observed observed(manager);
    manager.download("en-US");
    EXPECT_TRUE(observed.isDownloading.empty());
    EXPECT_TRUE(observed.progress.empty());
    EXPECT_EQ(manager.assets(), (std::vector<SpeechLocaleAsset>{
                                    {"en-US", "English (United States)", AssetStatus::ready()}}));
}

TEST_F(SpeechAssetManagerTest, AFailedInstallationRequestChangesNothing) {
    service->setSupportedLocales({"en-US"});
    manager.refresh();
    service->setInstalledLocales({"en-US"});  // would show if the list were refreshed
    service->setInstallationRequestFailure(std::make_exception_ptr(SpeechRecognitionServiceError("offline")));
    Observed observed(manager);
    EXPECT_THROW(manager.download("en-US"), SpeechRecognitionServiceError);
    EXPECT_TRUE(observed.assets.empty());
    EXPECT_TRUE(observed.isDownloading.empty());
    EXPECT_EQ(manager.assets()[0].status, AssetStatus::downloadRequired());
}

TEST(SpeechAssetManagerIsInstalled, ComparesBcp47Identifiers) {
    struct Case {
        std::vector<std::string> installed;
        const char* locale;
        bool expected;
    };
    const std::vector<Case> cases{
        {{"en-US"}, "en_US", true},
        {{"en-US"}, "en-US", true},
        {{"ja-JP", "en-US"}, "ja_JP", true},
        {{"en-US"}, "en_GB", false},
        {{"ja-JP"}, "ja", false},
        {{}, "en_US", false},
    };
    SimulatedSpeechRecognitionService service;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        service.setInstalledLocales(c.installed);
        EXPECT_EQ(SpeechAssetManager::isInstalled(service, c.locale), c.expected);
    }
}

TEST(SpeechAssetManagerOnLinux, ListsWhisperLanguagesToDownloadWhenItsFilesAreMissing) {
    test::TempDir folder;
    auto service = std::make_shared<LinuxSpeechRecognitionService>(
        std::make_shared<whisper::LiveSpeechAssets>(folder / "Models"), LinuxSpeechRecognitionService::Settings{});
    SpeechAssetManager manager(service, Clock::system(), "en_US");
    manager.refresh();
    ASSERT_EQ(manager.assets().size(), 100u);
    for (const auto& asset : manager.assets()) EXPECT_EQ(asset.status, AssetStatus::downloadRequired());
    EXPECT_FALSE(SpeechAssetManager::isInstalled(*service, "en_US"));
    EXPECT_FALSE(manager.isDownloading());
}

}  // namespace
}  // namespace velory
