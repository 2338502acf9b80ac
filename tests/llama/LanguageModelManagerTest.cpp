#include "VeloryCore/correction/LanguageModelManager.h"

#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/SettingsStore.h"
#include "VeloryCore/transcription/ModelStorage.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "tests/fixtures/ModelHubServer.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyLlamaModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace velory {
namespace {

namespace fs = std::filesystem;
using test::ModelHubServer;
using Behaviour = ModelHubServer::Behaviour;
using FileState = LanguageModelManager::FileState;

const std::string& tinyModel() {
    static const std::string bytes = test::TinyLlamaModel::bytes();
    return bytes;
}

std::string sha256Of(const std::string& bytes) {
    test::TempDir folder;
    std::ofstream(folder / "f", std::ios::binary) << bytes;
    return FileDownload::digestOf(folder / "f", FileDownload::Digest::Algorithm::sha256);
}

constexpr const char* kHubPath = "Tiny/Tiny-GGUF/resolve/0123abcd/tiny.gguf";

LanguageModelManager::Entry tinyEntry(std::string digest = sha256Of(tinyModel())) {
    return {"tiny", "Tiny", "~1 MB", "Tiny/Tiny-GGUF", "0123abcd", "tiny.gguf", std::move(digest), "Apache-2.0", 0,
            {"en", "ja"}};
}

class LanguageModelManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<LanguageModelManager> makeManager(LanguageModelManager::Entry entry = tinyEntry()) {
        return std::make_unique<LanguageModelManager>(settings_, hub_.rootUrl(), folder(),
                                                      std::vector<LanguageModelManager::Entry>{std::move(entry)});
    }
    fs::path folder() const { return temp_.path() / "LanguageModels"; }
    // Nothing of a failed download stays: no file, no temporary.
    bool folderIsEmpty() const { return fs::is_empty(folder()); }

    test::TempDir temp_;
    ModelHubServer hub_;
    InMemorySettingsStore settings_;
};

TEST_F(LanguageModelManagerTest, CatalogueDefaultAndFolder) {
    const auto& catalogue = LanguageModelManager::catalogue();
    ASSERT_FALSE(catalogue.empty());
    EXPECT_EQ(catalogue.front().id, LanguageModelManager::kDefaultVariant);
    for (const auto& entry : catalogue) {
        EXPECT_EQ(entry.sha256.size(), 64u) << entry.id;
        EXPECT_EQ(entry.revision.size(), 40u) << entry.id;
        EXPECT_TRUE(ModelStorage::isSafeVariantName(entry.fileName)) << entry.id;
    }

    test::ScopedEnvironment data("XDG_DATA_HOME", temp_.path().string());
    EXPECT_EQ(LanguageModelManager::defaultDirectory(), temp_.path() / "velory" / "LanguageModels");
    LanguageModelManager manager(settings_);
    EXPECT_EQ(manager.selectedVariant(), LanguageModelManager::kDefaultVariant);
    EXPECT_EQ(manager.state(LanguageModelManager::kDefaultVariant), FileState::absent);
    EXPECT_TRUE(fs::is_directory(temp_.path() / "velory" / "LanguageModels"));
}

TEST_F(LanguageModelManagerTest, DownloadsChecksAndDeletes) {
    hub_.addFile(kHubPath, tinyModel());
    auto manager = makeManager();
    std::vector<bool> downloading;
    std::atomic<int> progressReports{0};
    std::vector<std::string> deleted;
    manager->isDownloadingChanged.connect([&](bool now) { downloading.push_back(now); });
    manager->downloadProgressed.connect([&](const auto& p) {
        EXPECT_EQ(p.id, "tiny");
        ++progressReports;
    });
    manager->modelDeleted.connect([&](const std::string& id) { deleted.push_back(id); });

    manager->download("tiny");
    EXPECT_EQ(manager->state("tiny"), FileState::present);
    EXPECT_EQ(manager->modelFile("tiny"), folder() / "tiny.gguf");
    EXPECT_EQ(downloading, (std::vector<bool>{true, false}));
    EXPECT_GT(progressReports.load(), 0);

    manager->download("tiny");  // present: nothing fetched
    EXPECT_EQ(hub_.requestCount(kHubPath), 1);

    manager->deleteModel("tiny");
    EXPECT_EQ(manager->state("tiny"), FileState::absent);
    EXPECT_FALSE(fs::exists(folder() / "tiny.gguf"));
    EXPECT_EQ(deleted, std::vector<std::string>{"tiny"});
    EXPECT_NO_THROW(manager->deleteModel("tiny"));  // absent is no error
}

struct FailureCase {
    const char* name;
    std::function<void(ModelHubServer&)> setUp;
    std::function<bool(const std::exception_ptr&)> expected;
    bool stopDuring = false;
};

