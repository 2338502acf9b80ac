#include "VeloryCore/transcription/ModelManager.h"

#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/platform/whisper/WhisperModelFile.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/SettingsStore.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"
#include "VeloryCore/transcription/ModelStorage.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "tests/fixtures/ModelHubServer.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

namespace velory {
namespace {

namespace fs = std::filesystem;
using test::ModelHubServer;
using Behaviour = ModelHubServer::Behaviour;

const std::string& tinyModel() {
    static const std::string bytes = test::TinyWhisperModel::bytes(test::TinyWhisperModel::Options{});
    return bytes;
}

std::string sha256Of(const std::string& bytes) {
    test::TempDir folder;
    std::ofstream(folder / "f", std::ios::binary) << bytes;
    return ModelDownloader::digestOf(folder / "f", ModelDownloader::Digest::Algorithm::sha256);
}

class ModelManagerTest : public ::testing::Test {
protected:
    ModelManagerTest() {
        hub_.addFile("ggml-tiny.bin", tinyModel());
        hub_.addFile("ggml-small.bin", tinyModel(), Behaviour::withoutLength);
    }

    // The downloader knows the fixture's digest for "tiny" and no digest for "small".
    ModelDownloader downloader() const {
        return ModelDownloader(hub_.baseUrl(),
                               {{"tiny", "ggml-tiny.bin",
                                 ModelDownloader::Digest{ModelDownloader::Digest::Algorithm::sha256, sha256Of(tinyModel())}},
                                {"small", "ggml-small.bin", std::nullopt}});
    }
    std::unique_ptr<ModelManager> makeManager() {
        return std::make_unique<ModelManager>(settings_, downloader(), models());
    }
    fs::path models() const { return folder_.path() / "Models"; }

