// The on-device model's lifecycle in AppState: one load per variant that every caller
// shares, releases that leave running transcriptions alone, the preload that downloads
// nothing by itself and the load after a download from a model hub the user asked for, and
// the first-launch choice of the offline fall-back. Loads run the real
// whisper.cpp loader on a random-weight model; a Gate holds a load open.
#include "velory/app/AppState.h"

#include "tests/app/AppStateTesting.h"

#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"
#include "VeloryCore/transcription/ModelManager.h"
#include "velory/tasks/PoolTask.h"
#include "tests/fixtures/LoopbackHttpServer.h"
#include "tests/fixtures/ModelHubServer.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <QCoroFuture>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

namespace velory::app {
namespace {

using test::TestApp;
using test::processEventsUntil;
namespace fs = std::filesystem;

// Two variants are enough to tell a change of variant from a reload of the same one. On disk they
// differ by folder name alone, because putModelOnDisk() writes the same bytes for both.
constexpr const char* kTiny = "openai_whisper-tiny";
constexpr const char* kSmall = "openai_whisper-small";

// The static builds the model on the first call and keeps it for the rest of the process, so the
// tests share one copy.
const std::string& tinyModelBytes() {
    static const std::string bytes = velory::test::TinyWhisperModel::bytes({});
    return bytes;
}

// Safe to repeat for a variant that is already there: existing folders are accepted and the stream
// truncates the file before writing. The temporary stream closes at the end of its statement, so
// the file is complete when this returns.
void putModelOnDisk(const fs::path& models, const std::string& variant) {
    fs::create_directories(models / variant);
    std::ofstream(models / variant / "ggml-tiny.bin", std::ios::binary) << tinyModelBytes();
}

// What the injected loader was asked to load, in order, and the gate that holds the loads
// until the test opens it. holdLoads() puts a new, closed gate in place.
class Loads {
public:
    // Runs on the loader's thread while the test thread may be reading started(), hence the lock.
    void record(const std::string& variant) {
        std::lock_guard lock(mutex_);
        variants_.push_back(variant);
    }
    // Hands out a copy, so a comparison in a test is not disturbed by a load that starts
    // meanwhile.
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return variants_;
    }
    // The returned shared_ptr keeps a gate alive for a load that waits on it, even after
    // holdLoads() has replaced it.
    std::shared_ptr<velory::test::Gate> gate() {
        std::lock_guard lock(mutex_);
        return gate_;
    }
    // Affects loads that fetch their gate after this call. One that already waits stays on the old
    // gate, so call this before starting the load that is to be held.
    void holdLoads() {
        std::lock_guard lock(mutex_);
        gate_ = std::make_shared<velory::test::Gate>();
    }
    // Read by the loader after its gate has opened. A test can set it at any time before it opens
    // the gate.
    std::atomic<bool> fail{false};

private:
    std::mutex mutex_;
    std::vector<std::string> variants_;
    std::shared_ptr<velory::test::Gate> gate_ = std::make_shared<velory::test::Gate>();
};

class LocalModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without these two values start() could begin a load of its own, and the load counts in
        // the tests would no longer be those of the calls they make. Tests that want the preload
        // or the fall-back overwrite them before start().
        app_.settings().set("offlineFallbackEnabled", false);
        app_.settings().set("transcriptionMode", std::string("cloud"));
        // The lambda holds its own reference to the Loads object, so a load still running on a
        // pool thread does not depend on the fixture. The steps are ordered: the variant is
        // recorded before the wait, so started() already shows a load that is held.
        app_.services.loadLocalModel = [loads = loads_](const std::optional<fs::path>& path,
                                                        const std::string& variant) {
            loads->record(variant);
            // Thrown as a different type from the WhisperEngineError that ensure() turns into
            // false, so a forgotten gate does not pass for an expected load failure.
            if (!loads->gate()->wait()) throw std::runtime_error("the test never opened the gate");
            if (loads->fail) throw WhisperEngineError("The model file could not be loaded.");
            return AppServices::defaultLocalModelLoader(path, variant);
        };
    }
    void TearDown() override {
        // Let every flow end before the services go, so no coroutine is left suspended.
        loads_->gate()->open();
        // A test may have ended with stop(), which leaves no state to wait for.
        if (app_.state) {
            // The end of a load reaches the state through the event loop, so events must run here
            // before the pool is drained. The last processEvents() then delivers what the
            // remaining pool work posted.
            processEventsUntil([&] { return !app_.state->localModelLoad(); });
            app_.services.pool->waitForDone();
            QCoreApplication::processEvents();
        }
    }
    fs::path models() const { return *app_.services.modelsDirectory; }

    // Runs ensureLocalModelLoaded; `out` becomes true on success, false on failure.
    static QCoro::Task<> ensure(AppState& state, std::optional<bool>& out) {
        // A QCoro task starts at once and runs to its first suspension, so the request for the
        // load has been made when ensure() returns. Until the flow ends `out` stays empty, which
        // is what the tests wait on; `out` is a reference and must outlive the task.
        try {
            co_await state.ensureLocalModelLoaded();
            out = true;
        } catch (const WhisperEngineError&) {
            out = false;
        }
    }

    TestApp app_;
    std::shared_ptr<Loads> loads_ = std::make_shared<Loads>();
};