template <typename E>
bool is(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

class LanguageModelDownloadFailure : public LanguageModelManagerTest,
                                     public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LanguageModelDownloadFailure, LeavesNothingBehind) {
    const FailureCase& c = GetParam();
    c.setUp(hub_);
    auto manager = makeManager();
    std::stop_source stop;
    if (c.stopDuring)
        manager->downloadProgressed.connect([&](const auto&) { stop.request_stop(); });
    std::exception_ptr error;
    try {
        manager->download("tiny", stop.get_token());
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(c.expected(error));
    EXPECT_EQ(manager->state("tiny"), FileState::absent);
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_TRUE(folderIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Hub, LanguageModelDownloadFailure,
    ::testing::Values(
        FailureCase{"WrongDigest",
                    [](ModelHubServer& hub) { hub.addFile(kHubPath, tinyModel() + "tampered"); },
                    is<FileDownloadError>},
        FailureCase{"Truncated", [](ModelHubServer& hub) { hub.addFile(kHubPath, tinyModel(), Behaviour::truncate); },
                    [](const std::exception_ptr& e) { return is<FileDownloadError>(e) || is<NetworkError>(e); }},
        FailureCase{"HttpError", [](ModelHubServer& hub) { hub.failFile(kHubPath, 503); }, is<FileDownloadError>},
        FailureCase{"StoppedWhileStalled",
                    [](ModelHubServer& hub) { hub.addFile(kHubPath, tinyModel(), Behaviour::stall); },
                    is<CancellationError>, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanguageModelManagerTest, AMalformedFileCountsAsNotDownloadedAndADownloadReplacesIt) {
    fs::create_directories(folder());
    std::ofstream(folder() / "tiny.gguf", std::ios::binary) << tinyModel().substr(0, 5000);
    hub_.addFile(kHubPath, tinyModel());
    auto manager = makeManager();
    EXPECT_EQ(manager->state("tiny"), FileState::malformed);
    EXPECT_FALSE(manager->modelFile("tiny"));

    manager->download("tiny");
    EXPECT_EQ(manager->state("tiny"), FileState::present);
}

TEST_F(LanguageModelManagerTest, ASecondRequestJoinsTheRunningDownload) {
    hub_.addFile(kHubPath, tinyModel(), Behaviour::stall);
    auto manager = makeManager();
    std::promise<void> firstProgress;
    std::once_flag once;
    manager->downloadProgressed.connect([&](const auto&) { std::call_once(once, [&] { firstProgress.set_value(); }); });

    std::stop_source stopFirst;
    auto first = std::async(std::launch::async, [&] { manager->download("tiny", stopFirst.get_token()); });
    firstProgress.get_future().wait();
    EXPECT_EQ(manager->state("tiny"), FileState::downloading);

    // The joiner's own stop ends only its wait.
    std::stop_source stopJoiner;
    stopJoiner.request_stop();
    EXPECT_THROW(manager->download("tiny", stopJoiner.get_token()), CancellationError);
    EXPECT_EQ(manager->state("tiny"), FileState::downloading);

    EXPECT_EQ(hub_.requestCount(kHubPath), 1);  // the joiner started no transfer of its own

    stopFirst.request_stop();
    EXPECT_THROW(first.get(), CancellationError);
    EXPECT_EQ(manager->state("tiny"), FileState::absent);
    EXPECT_TRUE(folderIsEmpty());
}

TEST_F(LanguageModelManagerTest, RefusesNamesOutsideTheCatalogue) {
    auto manager = makeManager();
    for (const char* id : {"../tiny", "unknown", "", "tiny.gguf"}) {
        EXPECT_THROW(manager->download(id), ModelStorageError) << id;
        EXPECT_THROW(manager->deleteModel(id), ModelStorageError) << id;
    }
    auto bad = tinyEntry();
    bad.fileName = "../escape.gguf";
    EXPECT_THROW(makeManager(bad), ModelStorageError);
}

TEST_F(LanguageModelManagerTest, SelectionIsStoredAndKeptOnlyWhenListed) {
    settings_.set("languageModelVariant", std::string("gone"));
    auto manager = makeManager();
    EXPECT_EQ(manager->selectedVariant(), "tiny");
    std::vector<std::string> notified;
    manager->selectedVariantChanged.connect([&](const std::string& id) { notified.push_back(id); });
    manager->setSelectedVariant("tiny");
    manager->setSelectedVariant("other");
    EXPECT_EQ(settings_.get<std::string>("languageModelVariant"), "other");
    EXPECT_EQ(notified, std::vector<std::string>{"other"});
}

}  // namespace
}  // namespace velory