    test::TempDir folder_;
    ModelHubServer hub_;
    InMemorySettingsStore settings_;
};

TEST_F(ModelManagerTest, CatalogueAndFirstStart) {
    const std::vector<ModelManager::ModelInfo> expected{
        {"tiny", "Tiny", "~75 MB", "openai_whisper-tiny", "tiny", false},
        {"small", "Small", "~470 MB", "openai_whisper-small", "small", false},
        {"medium", "Medium", "~1.5 GB", "openai_whisper-medium", "medium", false},
        {"large-v3-turbo", "Large V3 Turbo", "~3 GB", "openai_whisper-large-v3_turbo", "large-v3_turbo", false},
    };
    EXPECT_EQ(ModelManager::catalogue(), expected);

    auto manager = makeManager();
    EXPECT_TRUE(fs::is_directory(models()));  // created
    EXPECT_EQ(manager->availableModels(), expected);
    EXPECT_EQ(manager->selectedModelVariant(), "openai_whisper-large-v3_turbo");
    EXPECT_FALSE(settings_.contains("whisperModelVariant"));  // the default is not written
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_FALSE(manager->isSelectedModelDownloaded());
    EXPECT_FALSE(manager->modelPath("openai_whisper-tiny"));
}

TEST_F(ModelManagerTest, AModelsFolderThatCannotBeMadeHoldsNoModel) {
    std::ofstream(folder_ / "blocker") << "a file where a folder should be";
    ModelManager manager(settings_, downloader(), folder_ / "blocker" / "Models");
    for (const auto& model : manager.availableModels()) EXPECT_FALSE(model.isDownloaded);
    EXPECT_FALSE(manager.modelPath("openai_whisper-tiny"));
}

TEST_F(ModelManagerTest, StoredSelectionIsKeptOnlyWhenOffered) {
    settings_.set("whisperModelVariant", std::string("openai_whisper-small"));
    EXPECT_EQ(makeManager()->selectedModelVariant(), "openai_whisper-small");

    settings_.set("whisperModelVariant", std::string("openai_whisper-base"));
    EXPECT_EQ(makeManager()->selectedModelVariant(), "openai_whisper-large-v3_turbo");
    EXPECT_EQ(settings_.get<std::string>("whisperModelVariant"), "openai_whisper-large-v3_turbo");
}

TEST_F(ModelManagerTest, SelectionIsStoredOnEveryAssignmentAndNotifiedOnChange) {
    auto manager = makeManager();
    std::vector<std::string> notified;
    manager->selectedModelVariantChanged.connect([&](const std::string& v) { notified.push_back(v); });
    manager->setSelectedModelVariant("openai_whisper-tiny");
    settings_.remove("whisperModelVariant");
    manager->setSelectedModelVariant("openai_whisper-tiny");
    EXPECT_EQ(settings_.get<std::string>("whisperModelVariant"), "openai_whisper-tiny");
    EXPECT_EQ(notified, std::vector<std::string>{"openai_whisper-tiny"});
}

TEST_F(ModelManagerTest, FlagsComeFromTheFolderListing) {
    auto manager = makeManager();
    fs::create_directories(models() / "openai_whisper-small");
    std::ofstream(models() / "openai_whisper-medium") << "x";
    fs::create_directories(folder_ / "elsewhere");
    fs::create_directory_symlink(folder_ / "elsewhere", models() / "openai_whisper-tiny");
    fs::create_directory_symlink(folder_ / "gone", models() / "openai_whisper-large-v3_turbo");

    int notifications = 0;
    manager->availableModelsChanged.connect([&] { ++notifications; });
    manager->refreshDownloadStatus();
    EXPECT_GE(notifications, 1);
    // A file that is no model counts as not downloaded; an entry without a model file is
    // left for the loader to report.
    for (const auto& model : manager->availableModels())
        EXPECT_EQ(model.isDownloaded, model.variant != "openai_whisper-medium") << model.variant;
    EXPECT_TRUE(manager->isSelectedModelDownloaded());
    EXPECT_FALSE(manager->isDownloaded("openai_whisper-base"));  // not in the catalogue

    EXPECT_EQ(manager->modelPath("openai_whisper-tiny"), models() / "openai_whisper-tiny");
    EXPECT_EQ(manager->modelPath("openai_whisper-medium"), models() / "openai_whisper-medium");
    // A link whose target is gone still reads downloaded, but has no path.
    EXPECT_FALSE(manager->modelPath("openai_whisper-large-v3_turbo"));
}

TEST_F(ModelManagerTest, AModelThatWhisperCppMustNotLoadCountsAsNotDownloaded) {
    auto manager = makeManager();
    fs::create_directories(models() / "openai_whisper-small");
    const fs::path file = models() / "openai_whisper-small" / "ggml-small.bin";
    std::ofstream(file, std::ios::binary) << tinyModel();
    manager->refreshDownloadStatus();
    EXPECT_TRUE(manager->isDownloaded("openai_whisper-small"));

    // The trial load crashed on it (a helper that stands in for whisper.cpp aborting).
    const fs::path crashing = folder_ / "crashing-helper";
    std::ofstream(crashing) << "#!/bin/sh\nkill -ABRT $$\n";
    fs::permissions(crashing, fs::perms::owner_all);
    ASSERT_TRUE(whisper::ModelFile::verify(file, crashing));
    manager->refreshDownloadStatus();
    EXPECT_FALSE(manager->isDownloaded("openai_whisper-small"));

    // A damaged header is known without any trial.
    std::string damaged = tinyModel();
    damaged[44] = 5;  // an unknown weight format
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    manager->refreshDownloadStatus();
    EXPECT_FALSE(manager->isDownloaded("openai_whisper-small"));
    LocalWhisperProvider provider(models() / "openai_whisper-small");
    EXPECT_THROW(provider.loadModel("openai_whisper-small"), WhisperEngineError);
}

TEST_F(ModelManagerTest, DownloadLinksTheVariantAndTheProviderLoadsIt) {
    auto manager = makeManager();
    std::vector<bool> downloading;
    std::vector<ModelManager::DownloadProgress> progress;
    manager->isDownloadingChanged.connect([&](bool on) { downloading.push_back(on); });
    manager->downloadProgressed.connect([&](const ModelManager::DownloadProgress& p) { progress.push_back(p); });

    manager->download("openai_whisper-tiny");

    EXPECT_EQ(hub_.requestCount("ggml-tiny.bin"), 1);  // the catalogue's download name "tiny"
    const fs::path link = models() / "openai_whisper-tiny";
    ASSERT_TRUE(fs::is_symlink(link));
    const fs::path file = fs::canonical(link) / "ggml-tiny.bin";
    EXPECT_EQ(fs::file_size(file), tinyModel().size());
    EXPECT_EQ(fs::canonical(link).parent_path().parent_path(), fs::canonical(models()));
    EXPECT_TRUE(manager->isDownloaded("openai_whisper-tiny"));
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_EQ(downloading, (std::vector<bool>{true, false}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().variant, "openai_whisper-tiny");
    EXPECT_EQ(progress.back().progress.bytesReceived, static_cast<std::int64_t>(tinyModel().size()));
    EXPECT_EQ(progress.back().progress.totalBytes, static_cast<std::int64_t>(tinyModel().size()));
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1].progress.bytesReceived, progress[i].progress.bytesReceived);

