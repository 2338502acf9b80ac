// How AppState turns settings into transcription chains, seen from the servers: three
// loopback services stand for the velory service, Groq and OpenAI, each recording who asked
// it, with which credential and model, and refusing with a status that falls over. The
// local leg is the real on-device provider on a random-weight model whose planned words
// show that it answered. Also: the lazy local provider of sessions, the Whisper request
// settings of sessions, and the connection warm-up.
#include "velory/app/AppState.h"

#include "tests/app/AppStateTesting.h"

#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/platform/simulated/SimulatedLanguageModelService.h"
#include "VeloryCore/storage/DictionaryEntry.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/Uuid.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"
#include "VeloryCore/transcription/ModelManager.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"
#include "VeloryCore/transcription/net/ConnectionWarmer.h"
#include "velory/tasks/PoolTask.h"
#include "tests/fixtures/LoopbackHttpServer.h"
#include "tests/fixtures/ModelHubServer.h"
#include "tests/fixtures/TinyWhisperModel.h"
#include "tests/fixtures/TranscriptionServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace velory::app {
namespace {

using test::TestApp;
using test::processEventsUntil;
using velory::test::TranscriptionReply;
using velory::test::TranscriptionServer;
namespace fs = std::filesystem;

// Serves both as the variant in the settings and as the name of the model's directory, so the two
// have to stay the same.
constexpr const char* kTiny = "openai_whisper-tiny";
// The three keys differ, so a credential sent to the wrong service shows up in the comparison.
constexpr const char* kServiceKey = "svc-test-service-key";
constexpr const char* kGroqKey = "gsk_test_groq_key";
constexpr const char* kOpenAIKey = "sk-test-openai-key";
constexpr const char* kCloudModel = "whisper-large-v3";

enum class Service { proxy, groq, openAI };

const char* name(Service service) {
    switch (service) {
    case Service::proxy: return "service";
    case Service::groq: return "Groq";
    case Service::openAI: return "OpenAI";
    }
    return "?";
}

// One request as it reached one of the three services.
struct Ask {
    Service service;
    std::optional<std::string> authorization;
    std::optional<std::string> serviceKey;
    // Compared for Groq and OpenAI only; the expected value for the service is left empty.
    std::string model;
};

// The three services for the whole test program: the endpoints are read once per process.
class Services final : public ::testing::Environment {
public:
    // The servers come first because their URLs are needed for the variables. GoogleTest runs this
    // before the first test, and so before a test's app can read an endpoint.
    void SetUp() override {
        proxy_ = std::make_unique<TranscriptionServer>("/v1/transcribe");
        groq_ = std::make_unique<TranscriptionServer>("/openai/v1/audio/transcriptions");
        openAI_ = std::make_unique<TranscriptionServer>("/v1/audio/transcriptions");
        ::setenv("VELORY_PROXY_BASE_URL", base(*proxy_, "/v1/transcribe").c_str(), 1);
        ::setenv("VELORY_GROQ_BASE_URL", base(*groq_, "/openai/v1/audio/transcriptions").c_str(), 1);
        ::setenv("VELORY_OPENAI_BASE_URL", base(*openAI_, "/v1/audio/transcriptions").c_str(), 1);
    }
    void TearDown() override {
        proxy_.reset();
        groq_.reset();
        openAI_.reset();
    }

    static TranscriptionServer& server(Service service) {
        switch (service) {
        case Service::proxy: return *proxy_;
        case Service::groq: return *groq_;
        case Service::openAI: return *openAI_;
        }
        return *proxy_;
    }