TEST_F(LocalModelTest, TwoCallersShareOneLoadAndItsOutcome) {
    // Success and failure run through the same steps, since a failure has to reach both callers
    // just as a success does.
    for (bool fails : {false, true}) {
        TestApp& app = app_;
        putModelOnDisk(models(), kTiny);
        AppState& state = app.start();
        state.modelManager()->setSelectedModelVariant(kTiny);
        loads_->fail = fails;
        // The first round leaves its gate open, so the second needs a closed one or its load could
        // finish before the second caller joins.
        loads_->holdLoads();
        // started() keeps growing over both rounds, so the check below uses the difference: 1 load
        // for 2 callers.
        const std::size_t before = loads_->started().size();

        std::optional<bool> first, second;
        auto a = ensure(state, first);
        auto b = ensure(state, second);
        ASSERT_TRUE(state.localModelLoad());
        EXPECT_EQ(state.localModelLoad()->variant, kTiny);
        loads_->gate()->open();
        processEventsUntil([&] { return first && second; });
        EXPECT_EQ(loads_->started().size() - before, 1u) << "fails " << fails;
        EXPECT_EQ(*first, !fails);
        EXPECT_EQ(*second, !fails);
        EXPECT_FALSE(state.localModelLoad());
        EXPECT_EQ(state.isLocalModelReady(), !fails);
        app.stop();
    }
}

TEST_F(LocalModelTest, AFailedLoadIsTriedAgainByTheNextCall) {
    // No model is put on disk: with `fail` set, the injected loader throws before it gets to the
    // real one.
    AppState& state = app_.start();
    state.modelManager()->setSelectedModelVariant(kTiny);
    loads_->fail = true;
    loads_->gate()->open();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::optional<bool> outcome;
        auto task = ensure(state, outcome);
        processEventsUntil([&] { return outcome.has_value(); });
        EXPECT_FALSE(*outcome);
        // Attempt 1 expects 1 load and attempt 2 expects 2. A remembered failure would give the
        // second caller the same outcome but leave the count at 1.
        EXPECT_EQ(loads_->started().size(), static_cast<std::size_t>(attempt));
        EXPECT_FALSE(state.localWhisperProvider());
    }
}

TEST_F(LocalModelTest, AVariantChangeMidLoadMakesTheSecondCallerWaitThenLoadTheNewOne) {
    putModelOnDisk(models(), kTiny);
    putModelOnDisk(models(), kSmall);
    AppState& state = app_.start();
    state.modelManager()->setSelectedModelVariant(kTiny);
    std::optional<bool> first, second;
    auto a = ensure(state, first);
    // Makes sure the first load is inside the loader, with the tiny variant recorded, before the
    // selection changes.
    loads_->gate()->waitForArrivals(1);
    state.modelManager()->setSelectedModelVariant(kSmall);
    auto b = ensure(state, second);
    EXPECT_EQ(loads_->started(), std::vector<std::string>{kTiny}) << "the second load waits for the first";

    // Both loads use this one gate, so the second passes as soon as it starts. The first caller
    // still succeeds although its variant is no longer selected, and the variant loaded last is
    // the one that stays.
    loads_->gate()->open();
    processEventsUntil([&] { return first && second; });
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(loads_->started(), (std::vector<std::string>{kTiny, kSmall}));
    EXPECT_EQ(state.loadedModelVariant(), kSmall);
    EXPECT_TRUE(state.isLocalModelReady());
}