    LocalWhisperProvider provider(*manager->modelPath("openai_whisper-tiny"));
    provider.loadModel("openai_whisper-tiny");
    WhisperConfiguration configuration;
    configuration.language = "ja";
    EXPECT_FALSE(provider.transcribe(AudioBufferConverter::wavData(std::vector<float>(16000, 0.1f)), configuration, {})
                     .empty());

    // Already there: nothing is fetched again.
    manager->deleteModel("openai_whisper-tiny");
    fs::create_directories(models() / "whisper.cpp" / "tiny");
    std::ofstream(models() / "whisper.cpp" / "tiny" / "ggml-tiny.bin", std::ios::binary) << tinyModel();
    manager->download("openai_whisper-tiny");
    EXPECT_EQ(hub_.requestCount("ggml-tiny.bin"), 1);
    EXPECT_TRUE(manager->isDownloaded("openai_whisper-tiny"));
}

TEST_F(ModelManagerTest, DownloadWithoutAnnouncedLengthOrDigestSucceeds) {
    auto manager = makeManager();
    manager->download("openai_whisper-small");
    EXPECT_TRUE(manager->isDownloaded("openai_whisper-small"));
    EXPECT_EQ(fs::file_size(models() / "openai_whisper-small" / "ggml-small.bin"), tinyModel().size());
}

TEST_F(ModelManagerTest, ExistingEntryIsNeitherLinkedOverNorReplaced) {
    auto manager = makeManager();
    fs::create_directories(models() / "openai_whisper-tiny");
    std::ofstream(models() / "openai_whisper-tiny" / "mine") << "mine";
    manager->download("openai_whisper-tiny");
    EXPECT_FALSE(fs::is_symlink(models() / "openai_whisper-tiny"));
    EXPECT_TRUE(fs::exists(models() / "openai_whisper-tiny" / "mine"));
}

TEST_F(ModelManagerTest, FailedDownloadsLeaveNothingBehind) {
    std::string corrupt = tinyModel();
    corrupt[corrupt.size() / 2] ^= 0x5a;

    struct Case {
        const char* name;
        std::function<void(ModelHubServer&)> arrange;
        std::function<void(const std::exception_ptr&)> check;
    };
    const auto downloadFailed = [](const std::string& fragment) {
        return [fragment](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const LocalWhisperError& e) {
                EXPECT_EQ(e.kind(), LocalWhisperError::Kind::downloadFailed);
                EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "unexpected error: " << e.what();
            }
        };
    };
    const std::vector<Case> cases{
        {"not found", [](ModelHubServer& hub) { hub.failFile("ggml-tiny.bin", 404); }, downloadFailed("HTTP 404")},
        {"server error", [](ModelHubServer& hub) { hub.failFile("ggml-tiny.bin", 503); }, downloadFailed("HTTP 503")},
        {"digest mismatch",
         [&](ModelHubServer& hub) { hub.addFile("ggml-tiny.bin", corrupt, Behaviour::withoutLength); },
         downloadFailed("digest")},
        {"cut short", [](ModelHubServer& hub) { hub.addFile("ggml-tiny.bin", tinyModel(), Behaviour::truncate); },
         [](const std::exception_ptr& error) {
             try {
                 std::rethrow_exception(error);
             } catch (const NetworkError&) {
             } catch (const std::exception& e) {
                 ADD_FAILURE() << "unexpected error: " << e.what();
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHubServer hub;
        c.arrange(hub);
        test::TempDir folder;
        ModelManager manager(settings_,
                             ModelDownloader(hub.baseUrl(), {{"tiny", "ggml-tiny.bin",
                                                              ModelDownloader::Digest{ModelDownloader::Digest::Algorithm::sha256,
                                                                                      sha256Of(tinyModel())}}}),
                             folder.path());
        std::exception_ptr error;
        try {
            manager.download("openai_whisper-tiny");
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        c.check(error);
        EXPECT_FALSE(manager.isDownloading());
        EXPECT_FALSE(manager.isDownloaded("openai_whisper-tiny"));
        EXPECT_TRUE(fs::is_empty(folder.path()));  // no link, no file, no folder
    }
}

TEST_F(ModelManagerTest, CancelledDownloadLeavesNothingAndBlocksNoOtherDownload) {
    hub_.addFile("ggml-tiny.bin", tinyModel(), Behaviour::stall);
    auto manager = makeManager();
    manager->setSelectedModelVariant("openai_whisper-small");
    std::stop_source stop;
    std::promise<void> halfway;
    bool signalled = false;
    manager->downloadProgressed.connect([&](const ModelManager::DownloadProgress& p) {
        if (!signalled && p.progress.bytesReceived > 0) {
            signalled = true;
            halfway.set_value();
        }
    });
    auto running = std::async(std::launch::async, [&] { manager->download("openai_whisper-tiny", stop.get_token()); });
    halfway.get_future().wait();

    EXPECT_TRUE(manager->isDownloading());
    manager->downloadSelectedModelIfNeeded();  // does nothing while a download runs
    EXPECT_EQ(hub_.requestCount("ggml-small.bin"), 0);

    stop.request_stop();
    EXPECT_THROW(running.get(), CancellationError);
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_FALSE(manager->isDownloaded("openai_whisper-tiny"));
    EXPECT_TRUE(fs::is_empty(models()));

    manager->downloadSelectedModelIfNeeded();  // now it runs
    EXPECT_EQ(hub_.requestCount("ggml-small.bin"), 1);
    EXPECT_TRUE(manager->isSelectedModelDownloaded());
    manager->downloadSelectedModelIfNeeded();  // and is not repeated
    EXPECT_EQ(hub_.requestCount("ggml-small.bin"), 1);
}

// Runs `call` on `callers` threads released together; returns how many of them threw.
int callAtOnce(int callers, const std::function<void()>& call) {
    std::latch start(callers);
    std::atomic<int> failures{0};
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < callers; ++i)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                try {
                    call();
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                    ++failures;
                }
            });
    }
    return failures;
}