    // Every service refuses with `status` (a status that falls over), and each request is
    // logged in arrival order across the three.
    static void refuseAll(int status) {
        // The responders below take the same mutex for each request, so clearing the log cannot
        // collide with a request that is being recorded.
        std::lock_guard lock(mutex_);
        asks_.clear();
        for (Service service : {Service::proxy, Service::groq, Service::openAI}) {
            server(service).clear();
            // service and status are captured by value because the responder runs long after this
            // loop and this call have ended.
            server(service).setResponder([service, status](const velory::test::SeenTranscriptionRequest& seen) {
                std::lock_guard lock(mutex_);
                asks_.push_back(Ask{service, seen.authorization, seen.serviceKey, seen.model});
                return TranscriptionReply::failure(status);
            });
        }
    }
    // Returns a copy made under the lock, so the caller can walk through it while requests may
    // still arrive.
    static std::vector<Ask> asks() {
        std::lock_guard lock(mutex_);
        return asks_;
    }
    static std::vector<std::string> heads(Service service) { return server(service).headRequests(); }

private:
    // Cuts the path off the end by its length alone, for instance the 14 characters of
    // "/v1/transcribe". The path given must therefore be exactly the one the server was built
    // with, or the base comes out wrong without an error.
    static std::string base(const TranscriptionServer& server, std::string_view path) {
        const std::string url = server.url();
        return url.substr(0, url.size() - path.size());
    }