TEST_F(LocalModelTest, LeavingLocalModeReleasesTheProviderButNotFromACallerUsingIt) {
    putModelOnDisk(models(), kTiny);
    // start() reads these settings, so they have to be in place before it; the mode replaces the
    // "cloud" written by SetUp().
    app_.settings().set("whisperModelVariant", std::string(kTiny));
    app_.settings().set("transcriptionMode", std::string("local"));
    loads_->gate()->open();
    AppState& state = app_.start();  // local mode with the model on disk: the preload loads it
    processEventsUntil([&] { return state.isLocalModelReady(); });

    // This second reference plays the part of a transcription in progress. The state gives up its
    // own reference on the mode change, and the provider lives on through this one.
    std::shared_ptr<LocalWhisperProvider> inUse = state.localWhisperProvider();
    state.setSelectedMode(TranscriptionMode::cloud);
    EXPECT_FALSE(state.localWhisperProvider());
    EXPECT_FALSE(state.loadedModelVariant());
    EXPECT_FALSE(state.isLocalModelReady());

    // Silence will do as input, because the weights are random and the check asks only for some
    // text, not for particular words.
    const auto wav = AudioBufferConverter::wavData(std::vector<float>(16000, 0.0f));
    const std::string text = test::waitForFuture(runOnPool(*app_.services.pool, [inUse, wav] {
        return inUse->transcribe(wav, WhisperConfiguration{"", "", "ja", "", "json"}, {});
    }));
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(inUse->isModelLoaded()) << "a release leaves the model of a caller that holds it";
}

TEST_F(LocalModelTest, DestroyingTheStateMidLoadStoresNothing) {
    putModelOnDisk(models(), kTiny);
    AppState& state = app_.start();
    state.modelManager()->setSelectedModelVariant(kTiny);
    // A weak_ptr lets the test see when the provider dies without keeping it alive. It sits in a
    // shared box because the loader fills it on a pool thread.
    auto loaded = std::make_shared<std::weak_ptr<LocalWhisperProvider>>();
    auto made = std::make_shared<std::atomic<bool>>(false);
    // Takes the place of the fixture's loader before the first load is requested. It waits on the
    // same gate but records nothing in Loads, so this test watches `loaded` and `made` instead.
    app_.services.loadLocalModel = [gate = loads_->gate(), loaded, made](const std::optional<fs::path>& path,
                                                                         const std::string& variant) {
        if (!gate->wait()) throw std::runtime_error("the test never opened the gate");
        auto provider = AppServices::defaultLocalModelLoader(path, variant);
        *loaded = provider;
        *made = provider != nullptr;
        return provider;
    };
    std::optional<bool> outcome;
    auto task = ensure(state, outcome);
    loads_->gate()->waitForArrivals(1);
    // The order matters: the loader is known to be waiting, the state goes, and only then does the
    // gate open. The load therefore finishes with no state to store its result in.
    app_.stop();
    loads_->gate()->open();
    app_.services.pool->waitForDone();
    // The load's flow resumes, finds the state gone and drops the provider; the caller's
    // flow ends without touching the state, and without an error.
    processEventsUntil([&] { return outcome.has_value(); }, "the caller's flow to end");
    EXPECT_EQ(outcome, std::optional<bool>(true));
    // An empty weak_ptr also counts as expired, so without this check the wait below would succeed
    // even if no provider had ever been made.
    ASSERT_TRUE(made->load()) << "the load ran to its end and made a provider";
    processEventsUntil([&] { return loaded->expired(); }, "the provider the load made to be dropped, not stored");
}

TEST_F(LocalModelTest, PrepareLoadsOnlyInLocalModeAndOnlyADownloadedModel) {
    struct Case {
        TranscriptionMode mode;
        bool onDisk;
        std::optional<LocalWhisperError::Kind> error;
        bool loads;
    };
    // A model on disk is not enough in cloud mode, and local mode without one reports
    // modelNotLoaded instead of fetching it. Only the last row, local with a model, ends with a
    // loaded one.
    const std::vector<Case> cases{
        {TranscriptionMode::proxy, false, std::nullopt, false},
        {TranscriptionMode::cloud, true, std::nullopt, false},
        {TranscriptionMode::local, false, LocalWhisperError::Kind::modelNotLoaded, false},
        {TranscriptionMode::local, true, std::nullopt, true},
    };
    loads_->gate()->open();
    for (const Case& c : cases) {
        // The models folder is shared by the rounds, so a model left by an earlier case would
        // falsify a row with onDisk false.
        fs::remove_all(models());
        if (c.onDisk) putModelOnDisk(models(), kTiny);
        app_.settings().set("whisperModelVariant", std::string(kTiny));
        app_.settings().set("transcriptionMode", std::string(c.mode.rawValue()));
        AppState& state = app_.start();
        std::optional<LocalWhisperError::Kind> error;
        bool done = false;
        // The coroutine takes what it needs as parameters and captures nothing. The lambda object
        // dies at the end of this statement, and captures read after a suspension would be gone
        // with it.
        auto task = [](AppState& s, std::optional<LocalWhisperError::Kind>& e, bool& d) -> QCoro::Task<> {
            try {
                co_await s.prepareLocalModelIfNeeded();
            } catch (const LocalWhisperError& failure) {
                e = failure.kind();
            }
            // Reached after success and after a LocalWhisperError alike, so the wait below ends in
            // both cases.
            d = true;
        }(state, error, done);
        processEventsUntil([&] { return done; });
        EXPECT_EQ(error, c.error) << c.mode.rawValue() << " on disk " << c.onDisk;
        EXPECT_EQ(state.isLocalModelReady(), c.loads) << c.mode.rawValue() << " on disk " << c.onDisk;
        app_.stop();
    }
}