// Callers on several worker threads asking at the same moment start one download. The
// race is run a few times over, since the threads do not always meet.
TEST_F(ModelManagerTest, CallersRacingForTheSelectionStartOneDownload) {
    auto manager = makeManager();
    manager->setSelectedModelVariant("openai_whisper-small");
    constexpr int kCallers = 8;
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(callAtOnce(kCallers, [&] { manager->downloadSelectedModelIfNeeded(); }), 0);
        ASSERT_EQ(hub_.requestCount("ggml-small.bin"), round);
        EXPECT_TRUE(manager->isSelectedModelDownloaded());
        EXPECT_FALSE(manager->isDownloading());
        manager->deleteModel("openai_whisper-small");
    }
}

// Overlapping downloads of one variant, as download() allows them, all end well: the link
// the first one makes is no error to the others. The model file is already in place, so
// every caller reaches the link at once.
TEST_F(ModelManagerTest, OverlappingDownloadsOfOneVariantAllSucceed) {
    auto manager = makeManager();
    manager->download("openai_whisper-tiny");
    const fs::path link = models() / "openai_whisper-tiny";
    constexpr int kCallers = 8;
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(fs::remove(link));
        manager->refreshDownloadStatus();
        EXPECT_EQ(callAtOnce(kCallers, [&] { manager->download("openai_whisper-tiny"); }), 0);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(manager->isDownloaded("openai_whisper-tiny"));
        EXPECT_FALSE(manager->isDownloading());
    }
    EXPECT_EQ(hub_.requestCount("ggml-tiny.bin"), 1);
}