    // Static, because the tests reach the servers through static functions while GoogleTest holds
    // the only instance. They are null before SetUp and after TearDown.
    static inline std::unique_ptr<TranscriptionServer> proxy_, groq_, openAI_;
    static inline std::mutex mutex_;
    static inline std::vector<Ask> asks_;
};

// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// and deletes the object itself.
const auto* const kServices = ::testing::AddGlobalTestEnvironment(new Services);

// Built on first use and kept, as many cases write the same model to disk.
const std::string& tinyModelBytes() {
    static const std::string bytes = velory::test::TinyWhisperModel::bytes({});
    return bytes;
}

// May be called for a directory that already exists. The temporary stream closes at the end of its
// statement, so the file is complete when the function returns.
void putModelOnDisk(const fs::path& models) {
    fs::create_directories(models / kTiny);
    std::ofstream(models / kTiny / "ggml-tiny.bin", std::ios::binary) << tinyModelBytes();
}

// Silence is enough: the services refuse whatever they get, and the tiny model's words are planned
// rather than heard.
const std::vector<std::uint8_t>& wav() {
    static const std::vector<std::uint8_t> audio = AudioBufferConverter::wavData(std::vector<float>(16000, 0.0f));
    return audio;
}

// What the tiny model says: its planned words, so a text that holds them came from the
// local leg.
std::string plannedFirstWord() {
    std::string word = velory::test::TinyWhisperModel::tokenText(velory::test::TinyWhisperModel::wordToken(0));
    while (!word.empty() && word.front() == ' ') word.erase(word.begin());
    // Without its leading spaces the word is also found at the very start of a transcript that has
    // none there.
    return word;
}

// The keys stored and the settings of one case.
struct Settings {
    // The cases fill this struct by position: mode, service key, Groq key, OpenAI key, fall-back,
    // model ready. Reordering the fields would silently change what the rows mean, since five of
    // them are bool.
    TranscriptionMode mode = TranscriptionMode::proxy;
    bool serviceKey = false;
    bool groqKey = false;
    bool openAIKey = false;
    bool fallback = false;
    bool modelReady = false;  // the local model on disk and loaded
};

// Starts the app with `settings` and waits for the model's preload when it is to be ready.
AppState& startWith(TestApp& app, const Settings& settings) {
    // The settings and the model file are in place before start(), so the start-up preload sees
    // them. The keys go through the state's setters and so have to wait until it exists.
    app.settings().set("transcriptionMode", std::string(settings.mode.rawValue()));
    app.settings().set("offlineFallbackEnabled", settings.fallback);
    app.settings().set("whisperModelVariant", std::string(kTiny));
    app.settings().set("whisperModel", std::string(kCloudModel));
    if (settings.modelReady) putModelOnDisk(*app.services.modelsDirectory);
    AppState& state = app.start();
    if (settings.serviceKey) state.setServiceKey(kServiceKey);
    if (settings.groqKey) state.setApiKey(kGroqKey);
    if (settings.openAIKey) state.setOpenaiApiKey(kOpenAIKey);
    // Readiness arrives through the event loop, so a plain block would not do. The cases ask for a
    // ready model only in local mode or with the fall-back on, where a preload is due.
    if (settings.modelReady) processEventsUntil([&] { return state.isLocalModelReady(); });
    return state;
}

// The order matters: first the pool's tasks finish, then one pass of the loop delivers what they
// posted to this thread. Tests call it last, so that no work is left over when the app is
// destroyed.
void settle(TestApp& app) {
    app.services.pool->waitForDone();
    QCoreApplication::processEvents();
}

// The provider the dictation road builds for a network mode.
std::shared_ptr<TranscriptionProvider> dictationProvider(AppState& state) {
    // The proxy road gets no Groq or OpenAI provider here, unlike a session in proxy mode. With a
    // service key and a Groq key a dictation asks the service alone, while a session asks the
    // service and then Groq.
    if (state.selectedMode() == TranscriptionMode::proxy)
        return state.wrapWithOfflineFallback(state.makeProxyTranscriptionProvider());
    return state.wrapWithOfflineFallback(state.makeCloudTranscriptionProvider(state.apiKey(), state.openaiApiKey()));
}

std::string bearer(const char* key) { return std::string("Bearer ") + key; }

// The service gets its key in a field of its own and no Authorization value. The empty model is a
// placeholder, which the comparison skips.
Ask proxyAsk() { return {Service::proxy, std::nullopt, kServiceKey, ""}; }
Ask groqAsk() { return {Service::groq, bearer(kGroqKey), std::nullopt, kCloudModel}; }
// The model is whisper-1 even though the settings name another cloud model, which is the one Groq
// gets.
Ask openAIAsk() { return {Service::openAI, bearer(kOpenAIKey), std::nullopt, "whisper-1"}; }

TEST(ProviderAssembly, ChainsAskTheServicesInOrderWithTheirOwnCredentialsThenTheLocalModel) {
    enum class Road { dictation, session };
    struct Case {
        const char* label;
        Road road;
        Settings settings;
        // The exact sequence expected, so an extra, missing or misplaced request fails the case.
        std::vector<Ask> asks;
        bool localAnswers;
    };
    // Read the first row like this: the service answers 429, Groq answers 429, no OpenAI key is
    // stored, so the chain ends at the loaded local model and its text comes back. Where no local
    // leg answers, the last 429 has to reach the caller.
    const std::vector<Case> cases{
        {"proxy session, Groq key, fall-back, model ready", Road::session,
         {TranscriptionMode::proxy, true, true, false, true, true}, {proxyAsk(), groqAsk()}, true},
        {"proxy session, Groq and OpenAI keys, fall-back, model ready", Road::session,
         {TranscriptionMode::proxy, true, true, true, true, true}, {proxyAsk(), groqAsk(), openAIAsk()}, true},
        {"proxy dictation, Groq key, fall-back, model ready", Road::dictation,
         {TranscriptionMode::proxy, true, true, false, true, true}, {proxyAsk()}, true},
        {"proxy dictation, every key, no fall-back", Road::dictation,
         {TranscriptionMode::proxy, true, true, true, false, false}, {proxyAsk()}, false},
        {"proxy session, service key only", Road::session,
         {TranscriptionMode::proxy, true, false, false, false, false}, {proxyAsk()}, false},
        {"proxy session, Groq key, no fall-back", Road::session,
         {TranscriptionMode::proxy, true, true, false, false, false}, {proxyAsk(), groqAsk()}, false},
        {"cloud session, Groq key only", Road::session,
         {TranscriptionMode::cloud, false, true, false, false, false}, {groqAsk()}, false},
        {"cloud dictation, Groq key only", Road::dictation,
         {TranscriptionMode::cloud, false, true, false, false, false}, {groqAsk()}, false},
        {"cloud dictation, service and Groq keys", Road::dictation,
         {TranscriptionMode::cloud, true, true, false, false, false}, {groqAsk()}, false},
        {"cloud dictation, Groq and OpenAI keys", Road::dictation,
         {TranscriptionMode::cloud, false, true, true, false, false}, {groqAsk(), openAIAsk()}, false},
        {"cloud dictation, Groq key, fall-back, model ready", Road::dictation,
         {TranscriptionMode::cloud, false, true, false, true, true}, {groqAsk()}, true},
        {"cloud session, Groq and OpenAI keys, fall-back, model ready", Road::session,
         {TranscriptionMode::cloud, false, true, true, true, true}, {groqAsk(), openAIAsk()}, true},
        {"local session, every key, model ready", Road::session,
         {TranscriptionMode::local, true, true, true, false, true}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestApp app;
        AppState& state = startWith(app, c.settings);
        // Comes after the start, so the log holds only requests made from here on.
        Services::refuseAll(429);
        std::shared_ptr<TranscriptionProvider> provider =
            c.road == Road::dictation ? dictationProvider(state) : state.makeSessionTranscriptionProvider();
        ASSERT_TRUE(provider);

        std::optional<std::string> text;
        std::optional<int> status;
        try {
            // This blocks the thread that runs Qt's events. It can, because startWith has already
            // waited for the model wherever a row needs one. Cases that need a load during the
            // call use Chunk instead.
            text = provider->transcribe(wav(), state.sessionWhisperConfiguration(), {});
        } catch (const GroqAPIError& error) {
            status = error.statusCode();
        }
        const std::vector<Ask> asks = Services::asks();
        // Has to stop the case on a mismatch, since the loop uses one index for both lists.
        ASSERT_EQ(asks.size(), c.asks.size());
        for (std::size_t i = 0; i < asks.size(); ++i) {
            SCOPED_TRACE(i);
            // Compares pointers, not characters. That works because name() returns the same
            // literal each time for a given service.
            EXPECT_EQ(name(asks[i].service), name(c.asks[i].service));
            EXPECT_EQ(asks[i].authorization, c.asks[i].authorization);
            EXPECT_EQ(asks[i].serviceKey, c.asks[i].serviceKey);
            if (asks[i].service != Service::proxy) {
                EXPECT_EQ(asks[i].model, c.asks[i].model);
            }
        }
        if (c.localAnswers) {
            ASSERT_TRUE(text) << "status " << status.value_or(0);
            // No service sends a successful reply here, so the planned word proves that the local
            // model produced the text.
            EXPECT_NE(text->find(plannedFirstWord()), std::string::npos) << *text;
        } else {
            EXPECT_FALSE(text);
            EXPECT_EQ(status, 429);
        }
        settle(app);
    }
}

// The model's loads, counted, with a gate that holds them until the test opens it.
struct CountedLoads {
    // Atomic because the loader counts on another thread while the test reads.
    std::atomic<int> count{0};
    std::shared_ptr<velory::test::Gate> gate = std::make_shared<velory::test::Gate>();

    // The caller passes the pointer that owns this object. The returned loader keeps it, so the
    // counter and the gate outlive the test body if a load is still running.
    AppServices::LocalModelLoader loader(std::shared_ptr<CountedLoads> self) {
        return [self](const std::optional<fs::path>& path, const std::string& variant) {
            // Counted before the wait, so a load held at the gate already shows in the count.
            ++self->count;
            // A gate that stays shut makes the load fail with a clear message instead of handing
            // out a model.
            if (!self->gate->wait()) throw std::runtime_error("the test never opened the gate");
            return AppServices::defaultLocalModelLoader(path, variant);
        };
    }
};

TEST(ProviderAssembly, TheFirstDictationWithoutAReadyModelGoesWithoutItAndStartsTheLoad) {
    TestApp app;
    auto loads = std::make_shared<CountedLoads>();
    // Only the number of loads matters in this test, so nothing is held back.
    loads->gate->open();
    app.services.loadLocalModel = loads->loader(loads);
    // The start-up preload finds no model, and downloads none behind the user's back.
    velory::test::ModelHubServer hub;
    // Points downloads at a local hub that counts requests. It must be set before the start, when
    // the preload could already ask for the file.
    app.services.modelDownloader = ModelDownloader(hub.baseUrl(), {{"tiny", "ggml-tiny.bin", std::nullopt}});
    AppState& state = startWith(app, {TranscriptionMode::cloud, false, true, false, true, false});
    settle(app);
    // The fall-back is on, so a preload was due; with the pool drained, zero means that it gave up
    // without calling the loader.
    ASSERT_EQ(loads->count, 0);
    EXPECT_EQ(hub.requestCount("ggml-tiny.bin"), 0);

    putModelOnDisk(*app.services.modelsDirectory);
    // The file appeared after start-up, so the manager has to look at the disk again before it can
    // count the model as downloaded.
    state.modelManager()->refreshDownloadStatus();
    Services::refuseAll(429);
    std::shared_ptr<TranscriptionProvider> first = dictationProvider(state);
    EXPECT_THROW(first->transcribe(wav(), state.sessionWhisperConfiguration(), {}), GroqAPIError)
        << "the first dictation has no local leg";
    // Nothing else asks for the model between the dictation and this wait, so reaching readiness
    // shows that the dictation set the load going.
    processEventsUntil([&] { return state.isLocalModelReady(); });
    EXPECT_EQ(loads->count, 1) << "the first dictation started the load";

    // A new provider is built because the first one was put together without the local leg.
    std::shared_ptr<TranscriptionProvider> next = dictationProvider(state);
    const std::string text = next->transcribe(wav(), state.sessionWhisperConfiguration(), {});
    EXPECT_NE(text.find(plannedFirstWord()), std::string::npos);
    // One request for each dictation: the ready model does not push Groq out of first place.
    EXPECT_EQ(Services::asks().size(), 2u) << "both asked Groq first";
    EXPECT_EQ(loads->count, 1);
    settle(app);
}

// One chunk transcribed on a thread of its own, as a session's chunk worker does.
class Chunk {
public:
    // The thread captures this, so the object must stay where it is; its atomic member already
    // rules out copying and moving. Provider, configuration and stop token are held by value and
    // need not outlive the call.
    Chunk(std::shared_ptr<TranscriptionProvider> provider, WhisperConfiguration configuration,
          std::stop_token stop = {})
        : thread_([this, provider, configuration, stop] {
              try {
                  // Whatever is thrown is kept for the accessors, as an exception that left the
                  // thread function would end the program.
                  text_ = provider->transcribe(wav(), configuration, stop);
              } catch (...) {
                  error_ = std::current_exception();
              }
              done_ = true;
          }) {}
    // Runs the GUI thread's events until the chunk is done.
    void finish() {
        // Joining straight away could deadlock: the chunk may be waiting for a load whose
        // completion is delivered by this thread's events. Call this before text(), localError()
        // or cancelled(), which read the results without a lock.
        processEventsUntil([&] { return done_.load(); });
        if (thread_.joinable()) thread_.join();
    }
    const std::optional<std::string>& text() const { return text_; }
    // Rethrows the stored exception to find its type. An empty result means either no error or an
    // error of another type, so it does not prove success.
    std::optional<LocalWhisperError::Kind> localError() const {
        try {
            if (error_) std::rethrow_exception(error_);
        } catch (const LocalWhisperError& error) {
            return error.kind();
        } catch (...) {
        }
        return std::nullopt;
    }
    bool cancelled() const {
        try {
            if (error_) std::rethrow_exception(error_);
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    }

private:
    std::optional<std::string> text_;
    std::exception_ptr error_;
    // Set after text_ or error_ has been written, so a reader that sees true also sees the result.
    std::atomic<bool> done_{false};
    // Must stay the last member. It is then started after the fields it writes are initialized,
    // and destroyed first, when the jthread joins before those fields go.
    std::jthread thread_;
};

TEST(ProviderAssembly, ALocalSessionWaitsForTheLoadAtItsFirstChunkAndLoadsOnce) {
    TestApp app;
    auto loads = std::make_shared<CountedLoads>();
    app.services.loadLocalModel = loads->loader(loads);
    putModelOnDisk(*app.services.modelsDirectory);
    // Local mode with the model on disk: the start-up preload begins and waits at the gate.
    AppState& state = startWith(app, {TranscriptionMode::local, false, false, false, false, false});
    // Returns once the load has reached the gate, so the preload is known to be under way and not
    // merely scheduled.
    loads->gate->waitForArrivals(1);
    ASSERT_FALSE(state.isLocalModelReady());

    std::shared_ptr<TranscriptionProvider> provider = state.makeSessionTranscriptionProvider();
    ASSERT_TRUE(provider);
    // A session gets a provider of its own that can wait for the load, not the state's local
    // provider itself.
    ASSERT_NE(provider, std::shared_ptr<TranscriptionProvider>(state.localWhisperProvider()));
    const WhisperConfiguration configuration = state.sessionWhisperConfiguration("");

    std::stop_source stopped;
    // Requested before the chunk starts and with the gate still shut, so the chunk cannot end by
    // getting a model; only the stop can end it.
    stopped.request_stop();
    Chunk abandoned(provider, configuration, stopped.get_token());
    abandoned.finish();
    EXPECT_TRUE(abandoned.cancelled()) << "a stop request ends the wait";

    // No model exists before the gate opens: the chunk can only have its text by waiting
    // for the load the start-up began, without failing or starting another.
    Chunk first(provider, configuration);
    loads->gate->open();
    first.finish();
    // Stops here on failure because the next line dereferences the text. The downloadFailed
    // default only fills the message when the error was of another type.
    ASSERT_TRUE(first.text()) << "error kind " << static_cast<int>(first.localError().value_or(LocalWhisperError::Kind::downloadFailed));
    EXPECT_NE(first.text()->find(plannedFirstWord()), std::string::npos);

    Chunk later(provider, configuration);
    later.finish();
    ASSERT_TRUE(later.text());
    // The single load covers the start-up preload and all three chunks.
    EXPECT_EQ(loads->count, 1);
    EXPECT_TRUE(state.isLocalModelReady());
    settle(app);
}

TEST(ProviderAssembly, ALocalSessionWithoutADownloadedModelFailsEveryChunk) {
    TestApp app;
    auto loads = std::make_shared<CountedLoads>();
    loads->gate->open();
    app.services.loadLocalModel = loads->loader(loads);
    AppState& state = startWith(app, {TranscriptionMode::local, false, false, false, false, false});
    std::shared_ptr<TranscriptionProvider> provider = state.makeSessionTranscriptionProvider();
    ASSERT_TRUE(provider);
    // The second round shows that the failure repeats, and that the first chunk did not leave the
    // provider waiting for a load.
    for (int chunk = 0; chunk < 2; ++chunk) {
        Chunk c(provider, state.sessionWhisperConfiguration());
        c.finish();
        EXPECT_EQ(c.localError(), LocalWhisperError::Kind::modelNotLoaded) << "chunk " << chunk;
    }
    // Without a file on disk the loader is not even called, so the error does not come from a
    // failed load.
    EXPECT_EQ(loads->count, 0);

    // Once the state is gone, a chunk hears the same instead of waiting.
    app.stop();
    // The provider is still held here although its state has gone, so it must cope without it. The
    // configuration is a default one, since there is no state left to ask.
    Chunk orphan(provider, WhisperConfiguration{});
    orphan.finish();
    EXPECT_EQ(orphan.localError(), LocalWhisperError::Kind::modelNotLoaded);
    settle(app);
}

TEST(ProviderAssembly, SessionConfigurationAndPromptFollowTheLanguageAndTheDictionary) {
    TestApp app;
    AppState& state = startWith(app, {TranscriptionMode::cloud, false, true, false, false, false});
    state.setSelectedLanguage("ja");
    state.setSelectedPreset(WhisperPromptPreset::custom);
    state.setCustomPrompt("Base.");
    // The third entry is switched off, and no expected prompt below contains it.
    state.setUserDictionary({test::dictionaryEntry("kubernetes", "Kubernetes"), test::dictionaryEntry("grpc", "gRPC"),
                             test::dictionaryEntry("off", "Off", false)});

    struct Case {
        bool dictionary;
        // No argument and an empty string are different cases: the first takes the selected
        // language, ja, while the second is passed on as an empty language.
        std::optional<std::string> language;  // none: no argument
        std::string expectedLanguage;
        std::string expectedPrompt;
    };
    // The same two entries are joined in two ways. For ja they follow the base prompt without a
    // space and with Japanese punctuation; for en or an empty language they are separated by a
    // comma and a space and end in a full stop. With the dictionary off only the base prompt
    // remains.
    const std::vector<Case> cases{
        {true, std::nullopt, "ja", "Base.Kubernetes\xE3\x80\x81gRPC\xE3\x80\x82"},
        {true, std::string(""), "", "Base. Kubernetes, gRPC."},
        {true, std::string("en"), "en", "Base. Kubernetes, gRPC."},
        {false, std::string("en"), "en", "Base."},
        {false, std::nullopt, "ja", "Base."},
    };
    for (const Case& c : cases) {
        // One state serves all the rows, so each sets the flag itself and does not depend on the
        // row before.
        state.setDictionaryEnabled(c.dictionary);
        const WhisperConfiguration configuration =
            c.language ? state.sessionWhisperConfiguration(*c.language) : state.sessionWhisperConfiguration();
        const std::string label = "dictionary " + std::to_string(c.dictionary) + " language " +
                                  (c.language ? "'" + *c.language + "'" : "none");
        EXPECT_EQ(configuration,
                  (WhisperConfiguration{kGroqKey, kCloudModel, c.expectedLanguage, c.expectedPrompt, "json"}))
            << label;
        // The prompt built directly has to equal the one inside the configuration, so the two ways
        // to it cannot drift apart.
        EXPECT_EQ(state.buildWhisperPrompt(c.expectedLanguage), c.expectedPrompt) << label;
    }
    settle(app);
}

TEST(ProviderAssembly, WarmingOpensTheConnectionOfTheModeAndLoadsTheOnDeviceModelForItsCorrection) {
    enum class Engine { off, cloud, onDevice };
    struct Case {
        TranscriptionMode mode;
        bool serviceKey;
        bool groqKey;
        Engine correction;
        // Empty means that no service may see a connection at all.
        std::optional<Service> warmed;
        bool modelPrewarmed;
    };
    // Transcription decides first: proxy mode needs the service key and cloud mode the Groq key,
    // and a key for the other service does not help. Local mode opens nothing for transcription,
    // but cloud correction there still goes to Groq, so a Groq key warms that connection.
    // On-device correction prewarms the language model in each mode.
    const std::vector<Case> cases{
        {TranscriptionMode::proxy, true, true, Engine::off, Service::proxy, false},
        {TranscriptionMode::proxy, false, true, Engine::off, std::nullopt, false},
        {TranscriptionMode::proxy, true, false, Engine::onDevice, Service::proxy, true},
        {TranscriptionMode::cloud, true, true, Engine::off, Service::groq, false},
        {TranscriptionMode::cloud, true, false, Engine::cloud, std::nullopt, false},
        {TranscriptionMode::cloud, false, true, Engine::onDevice, Service::groq, true},
        {TranscriptionMode::local, false, true, Engine::off, std::nullopt, false},
        {TranscriptionMode::local, false, true, Engine::cloud, Service::groq, false},
        {TranscriptionMode::local, false, false, Engine::cloud, std::nullopt, false},
        {TranscriptionMode::local, false, true, Engine::onDevice, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode.rawValue()) + " service " + std::to_string(c.serviceKey) + " groq " +
                     std::to_string(c.groqKey) + " correction " + std::to_string(static_cast<int>(c.correction)));
        TestApp app;
        AppState& state = startWith(app, {c.mode, c.serviceKey, c.groqKey, false, false, false});
        // Off leaves the engine set to cloud, so those rows also show that a disabled correction
        // warms nothing by itself.
        state.setCorrectionEnabled(c.correction != Engine::off);
        state.setCorrectionEngine(c.correction == Engine::onDevice ? CorrectionEngine::onDevice
                                                                   : CorrectionEngine::cloud);
        // Comes before the warm-up, because it clears what the servers have recorded and would
        // otherwise erase the requests under test.
        Services::refuseAll(429);
        state.prewarmConnections();
        // The warm-up goes on after prewarmConnections returns. Both waits are needed before the
        // counts are read, or a late request would be missed.
        state.connectionWarmer().waitUntilIdle();
        settle(app);

        for (Service service : {Service::proxy, Service::groq, Service::openAI}) {
            const std::vector<std::string> heads = Services::heads(service);
            // An empty optional equals no service, so a row without a warmed service takes the
            // else branch three times.
            if (c.warmed == service) {
                // Exactly one HEAD request is expected, at /health for the service and at the root
                // for Groq, so warming twice would fail too.
                EXPECT_EQ(heads, std::vector<std::string>{service == Service::proxy ? "/health" : "/"})
                    << name(service);
            } else {
                EXPECT_TRUE(heads.empty()) << name(service);
            }
        }
        EXPECT_TRUE(Services::asks().empty()) << "a warm-up sends no transcription";
        // Checks both directions: one prewarm with on-device correction, and none in the other
        // rows.
        EXPECT_EQ(app.languageModel().prewarmCount(), c.modelPrewarmed ? 1 : 0);
    }
}

}  // namespace
}  // namespace velory::app