class LocalModelDownloadTest : public LocalModelTest {
protected:
    void SetUp() override {
        LocalModelTest::SetUp();
        // Loads are not held in these tests; one that starts runs straight through and shows up in
        // started().
        loads_->gate()->open();
        app_.settings().set("whisperModelVariant", std::string(kTiny));
        // Must happen before start(), so that the model manager works with the loopback hub.
        app_.services.modelDownloader = ModelDownloader(hub_.baseUrl(), {{"tiny", "ggml-tiny.bin", std::nullopt}});
    }
    velory::test::ModelHubServer hub_;
};

TEST_F(LocalModelDownloadTest, TheFallbackDownloadsNothingByItselfAModelTheUserDownloadsIsLoaded) {
    // The hub could serve the file from the beginning, so the zero requests below mean that nobody
    // asked for it.
    hub_.addFile("ggml-tiny.bin", tinyModelBytes());
    app_.settings().set("offlineFallbackEnabled", true);
    AppState& state = app_.start();  // a launch with the fall-back on and no model
    std::vector<bool> downloading;
    std::vector<QThread*> threads;
    QObject::connect(&state, &AppState::modelDownloadingChanged, &state, [&](bool value) {
        downloading.push_back(value);
        threads.push_back(QThread::currentThread());
    });
    state.setOfflineFallbackEnabled(false);
    state.setOfflineFallbackEnabled(true);  // and turned on again
    // Gives an unwanted download the chance to show itself before the counts are checked: first
    // the pool work ends, then several rounds of events run, since handling one event can post
    // another.
    app_.services.pool->waitForDone();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(hub_.requestCount("ggml-tiny.bin"), 0);
    EXPECT_TRUE(downloading.empty());
    EXPECT_FALSE(state.modelManager()->isSelectedModelDownloaded());
    EXPECT_TRUE(loads_->started().empty());

    // The user downloads it (the model tab, the setup window): it is loaded for the fall-back.
    std::shared_ptr<ModelManager> manager = state.modelManager();
    // The download blocks its thread, so it runs on the pool while this thread processes events.
    // The lambda's copy of the shared_ptr keeps the manager alive for it.
    QFuture<void> download = runOnPool(*app_.services.pool, [manager] { manager->download(std::string(kTiny)); });
    processEventsUntil([&] { return state.isLocalModelReady(); });
    EXPECT_EQ(hub_.requestCount("ggml-tiny.bin"), 1);
    EXPECT_EQ(loads_->started(), std::vector<std::string>{kTiny});
    // The model can be ready before the second notice is delivered, so the list is awaited and not
    // read at once.
    processEventsUntil([&] { return downloading.size() == 2; });
    EXPECT_EQ(downloading, (std::vector<bool>{true, false}));
    for (QThread* thread : threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    download.waitForFinished();
}

TEST_F(LocalModelTest, TheFirstLaunchTurnsTheFallbackOnWhenAModelIsOnDisk) {
    struct Case {
        std::optional<bool> stored;
        bool expected;
    };
    loads_->gate()->open();
    putModelOnDisk(models(), kTiny);
    app_.settings().set("whisperModelVariant", std::string(kTiny));
    // An absent key lets the model on disk decide, which gives true. A stored false is the user's
    // choice and stands although the same model is there.
    for (const Case& c : std::vector<Case>{{std::nullopt, true}, {false, false}}) {
        // SetUp() stored false, so the first case has to remove the key to look like a first
        // launch.
        if (c.stored)
            app_.settings().set("offlineFallbackEnabled", *c.stored);
        else
            app_.settings().remove("offlineFallbackEnabled");
        const std::size_t before = loads_->started().size();
        AppState& state = app_.start();
        EXPECT_EQ(state.offlineFallbackEnabled(), c.expected);
        EXPECT_EQ(app_.settings().get<bool>("offlineFallbackEnabled"), c.expected);
        // The mode is still "cloud" from SetUp(), so the load seen here comes from the fall-back
        // and not from local mode.
        if (c.expected) {
            processEventsUntil([&] { return state.isLocalModelReady(); });
            EXPECT_EQ(loads_->started().size() - before, 1u);
        } else {
            EXPECT_FALSE(state.localModelLoad());
            EXPECT_EQ(loads_->started().size(), before);
        }
        app_.stop();
    }
}

}  // namespace
}  // namespace velory::app