// The observer's error ends the download like any failure: the transfer is closed down
// (LeakSanitizer sees curl's connection otherwise) and nothing is left in the folder.
TEST_F(ModelManagerTest, AThrowingProgressObserverEndsTheDownloadCleanly) {
    auto manager = makeManager();
    manager->downloadProgressed.connect(
        [](const ModelManager::DownloadProgress&) { throw std::runtime_error("observer failed"); });
    try {
        manager->download("openai_whisper-tiny");
        FAIL() << "expected the observer's error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "observer failed");
    }
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_FALSE(manager->isDownloaded("openai_whisper-tiny"));
    EXPECT_TRUE(fs::is_empty(models()));
}

TEST_F(ModelManagerTest, DeleteRemovesLinkAndItsModelButNothingOutside) {
    auto manager = makeManager();
    manager->download("openai_whisper-tiny");
    const fs::path target = fs::canonical(models() / "openai_whisper-tiny");
    manager->deleteModel("openai_whisper-tiny");
    EXPECT_FALSE(fs::exists(fs::symlink_status(models() / "openai_whisper-tiny")));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(manager->isDownloaded("openai_whisper-tiny"));

    // A plain folder goes.
    fs::create_directories(models() / "openai_whisper-small" / "inner");
    manager->refreshDownloadStatus();
    manager->deleteModel("openai_whisper-small");
    EXPECT_FALSE(fs::exists(models() / "openai_whisper-small"));

    // A link to a folder outside the models folder loses only the link.
    const fs::path outside = folder_ / "user-files";
    fs::create_directories(outside);
    std::ofstream(outside / "precious.txt") << "keep me";
    fs::create_directory_symlink(outside, models() / "openai_whisper-medium");
    // So does a link that climbs out through "..".
    fs::create_directory_symlink(fs::path("..") / "user-files", models() / "openai_whisper-large-v3_turbo");
    manager->deleteModel("openai_whisper-medium");
    manager->deleteModel("openai_whisper-large-v3_turbo");
    EXPECT_FALSE(fs::exists(fs::symlink_status(models() / "openai_whisper-medium")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(models() / "openai_whisper-large-v3_turbo")));
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));

    EXPECT_NO_THROW(manager->deleteModel("openai_whisper-tiny"));  // not there: no error
}

TEST_F(ModelManagerTest, NamesThatAreNotPlainAreRefused) {
    auto manager = makeManager();
    fs::create_directories(folder_ / "victim");
    for (const char* name : {"", ".", "..", "../victim", "a/b", "/tmp", "x/../../victim"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(manager->deleteModel(name), ModelStorageError);
        EXPECT_THROW(manager->download(name), ModelStorageError);
        EXPECT_FALSE(manager->modelPath(name));
    }
    EXPECT_TRUE(fs::exists(folder_ / "victim"));
    EXPECT_FALSE(manager->isDownloading());
}

TEST_F(ModelManagerTest, ClearTextHubIsRefusedUnlessOnThisMachine) {
    ModelManager manager(settings_, ModelDownloader("http://example.invalid/models"), models());
    EXPECT_THROW(manager.download("openai_whisper-tiny"), LocalWhisperError);
    EXPECT_TRUE(fs::is_empty(models()));
}

using test::ScopedEnvironment;

TEST(ModelStorage, ModelsFolderFollowsXdgAndAMissingDataFolderIsAnError) {
    ScopedEnvironment keepData("XDG_DATA_HOME"), keepHome("HOME");
    ::setenv("XDG_DATA_HOME", "/data/x", 1);
    EXPECT_EQ(ModelStorage::defaultModelsDirectory(), fs::path("/data/x/velory/Models"));
    ::setenv("XDG_DATA_HOME", "", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(ModelStorage::defaultModelsDirectory(), fs::path("/home/someone/.local/share/velory/Models"));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_THROW(ModelStorage::defaultModelsDirectory(), ModelStorageError);
    InMemorySettingsStore settings;
    EXPECT_THROW(ModelManager manager(settings), ModelStorageError);
}

}  // namespace
}  // namespace velory
