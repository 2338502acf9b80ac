// AppState's correction decisions with the real pieces: CLD2 tells the languages, two
// loopback chat servers stand for Groq and the velory service, and the simulated on-device
// model answers where the on-device engine is chosen. The user dictionary spells "velori"
// as "velory" throughout.
#include "velory/app/AppState.h"

#include "tests/fixtures/EventWaiting.h"
#include "tests/app/AppStateTesting.h"

#include "VeloryCore/correction/CorrectionReply.h"
#include "VeloryCore/platform/simulated/SimulatedLanguageModelService.h"
#include "VeloryCore/storage/DictionaryEntry.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/Uuid.h"
#include "tests/fixtures/ChatCompletionServer.h"
#include "tests/fixtures/LoopbackHttpServer.h"
#include "tests/fixtures/MarkedDocuments.h"

#include <QCoroTask>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace velory::app {
namespace {

using test::TestApp;
using test::processEventsUntil;
using velory::test::ChatCompletionServer;
using velory::test::ChatReply;
using velory::test::SeenChatRequest;
using namespace std::chrono_literals;

// Sent as the bearer token to the Groq server, while the service server must never see it. The two
// keys differ so that a swapped header shows up in the first test.
constexpr const char* kGroqKey = "gsk_test_groq_key";
constexpr const char* kServiceKey = "svc-test-service-key";
// Time limit handed to correctText. It runs on the app's clock: the timeout test advances that
// clock by exactly this much instead of sleeping.
constexpr auto kTimeout = 8s;

const std::string kJapanese = "今日は会議の議事録をまとめて、明日の午前中にチームへ共有する予定です。";
// Differs from kJapanese by a single character, the て dropped before the comma. That is enough to
// tell an accepted correction from a fallback to the input.
const std::string kJapaneseCorrected = "今日は会議の議事録をまとめ、明日の午前中にチームへ共有する予定です。";
const std::string kEnglish = "We will share the meeting notes with the team tomorrow morning after the review.";

// Groq's and the service's chat endpoints for the whole program (read once per process).
class ChatServers final : public ::testing::Environment {
public:
    // Google Test runs this before the first test, so both variables are in place before a TestApp
    // exists. The third argument of setenv makes it replace a value already present in the
    // caller's environment.
    void SetUp() override {
        groq_ = std::make_unique<ChatCompletionServer>("/openai/v1/chat/completions");
        proxy_ = std::make_unique<ChatCompletionServer>("/v1/chat");
        ::setenv("VELORY_GROQ_BASE_URL", base(*groq_, "/openai/v1/chat/completions").c_str(), 1);
        ::setenv("VELORY_PROXY_BASE_URL", base(*proxy_, "/v1/chat").c_str(), 1);
    }
    // Runs after the last test. From here on, as before SetUp, groq() and proxy() would
    // dereference a null pointer, so only test bodies may call them.
    void TearDown() override {
        groq_.reset();
        proxy_.reset();
    }
    static ChatCompletionServer& groq() { return *groq_; }
    static ChatCompletionServer& proxy() { return *proxy_; }

private:
    // Cuts the endpoint path off the end of the server's URL, leaving scheme, host and port. Only
    // the length of path is used, eight characters for "/v1/chat", so the caller must pass the
    // same path the server was built with.
    static std::string base(const ChatCompletionServer& server, std::string_view path) {
        const std::string url = server.url();
        return url.substr(0, url.size() - path.size());
    }
    // One pair serves every test in the program, so request counts and installed responders carry
    // over from one test to the next. Tests therefore note the count first and compare
    // differences, and install their own responder.
    static inline std::unique_ptr<ChatCompletionServer> groq_, proxy_;
};

// Google Test takes ownership of the environment and deletes it, hence the bare new. Initialising
// a namespace-scope constant registers it before main starts the tests.
const auto* const kChatServers = ::testing::AddGlobalTestEnvironment(new ChatServers);

// The transcript inside a chat request's user prompt.
std::string transcriptOf(const SeenChatRequest& request) {
    std::string prompt = request.userPrompt();
    const std::string_view preamble = CorrectionReply::userPromptPreamble;
    // A prompt without the preamble is returned whole, so a caller searching the transcript still
    // sees everything that was sent.
    if (prompt.starts_with(preamble)) prompt.erase(0, preamble.size());
    return prompt;
}

// Answers a request with `answer` of each of its segments, as a marked document when the
// request was one.
ChatReply answerSegments(const SeenChatRequest& request, const std::function<std::string(const std::string&)>& answer) {
    std::vector<std::string> segments = velory::test::segmentsOf(transcriptOf(request));
    // The reply has to mirror the request's form: a marked document is rebuilt from all answers in
    // their original order, a plain request gets its one segment's answer. The plain path reads
    // segments.front(), so segmentsOf must yield at least one segment.
    const bool marked = velory::test::isMarkedDocument(transcriptOf(request));
    for (std::string& segment : segments) segment = answer(segment);
    return {200, velory::test::chatAnswer(marked ? velory::test::markedReply(segments) : segments.front())};
}

// Numbers a server's requests in arrival order, from zero.
class Requests {
public:
    int next() {
        // Counting and incrementing under one lock gives two requests arriving together different
        // numbers. The first caller gets 0, so a test that wants to single out the second request
        // compares with 1.
        std::lock_guard lock(mutex_);
        return count_++;
    }

private:
    std::mutex mutex_;
    int count_ = 0;
};

// The settings of one case; every case has the dictionary on.
struct Settings {
    // Cases fill this struct by position: {false} only turns correction off, {} keeps the cloud
    // engine in cleanup mode. Reordering the members would silently change what the cases mean.
    bool correction = true;
    CorrectionEngine engine = CorrectionEngine::cloud;
    CorrectionMode mode = CorrectionMode::cleanup;
    TranscriptionMode transcription = TranscriptionMode::cloud;
    std::string selectedLanguage{};  // "" = automatic
    std::vector<std::string> onDeviceLocales{};
};

// Brings an app to the state a case describes. The model's locales are set before start(), the
// user-facing settings afterwards through AppState's own setters, with both keys present so that a
// missing key never decides a case.
AppState& startWith(TestApp& app, const Settings& settings) {
    app.languageModel().setSupportedLocales(settings.onDeviceLocales);
    AppState& state = app.start();
    state.setApiKey(kGroqKey);
    state.setServiceKey(kServiceKey);
    state.setSelectedMode(settings.transcription);
    state.setCorrectionEnabled(settings.correction);
    state.setCorrectionEngine(settings.engine);
    state.setCorrectionMode(settings.mode);
    state.setSelectedLanguage(settings.selectedLanguage);
    state.setDictionaryEnabled(true);
    state.setUserDictionary({test::dictionaryEntry("velori", "velory")});
    return state;
}

// Lets background work end before the app is destroyed. The pool is waited for first, because its
// last jobs may still post events to this thread; processing events before that would miss them.
void settle(TestApp& app) {
    app.services.pool->waitForDone();
    QCoreApplication::processEvents();
}

std::string correct(AppState& state, const std::string& text, const std::optional<std::string>& language) {
    return velory::test::waitForTask(state.correctText(text, kTimeout, language));
}

// Each case gets a new app, but the chat servers are shared. Chat requests are therefore compared
// as differences, whereas the simulated model belongs to the app and its exchanges are compared as
// an absolute number.
TEST(CorrectionOrchestration, CorrectTextDecidesByTheSettingsAndTheLanguages) {
    struct Case {
        const char* label;
        Settings settings;
        std::string text;
        std::optional<std::string> language;
        // Null where no request to Groq is expected. The loop then installs the answer
        // "unexpected", so a stray call shows in the text as well as in the count.
        std::function<ChatReply(const SeenChatRequest&)> server;      // Groq's answer
        std::function<std::string(const std::string&)> onDeviceModel;  // the model's answer
        // Where the model's answer is not used, this is the base text, meaning the input after the
        // dictionary. "velori" thus comes out as "velory" even when the server refuses the key.
        std::string expected;
        int chatRequests;
        int modelExchanges;
        // Without a value, neither the system prompt nor the Authorization header of the Groq
        // request is examined.
        std::optional<std::string> askedFor;  // the output language the instructions name
    };
    // Builds a responder that ignores the request and gives one fixed text. The text is captured
    // by value because the responder outlives the call that makes it.
    auto says = [](std::string text) {
        return [text](const SeenChatRequest&) { return ChatReply{200, velory::test::chatAnswer(text)}; };
    };
    // Several cases are pairs differing in one setting. The same English answer to Japanese text
    // is thrown away under automatic language, giving kJapanese back, but accepted when the
    // language is fixed to "ja" or the mode is custom. In the dictionary case the reply's "Velori"
    // becomes "velory", which only the pass after the model can do. The on-device pair differs in
    // the supported locale: with "en" alone, Japanese text causes no exchange at all.
    const std::vector<Case> cases{
        {"correction off applies the dictionary", {false}, "I dictate with velori every day.", std::nullopt, nullptr,
         nullptr, "I dictate with velory every day.", 0, 0, std::nullopt},
        {"the dictionary before and after the model", {}, "I dictate with velori every day.", std::nullopt,
         says("I dictate with Velori every single day."), nullptr, "I dictate with velory every single day.", 1, 0,
         "English"},
        {"Japanese answered in English under automatic language", {}, kJapanese, std::nullopt, says(kEnglish),
         nullptr, kJapanese, 1, 0, "Japanese"},
        {"Japanese answered in Japanese", {}, kJapanese, std::nullopt, says(kJapaneseCorrected), nullptr,
         kJapaneseCorrected, 1, 0, "Japanese"},
        {"translate from English asks for Japanese and accepts it",
         {true, CorrectionEngine::cloud, CorrectionMode::translate}, kEnglish, std::nullopt, says(kJapanese), nullptr,
         kJapanese, 1, 0, "Japanese"},
        {"a fixed language skips the guard", {}, kJapanese, std::string("ja"), says(kEnglish), nullptr, kEnglish, 1, 0,
         "Japanese"},
        {"custom mode skips the guard", {true, CorrectionEngine::cloud, CorrectionMode::custom}, kJapanese,
         std::nullopt, says(kEnglish), nullptr, kEnglish, 1, 0, std::nullopt},
        {"a provider error gives the base text", {}, "I dictate with velori every day.", std::nullopt,
         [](const SeenChatRequest&) { return ChatReply{401, R"({"error":"invalid key"})"}; }, nullptr,
         "I dictate with velory every day.", 1, 0, "English"},
        {"an empty reply gives the base text", {}, kEnglish, std::nullopt, says(""), nullptr, kEnglish, 1, 0,
         "English"},
        {"proxy mode corrects through the service",
         {true, CorrectionEngine::cloud, CorrectionMode::cleanup, TranscriptionMode::proxy}, kEnglish, std::nullopt,
         nullptr, nullptr, "PROXY", 0, 0, std::nullopt},
        {"on-device, unsupported locale: no call",
         {true, CorrectionEngine::onDevice, CorrectionMode::cleanup, TranscriptionMode::local, "", {"en"}}, kJapanese,
         std::nullopt, nullptr, [](const std::string&) { return std::string("不要"); }, kJapanese, 0, 0,
         std::nullopt},
        {"on-device, supported locale",
         {true, CorrectionEngine::onDevice, CorrectionMode::cleanup, TranscriptionMode::local, "", {"ja"}}, kJapanese,
         std::nullopt, nullptr, [](const std::string&) { return kJapaneseCorrected; }, kJapaneseCorrected, 0, 1,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestApp app;
        AppState& state = startWith(app, c.settings);
        const int before = ChatServers::groq().requestCount();
        const int proxyBefore = ChatServers::proxy().requestCount();
        ChatServers::groq().setResponder(c.server ? c.server : says("unexpected"));
        // Installed for every case, so a correction wrongly sent to the service would return
        // "PROXY" and fail the text comparison too.
        ChatServers::proxy().setResponder(says("PROXY"));
        if (c.onDeviceModel)
            app.languageModel().setResponder(
                [answer = c.onDeviceModel](const SimulatedLanguageModelService::Exchange& exchange) {
                    return answer(exchange.prompt);
                });
        // Added after startWith, so lines logged while the app starts and takes its settings do
        // not count in the check for warnings.
        auto sink = std::make_shared<log::CaptureLogSink>();
        log::addSink(sink);

        EXPECT_EQ(correct(state, c.text, c.language), c.expected);

        log::removeSink(sink);
        // The server keeps its whole history, including requests from earlier cases. Subtracting
        // the count taken before the call leaves this case's own.
        const std::vector<SeenChatRequest> requests = ChatServers::groq().requests();
        EXPECT_EQ(static_cast<int>(requests.size()) - before, c.chatRequests);
        EXPECT_EQ(app.languageModel().exchanges().size(), static_cast<std::size_t>(c.modelExchanges));
        // The second condition protects requests.back(): without a new request it would read an
        // earlier case's request, or an empty vector.
        if (c.askedFor && static_cast<int>(requests.size()) > before) {
            const SeenChatRequest& request = requests.back();
            EXPECT_NE(request.systemPrompt().find("written entirely in " + *c.askedFor), std::string::npos)
                << request.systemPrompt();
            EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kGroqKey);
        }
        // The service is expected to be called only with all three together: proxy transcription,
        // correction on and the cloud engine. In every other case its count must stay unchanged.
        if (c.settings.transcription == TranscriptionMode::proxy && c.settings.correction &&
            c.settings.engine == CorrectionEngine::cloud) {
            // An assertion rather than an expectation, since the next line reads the last request
            // and needs one to exist.
            ASSERT_EQ(ChatServers::proxy().requestCount() - proxyBefore, 1);
            const SeenChatRequest request = ChatServers::proxy().requests().back();
            EXPECT_EQ(request.header("X-Velory-Service-Key"), kServiceKey);
            EXPECT_FALSE(request.header("Authorization")) << "the Groq key stays with Groq";
        } else {
            EXPECT_EQ(ChatServers::proxy().requestCount(), proxyBefore);
        }
        // Falling back is ordinary behaviour: the refused key and the empty reply, too, must pass
        // without an AppState line at warning level or above.
        for (const auto& line : sink->entries())
            EXPECT_FALSE(line.category == "AppState" && line.level >= spdlog::level::warn) << line.message;
        settle(app);
    }
}

TEST(CorrectionOrchestration, AnAnswerAfterTheTimeoutIsNotWaitedFor) {
    TestApp app;
    AppState& state = startWith(app, {});
    auto gate = std::make_shared<velory::test::Gate>();
    // The responder holds its answer until the gate opens. It shares ownership of the gate because
    // it stays installed on the shared server after this test's locals are gone.
    ChatServers::groq().setResponder([gate](const SeenChatRequest&) {
        gate->wait();
        return ChatReply{200, velory::test::chatAnswer("Too late.")};
    });
    const int before = ChatServers::groq().requestCount();
    auto sink = std::make_shared<log::CaptureLogSink>();
    log::addSink(sink);

    std::optional<std::string> out;
    // State and result come in as parameters, not captures. The lambda object is destroyed at the
    // end of this statement while the coroutine is still suspended, and captures would go with it;
    // parameters are kept in the coroutine's own frame.
    auto task = [](AppState& s, std::optional<std::string>& result) -> QCoro::Task<> {
        const std::string text = "I dictate with velori every day.";
        QCoro::Task<std::string> correction = s.correctText(text, kTimeout, std::nullopt);
        result = co_await correction;
    }(state, out);
    // The clock moves only once the request has reached the server, so the time limit strikes a
    // call in flight and not one yet to be sent.
    processEventsUntil([&] { return ChatServers::groq().requestCount() > before; });
    app.clock().advance(kTimeout);
    processEventsUntil([&] { return out.has_value(); });
    // Opened only after the result is there, which proves that the correction did not wait for the
    // answer. It still has to be opened, or the responder would stay blocked in wait().
    gate->open();

    log::removeSink(sink);
    EXPECT_EQ(*out, "I dictate with velory every day.");
    EXPECT_TRUE(sink->contains("AI cleanup timed out; pasting the uncorrected transcript"));
    settle(app);
}

std::vector<CorrectableSegment> plainSegments(const std::vector<std::string>& texts, const char* language = "en") {
    std::vector<CorrectableSegment> segments;
    for (const std::string& text : texts) segments.push_back({text, std::string(language)});
    return segments;
}

// The result has one entry per segment, in the same order; an entry without a value means there is
// nothing to change in that segment.
std::vector<std::optional<std::string>> correctAll(AppState& state, const std::vector<CorrectableSegment>& segments) {
    return velory::test::waitForTask(state.correctSegments(segments));
}

TEST(CorrectionOrchestration, SegmentsWithoutAProviderGetOnlyTheDictionarysChanges) {
    TestApp app;
    AppState& state = startWith(app, {false});
    const std::vector<CorrectableSegment> segments = plainSegments({"Hello there.", "I use velori.", "Fine."});
    EXPECT_TRUE(correctAll(state, {}).empty());

    // With correction off and no dictionary nothing can change, so three segments give three empty
    // entries, not copies of their texts. With the dictionary on again, only the segment
    // containing "velori" gets a value.
    state.setDictionaryEnabled(false);
    EXPECT_EQ(correctAll(state, segments), (std::vector<std::optional<std::string>>(3)));
    state.setDictionaryEnabled(true);
    EXPECT_EQ(correctAll(state, segments),
              (std::vector<std::optional<std::string>>{std::nullopt, "I use velory.", std::nullopt}));
    settle(app);
}

TEST(CorrectionOrchestration, SegmentsAreCorrectedInBatchesWithTheGuardExceptInTranslateAndCustom) {
    struct Case {
        CorrectionMode mode;
        bool guarded;
    };
    // The second segment comes back in Japanese: the guard rejects it.
    const std::vector<std::string> texts{"I use velori at work.", kEnglish, "See you tomorrow at the office."};
    for (const Case& c : std::vector<Case>{{CorrectionMode::cleanup, true},
                                           {CorrectionMode::formal, true},
                                           {CorrectionMode::translate, false},
                                           {CorrectionMode::custom, false}}) {
        SCOPED_TRACE(c.mode.rawValue());
        TestApp app;
        Settings settings;
        settings.mode = c.mode;
        AppState& state = startWith(app, settings);
        const int before = ChatServers::groq().requestCount();
        // Upper case marks a segment as corrected while leaving it English, so the guard lets it
        // through. Only kEnglish changes language on the way back.
        ChatServers::groq().setResponder([](const SeenChatRequest& request) {
            return answerSegments(request, [](const std::string& segment) {
                return segment == kEnglish ? kJapanese : velory::test::upper(segment);
            });
        });
        const auto results = correctAll(state, plainSegments(texts));
        EXPECT_EQ(ChatServers::groq().requestCount() - before, 1) << "three short segments make one batch";
        ASSERT_EQ(results.size(), 3u);
        // The dictionary's spelling went to the model.
        EXPECT_EQ(results[0], "I USE VELORY AT WORK.");
        // The guard judges segment by segment: the rejected one falls back while its neighbours in
        // the same batch keep their corrections. Its entry is empty because kEnglish holds no
        // dictionary word, so the fallback equals the input.
        EXPECT_EQ(results[1], c.guarded ? std::nullopt : std::optional<std::string>(kJapanese));
        EXPECT_EQ(results[2], "SEE YOU TOMORROW AT THE OFFICE.");
        settle(app);
    }
}

TEST(CorrectionOrchestration, ASegmentOverTheBudgetGoesAloneAndTheOnDeviceEngineGetsOneAtATime) {
    TestApp app;
    AppState& state = startWith(app, {});
    // The sentence with its trailing space is 48 characters long. 500 repetitions make exactly
    // 24000, which still satisfies the loop's condition, so it stops after 501 with 24048;
    // dropping the last space leaves 24047.
    std::string longText;
    while (longText.size() <= 24000) longText += "This sentence is part of a very long monologue. ";
    longText.pop_back();  // the reply comes back trimmed
    const std::vector<CorrectableSegment> segments = plainSegments({"First point.", longText, "Last point."});
    const int before = ChatServers::groq().requestCount();
    ChatServers::groq().setResponder([](const SeenChatRequest& request) {
        return answerSegments(request, [](const std::string& segment) { return velory::test::upper(segment); });
    });
    const auto results = correctAll(state, segments);
    ASSERT_EQ(results.size(), 3u);
    // Compared inside EXPECT_TRUE so that a failure prints the message instead of two texts of
    // 24000 characters.
    EXPECT_TRUE(results[1] == velory::test::upper(longText)) << "the long segment was corrected";
    const std::vector<SeenChatRequest> requests = ChatServers::groq().requests();
    // The long segment stands between the short ones and shares a request with neither, so the two
    // short ones go out separately as well.
    ASSERT_EQ(static_cast<int>(requests.size()) - before, 3);
    int alone = 0;
    for (auto it = requests.begin() + before; it != requests.end(); ++it) {
        const std::string transcript = transcriptOf(*it);
        // The long segment's request is found by its content, so the test does not depend on the
        // order in which the three requests arrive.
        if (transcript.find("very long monologue") == std::string::npos) continue;
        ++alone;
        EXPECT_FALSE(velory::test::isMarkedDocument(transcript)) << "the long segment goes plain, alone";
        EXPECT_EQ(transcript.find("First point."), std::string::npos);
    }
    EXPECT_EQ(alone, 1);
    settle(app);

    // The on-device engine: one exchange per segment, never a marked document.
    TestApp onDevice;
    AppState& local = startWith(onDevice, {true, CorrectionEngine::onDevice, CorrectionMode::cleanup,
                                           TranscriptionMode::local, "", {"en"}});
    onDevice.languageModel().setResponder([](const SimulatedLanguageModelService::Exchange& exchange) {
        // Answers only the text after the prompt's last line break. Without a line break rfind
        // gives npos, adding one wraps to zero, and the whole prompt is taken.
        return velory::test::upper(exchange.prompt.substr(exchange.prompt.rfind('\n') + 1));
    });
    const auto localResults = correctAll(local, plainSegments({"One.", "Two.", "Three."}));
    EXPECT_EQ(onDevice.languageModel().exchanges().size(), 3u);
    for (const auto& exchange : onDevice.languageModel().exchanges())
        EXPECT_FALSE(velory::test::isMarkedDocument(exchange.prompt));
    EXPECT_EQ(localResults, (std::vector<std::optional<std::string>>{"ONE.", "TWO.", "THREE."}));
    settle(onDevice);
}

TEST(CorrectionOrchestration, ARejectedKeyInTheMiddleOfABatchLeavesTheFallbacksAndThrowsNothing) {
    TestApp app;
    AppState& state = startWith(app, {});
    std::vector<std::string> texts;
    // Every fifth segment, numbers 0, 5 and so on up to 25, contains the dictionary's word. Both
    // kinds of fallback, with and without a dictionary change, can therefore occur in a refused
    // batch.
    for (int i = 0; i < 30; ++i) texts.push_back(i % 5 == 0 ? "Segment with velori " + std::to_string(i) + "."
                                                           : "Segment number " + std::to_string(i) + ".");
    auto requests = std::make_shared<Requests>();
    ChatServers::groq().setResponder([requests](const SeenChatRequest& request) {
        // The second request to arrive is refused, whichever batch it carries. The test therefore
        // needs the 30 segments to make at least two batches, and it never assumes which segments
        // were hit.
        if (requests->next() == 1) return ChatReply{401, R"({"error":"invalid key"})"};
        return answerSegments(request, [](const std::string& segment) { return velory::test::upper(segment); });
    });
    const auto results = correctAll(state, plainSegments(texts));
    ASSERT_EQ(results.size(), texts.size());
    int corrected = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        std::string base = texts[i];
        // Works out what the dictionary alone would make of the segment. A result that differs
        // from it can only come from the model, whose answers are in upper case.
        if (const auto at = base.find("velori"); at != std::string::npos) base.replace(at, 6, "velory");
        if (results[i] && *results[i] != base) {
            ++corrected;
            continue;
        }
        // Not corrected: the dictionary's change alone, or nothing.
        EXPECT_EQ(results[i], base != texts[i] ? std::optional<std::string>(base) : std::nullopt);
    }
    EXPECT_GT(corrected, 0) << "the batches answered before the refusal keep their corrections";
    EXPECT_LT(corrected, 30) << "the refused batch falls back";
    settle(app);
}

}  // namespace
}  // namespace velory::app
