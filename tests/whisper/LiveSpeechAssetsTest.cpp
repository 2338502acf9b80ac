#include "VeloryCore/platform/whisper/LiveSpeechAssets.h"

#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/platform/whisper/VadModelFile.h"
#include "VeloryCore/platform/whisper/VoiceActivityDetector.h"
#include "VeloryCore/platform/whisper/WhisperLocales.h"
#include "VeloryCore/platform/whisper/WhisperSpeechAssetInstallation.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/SpeechAssetManager.h"
#include "tests/fixtures/LiveSpeechAssetsFixture.h"
#include "tests/fixtures/ModelHubServer.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyVadModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace velory::whisper {
namespace {

namespace fs = std::filesystem;
using test::ModelHubServer;
using Behaviour = ModelHubServer::Behaviour;
using Kind = LiveSpeechAssets::Kind;

const std::string& tinyModel() { return test::steeredModelBytes(); }
const std::string& realVad() { return test::sileroVadBytes(); }

// Every file below the folder, temporary downloads included.
std::vector<fs::path> filesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

TEST(VadModelFile, AcceptsTheRealAndGeneratedModelsAndRefusesDamagedOnes) {
    test::TempDir folder;
    EXPECT_EQ(VadModelFile::problem(test::sileroVadFile()), std::nullopt);

    struct Case {
        const char* name;
        std::string bytes;
        bool complete;
    };
    std::string wrongShape = test::TinyVadModel::bytes(test::TinyVadModel::Verdict::alwaysSpeech);
    wrongShape[4 + 4 + 10 + 12] = 0x01;  // window of 513 samples
    std::string noTensors = realVad().substr(0, 4 + 4 + 10 + 12 + 8 + 4 + 48 + 16);
    const Case cases[] = {
        {"always", test::TinyVadModel::bytes(test::TinyVadModel::Verdict::alwaysSpeech), true},
        {"never", test::TinyVadModel::bytes(test::TinyVadModel::Verdict::neverSpeech), true},
        {"cut", test::TinyVadModel::bytes(test::TinyVadModel::Verdict::alwaysSpeech, true), false},
        {"real-cut", realVad().substr(0, realVad().size() / 2), false},
        {"header-only", noTensors, false},  // whisper.cpp would take it as an empty model
        {"wrong-shape", wrongShape, false},
        {"whisper-model", tinyModel(), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        const fs::path file = folder / c.name;
        std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_EQ(!VadModelFile::problem(file).has_value(), c.complete) << c.name;
        if (!c.complete) {
            EXPECT_THROW(VoiceActivityDetector detector(file), SpeechRecognitionServiceError) << c.name;
        }
    }
    EXPECT_TRUE(VadModelFile::problem(folder / "missing"));
}

class LiveSpeechAssetsTest : public ::testing::Test {
protected:
    LiveSpeechAssetsTest() {
        hub_.addFile("ggml-base.bin", tinyModel());
        hub_.addFile("ggml-silero-v6.2.0.bin", realVad());
    }

    std::shared_ptr<LiveSpeechAssets> makeAssets() {
        return std::make_shared<LiveSpeechAssets>(models(), hub_.baseUrl(), hub_.baseUrl(),
                                                  test::liveAssetsFor(tinyModel(), realVad()));
    }
    fs::path models() const { return folder_.path() / "Models"; }

    test::TempDir folder_;
    ModelHubServer hub_;
};

TEST_F(LiveSpeechAssetsTest, InstallsBothFilesWithProgressThenEveryLocaleIsInstalled) {
    auto assets = makeAssets();
    LinuxSpeechRecognitionService service(assets, {});
    EXPECT_TRUE(service.isAvailable());
    EXPECT_EQ(service.supportedLocales(), WhisperLocales::identifiers());
    EXPECT_TRUE(service.installedLocales().empty());

    auto installation = service.assetInstallationRequest("ja-JP");
    ASSERT_NE(installation, nullptr);
    EXPECT_EQ(installation->fractionCompleted(), 0.0);

    std::atomic<bool> done{false};
    std::vector<double> seen;
    std::thread reader([&] {
        while (!done) {
            seen.push_back(installation->fractionCompleted());
            std::this_thread::yield();
        }
    });
    installation->downloadAndInstall({});
    done = true;
    reader.join();

    EXPECT_EQ(installation->fractionCompleted(), 1.0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "progress moved back";
    EXPECT_TRUE(assets->isInstalled());
    EXPECT_EQ(service.installedLocales(), WhisperLocales::identifiers());
    EXPECT_EQ(service.assetInstallationRequest("en-US"), nullptr);
    EXPECT_EQ(test::fileBytes(assets->pathOf(Kind::vadModel)), realVad());
    EXPECT_EQ(filesBelow(models()).size(), 2u);
}

TEST_F(LiveSpeechAssetsTest, AFailedOrStoppedDownloadLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(ModelHubServer&)> script;
        bool stop;
    };
    const Case cases[] = {
        {"wrong digest", [](ModelHubServer& hub) { hub.addFile("ggml-silero-v6.2.0.bin", realVad() + "x"); }, false},
        {"cut body", [](ModelHubServer& hub) { hub.addFile("ggml-base.bin", tinyModel(), Behaviour::truncate); }, false},
        {"404", [](ModelHubServer& hub) { hub.failFile("ggml-silero-v6.2.0.bin", 404); }, false},
        {"stop", [](ModelHubServer& hub) { hub.addFile("ggml-base.bin", tinyModel(), Behaviour::stall); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        ModelHubServer hub;
        hub.addFile("ggml-base.bin", tinyModel());
        hub.addFile("ggml-silero-v6.2.0.bin", realVad());
        c.script(hub);
        LiveSpeechAssets assets(folder / "Models", hub.baseUrl(), hub.baseUrl(), test::liveAssetsFor(tinyModel(), realVad()));
        auto installation = assets.installation();
        ASSERT_NE(installation, nullptr);
        std::stop_source stop;
        std::thread stopper;
        if (c.stop)
            stopper = std::thread([&] {
                while (installation->fractionCompleted() == 0.0) std::this_thread::yield();
                stop.request_stop();
            });
        EXPECT_ANY_THROW(installation->downloadAndInstall(stop.get_token()));
        if (stopper.joinable()) stopper.join();
        EXPECT_FALSE(assets.isInstalled());
        // Only a complete, verified file may stay; nothing partial.
        for (const fs::path& file : filesBelow(folder / "Models")) {
            EXPECT_EQ(file.filename(), "ggml-base.bin") << file;
            EXPECT_TRUE(assets.isPresent(Kind::whisperModel));
        }
    }
}

TEST_F(LiveSpeechAssetsTest, AModelCutShortOnDiskIsNotInstalledAndIsFetchedAgain) {
    auto assets = makeAssets();
    for (const auto& asset : assets->assets()) {
        const fs::path file = LiveSpeechAssets::pathBelow(models(), asset);
        fs::create_directories(file.parent_path());
        const std::string& bytes = asset.kind == Kind::whisperModel ? tinyModel() : realVad();
        std::ofstream(file, std::ios::binary) << bytes.substr(0, bytes.size() - 10);
    }
    EXPECT_FALSE(assets->isInstalled());
    EXPECT_FALSE(assets->isPresent(Kind::whisperModel));
    EXPECT_FALSE(assets->isPresent(Kind::vadModel));

    assets->installation()->downloadAndInstall({});
    EXPECT_TRUE(assets->isInstalled());
    EXPECT_EQ(hub_.requestCount("ggml-base.bin"), 1);
    EXPECT_EQ(hub_.requestCount("ggml-silero-v6.2.0.bin"), 1);
}

TEST_F(LiveSpeechAssetsTest, TwoInstallationsAtOnceMakeOneRequestPerFile) {
    hub_.addFile("ggml-base.bin", tinyModel(), Behaviour::stall);
    auto assets = makeAssets();
    auto first = assets->installation();
    std::stop_source stop;
    std::thread running([&] { EXPECT_THROW(first->downloadAndInstall(stop.get_token()), CancellationError); });
    while (hub_.requestCount("ggml-base.bin") == 0) std::this_thread::yield();

    auto second = assets->installation();
    EXPECT_EQ(second, first);
    std::thread waiting([&] { EXPECT_THROW(second->downloadAndInstall({}), CancellationError); });
    stop.request_stop();
    running.join();
    waiting.join();
    EXPECT_EQ(hub_.requestCount("ggml-base.bin"), 1);

    // Once it ended, a new request makes a new installation, which succeeds.
    hub_.addFile("ggml-base.bin", tinyModel());
    auto third = assets->installation();
    ASSERT_NE(third, first);
    std::thread a([&] { third->downloadAndInstall({}); });
    std::thread b([&] {
        if (auto again = assets->installation()) again->downloadAndInstall({});
    });
    a.join();
    b.join();
    EXPECT_TRUE(assets->isInstalled());
    EXPECT_EQ(hub_.requestCount("ggml-base.bin"), 2);
    EXPECT_EQ(hub_.requestCount("ggml-silero-v6.2.0.bin"), 1);
}

TEST_F(LiveSpeechAssetsTest, SpeechAssetManagerShowsDownloadingThenReady) {
    auto service = std::make_shared<LinuxSpeechRecognitionService>(makeAssets(), LinuxSpeechRecognitionService::Settings{});
    SpeechAssetManager manager(service, Clock::system(), "en_US");
    manager.refresh();
    ASSERT_EQ(manager.assets().size(), 100u);
    for (const auto& asset : manager.assets()) EXPECT_EQ(asset.status, AssetStatus::downloadRequired()) << asset.localeIdentifier;

    std::vector<AssetStatus> statuses;
    manager.assetsChanged.connect([&] {
        for (const auto& asset : manager.assets())
            if (asset.localeIdentifier == "ja-JP") statuses.push_back(asset.status);
    });
    manager.download("ja-JP");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front().kind(), AssetStatus::Kind::downloading);
    EXPECT_EQ(statuses.back(), AssetStatus::ready());
    for (const auto& asset : manager.assets()) EXPECT_EQ(asset.status, AssetStatus::ready());
    EXPECT_TRUE(SpeechAssetManager::isInstalled(*service, "en_US"));
    EXPECT_FALSE(manager.isDownloading());
}

}  // namespace
}  // namespace velory::whisper
