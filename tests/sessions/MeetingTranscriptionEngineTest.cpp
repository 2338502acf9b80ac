// The chunk transcription engine against a real transcription endpoint on 127.0.0.1,
// reached through the real WhisperAPIClient: which chunks are sent, what prompt goes with
// them, how failures are retried and reported, and how drain and stop behave. Time is a
// ManualClock that moves only when a test moves it.
#include "VeloryCore/sessions/MeetingTranscriptionEngine.h"

#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/WhisperAPIClient.h"
#include "VeloryCore/transcription/net/HttpSession.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "tests/fakes/ScriptedTranscriptionProvider.h"
#include "tests/fixtures/TestSignals.h"
#include "tests/fixtures/TranscriptionServer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace velory {
namespace {

using Channel = DualAudioCapture::Channel;
using Chunk = MeetingTranscriptionEngine::Chunk;
using test::TranscriptionReply;
using test::TranscriptionServer;

const WhisperConfiguration kConfig{"", "whisper-large-v3-turbo", "ja", "会議の記録です。", "json"};

Chunk chunkOf(std::vector<float> samples, std::int64_t index = 0) {
    const double start = static_cast<double>(index) * 10.0;
    const double seconds = static_cast<double>(samples.size()) / 16000.0;
    return Chunk{std::move(samples), start, start + seconds, index};
}

// One second of speech-loud tone.
Chunk loudChunk(std::int64_t index = 0) { return chunkOf(test::tone(1.0, 0.2f), index); }

// What the engine told its owner, with a way to wait for it.
class Reports {
public:
    explicit Reports(MeetingTranscriptionEngine& engine) {
        engine.onSegmentTranscribed.set([this](const TranscribedSegment& segment) {
            std::lock_guard lock(mutex_);
            segments_.push_back(segment);
            changed_.notify_all();
        });
        engine.onError.set([this](std::exception_ptr error) {
            std::lock_guard lock(mutex_);
            errors_.push_back(std::move(error));
            changed_.notify_all();
        });
    }
    std::vector<TranscribedSegment> segments() const {
        std::lock_guard lock(mutex_);
        return segments_;
    }
    std::vector<std::exception_ptr> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    void waitForErrors(std::size_t count) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return errors_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<TranscribedSegment> segments_;
    std::vector<std::exception_ptr> errors_;
};

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The engine on a real client and server. The engine's clock stands still unless a test
// moves it; the client's own retry pause passes at once on a clock of its own.
struct Harness {
    explicit Harness(WhisperConfiguration config = kConfig, Clock::Duration retryDelay = {})
        : session(makeSession(netClock)),
          engine(std::make_shared<WhisperAPIClient>(server.url(), "gsk_testkey0123456789", std::nullopt, session),
                 std::move(config), retryDelay, clock),
          reports(engine) {}
    // The callbacks point into `reports`: no worker may outlive it.
    ~Harness() { engine.stop(); }

    static std::shared_ptr<HttpSession> makeSession(ManualClock& clock) {
        clock.setAdvanceOnSleep(true);
        return HttpSession::make(HttpSession::Options{&clock});
    }

    // Queues the chunks and waits until every one of them has been dealt with.
    void run(std::vector<std::pair<Chunk, Channel>> chunks) {
        for (auto& [chunk, channel] : chunks) engine.enqueue(std::move(chunk), channel);
        engine.drain();
    }

    TranscriptionServer server;
    ManualClock netClock;
    ManualClock clock;
    std::shared_ptr<HttpSession> session;
    MeetingTranscriptionEngine engine;
    Reports reports;
};

TEST(MeetingTranscriptionEngine, ChunkRules) {
    struct Case {
        const char* name;
        Channel channel;
        std::vector<float> samples;
        bool sent;
        std::string error;
    };
    auto constant = [](std::size_t count, float value) { return std::vector<float>(count, value); };
    const std::vector<Case> cases{
        {"largestChunkIsSent", Channel::microphone, constant(1'048'576, 0.2f), true, ""},
        {"oneSampleMoreIsRefused", Channel::microphone, constant(1'048'577, 0.2f), false,
         "Transcription failed: Chunk too large: 4194308 bytes"},
        {"emptyChunkIsDropped", Channel::microphone, {}, false, ""},
        {"chunkOf1599SamplesIsDropped", Channel::systemAudio, constant(1'599, 0.2f), false, ""},
        {"chunkOf1600SamplesIsSent", Channel::systemAudio, constant(1'600, 0.2f), true, ""},
        {"quietMicrophoneIsDropped", Channel::microphone, constant(16'000, 0.004f), false, ""},
        {"equallyQuietSystemAudioIsSent", Channel::systemAudio, constant(16'000, 0.004f), true, ""},
        {"microphoneAtTheThresholdIsSent", Channel::microphone, constant(16'000, 0.005f), true, ""},
        {"systemAudioAtTheThresholdIsSent", Channel::systemAudio, constant(16'000, 0.001f), true, ""},
        {"systemAudioBelowTheThresholdIsDropped", Channel::systemAudio, constant(16'000, 0.0009f), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.server.setReplies({TranscriptionReply::text("words of the chunk")});
        h.engine.start();
        const std::size_t sampleCount = c.samples.size();
        h.run({{chunkOf(c.samples, 3), c.channel}});

        const auto requests = h.server.requests();
        ASSERT_EQ(requests.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(requests[0].audioSamples, sampleCount);
            ASSERT_EQ(h.reports.segments().size(), 1u);
            const TranscribedSegment segment = h.reports.segments()[0];
            EXPECT_EQ(segment, (TranscribedSegment{3, 30.0, 30.0 + static_cast<double>(sampleCount) / 16000.0,
                                                   "words of the chunk", c.channel, std::nullopt}));
        } else {
            EXPECT_TRUE(h.reports.segments().empty());
        }
        const auto errors = h.reports.errors();
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(describe(errors[0]), c.error);
            try {
                std::rethrow_exception(errors[0]);
            } catch (const MeetingTranscriptionEngine::EngineError& e) {
                EXPECT_EQ(e.kind(), MeetingTranscriptionEngine::EngineError::Kind::providerFailed);
                EXPECT_EQ(e.message(), "Chunk too large: 4194308 bytes");
            }
        }
    }
}

// 100 characters: Japanese, emoji of several code points each, a combining accent.
std::string hundredCharacters(std::vector<std::string>* characters) {
    const std::vector<std::string> pattern{"会", "議", "👍🏽", "ね", "👨‍👩‍👧", "e\u0301", "。", "A"};
    std::string text;
    for (int i = 0; i < 100; ++i) {
        const std::string& c = pattern[static_cast<std::size_t>(i) % pattern.size()];
        text += c;
        characters->push_back(c);
    }
    return text;
}

TEST(MeetingTranscriptionEngine, PromptCarriesTheTailOfTheChannelsLastText) {
    std::vector<std::string> characters;
    const std::string hundred = hundredCharacters(&characters);
    std::string last80;
    for (std::size_t i = 20; i < characters.size(); ++i) last80 += characters[i];
    const std::string otherHundred = "別の話者です。" + std::string(93, 'x');  // 7 + 93 characters
    const std::string otherLast80(80, 'x');

    struct Step {
        Channel channel;
        std::string reply;
    };
    struct Case {
        const char* name;
        std::string configuredPrompt;
        std::vector<Step> steps;
        std::vector<std::optional<std::string>> expectedPrompts;  // none: no prompt field
    };
    const std::string p = kConfig.prompt;
    const std::vector<Case> cases{
        {"firstChunkUnchanged", p, {{Channel::microphone, "abc"}}, {p}},
        {"unchangedAfterFourCharacters", p, {{Channel::microphone, "ねこです"}, {Channel::microphone, "x"}}, {p, p}},
        {"tailAfterAHundredCharacters", p, {{Channel::microphone, hundred}, {Channel::microphone, "x"}},
         {p, p + " " + last80}},
        {"spaceAlsoAfterAnEmptyPrompt", "", {{Channel::microphone, hundred}, {Channel::microphone, "x"}},
         {std::nullopt, " " + last80}},
        {"separateTailsPerChannel", p,
         {{Channel::microphone, hundred},
          {Channel::systemAudio, otherHundred},
          {Channel::microphone, "x"},
          {Channel::systemAudio, "y"}},
         {p, p, p + " " + last80, p + " " + otherLast80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WhisperConfiguration config = kConfig;
        config.prompt = c.configuredPrompt;
        Harness h(config);
        std::vector<TranscriptionReply> replies;
        for (const Step& step : c.steps) replies.push_back(TranscriptionReply::text(step.reply));
        h.server.setReplies(std::move(replies));
        h.engine.start();
        // One at a time, so each reply is remembered before the next chunk is sent.
        std::int64_t index = 0;
        for (const Step& step : c.steps) h.run({{loudChunk(index++), step.channel}});

        const auto requests = h.server.requests();
        ASSERT_EQ(requests.size(), c.expectedPrompts.size());
        for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].prompt, c.expectedPrompts[i]) << i;
        EXPECT_EQ(h.reports.segments().size(), c.steps.size());
    }
}

TEST(MeetingTranscriptionEngine, RetryAndCleaningAgainstTheServer) {
    using R = TranscriptionReply;
    struct Case {
        const char* name;
        std::vector<R> replies;
        int requests;
        std::optional<std::string> segment;
        std::optional<int> errorStatus;  // 0: a network error
    };
    const std::vector<Case> cases{
        // The client retries a dropped connection once itself; the engine once more.
        {"connectionAlwaysDropped", {R::dropped()}, 4, std::nullopt, 0},
        {"serverErrorsRetriedByClientThenEngine", {R::failure(503), R::failure(503), R::text("third")}, 3,
         "third", std::nullopt},
        {"badRequestWithoutCodeRetriedOnce", {R::failure(400), R::text("second")}, 2, "second", std::nullopt},
        {"rateLimitedRetriedOnce", {R::failure(429, "rate_limited"), R::text("second")}, 2, "second", std::nullopt},
        {"unsupportedModelRetriedOnce", {R::failure(400, "unsupported_model"), R::failure(400, "unsupported_model")},
         2, std::nullopt, 400},
        {"quotaExceededNotRetried", {R::failure(429, "quota_exceeded"), R::text("never")}, 1, std::nullopt, 429},
        {"promptEchoIsDropped", {R::text(" OK. ")}, 1, std::nullopt, std::nullopt},
        {"hallucinationOnlyIsDropped", {R::text("ご視聴ありがとうございました。")}, 1, std::nullopt, std::nullopt},
        {"longerTextReachesTheHallucinationFilter", {R::text("OK. then more ご視聴ありがとうございました")}, 1,
         "OK. then more", std::nullopt},
        {"blankResultIsDropped", {R::text(" \n ")}, 1, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.server.setReplies(c.replies);
        h.engine.start();
        h.run({{loudChunk(), Channel::microphone}});

        EXPECT_EQ(h.server.requestCount(), c.requests);
        const auto segments = h.reports.segments();
        if (c.segment) {
            ASSERT_EQ(segments.size(), 1u);
            EXPECT_EQ(segments[0].text, *c.segment);
        } else {
            EXPECT_TRUE(segments.empty());
        }
        const auto errors = h.reports.errors();
        ASSERT_EQ(errors.size(), c.errorStatus ? 1u : 0u);
        if (!c.errorStatus) continue;
        try {
            std::rethrow_exception(errors[0]);
        } catch (const GroqAPIError& e) {
            EXPECT_EQ(e.statusCode(), *c.errorStatus);  // passed on unwrapped
        } catch (const NetworkError& e) {
            EXPECT_EQ(*c.errorStatus, 0) << e.what();
            EXPECT_EQ(e.kind(), NetworkErrorKind::connectionLost);
        }
    }
}

TEST(MeetingTranscriptionEngine, FailureIsReportedOnlyAfterOneRetryDelayOnTheClock) {
    Harness h(kConfig, std::chrono::seconds(1));
    h.server.setReplies({TranscriptionReply::dropped()});
    h.engine.start();
    h.clock.waitForSleepers(1);  // the worker waits for work
    const auto startedAt = h.clock.now();
    h.engine.enqueue(loudChunk(), Channel::microphone);
    h.clock.waitForSleepers(2);  // the retry pause
    EXPECT_EQ(h.server.requestCount(), 2);
    EXPECT_TRUE(h.reports.errors().empty());
    h.clock.advance(std::chrono::seconds(1));
    h.reports.waitForErrors(1);
    EXPECT_EQ(h.server.requestCount(), 4);
    EXPECT_EQ(h.clock.now() - startedAt, std::chrono::seconds(1));
    h.engine.drain();
    EXPECT_EQ(h.reports.errors().size(), 1u);
}

// No server answers "no speech": that is what the on-device provider says.
TEST(MeetingTranscriptionEngine, NoSpeechEndsTheChunkSilentlyOnEitherAttempt) {
    using P = test::ScriptedTranscriptionProvider;
    struct Case {
        const char* name;
        std::vector<P::Outcome> script;
        int calls;
        std::size_t errors;
    };
    const std::vector<Case> cases{
        {"noSpeechFirst", {P::fails(LocalWhisperError::emptyResult()), std::string("never")}, 1, 0},
        {"noSpeechAfterAFailure",
         {P::fails(std::runtime_error("decoder hiccup")), P::fails(LocalWhisperError::emptyResult())}, 2, 0},
        {"twoFailures", {P::fails(LocalWhisperError::modelNotLoaded())}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        auto provider = std::make_shared<P>(c.script);
        MeetingTranscriptionEngine engine(provider, kConfig, std::chrono::seconds(0), clock);
        Reports reports(engine);
        engine.start();
        engine.enqueue(loudChunk(), Channel::systemAudio);
        engine.drain();
        engine.stop();
        EXPECT_EQ(provider->callCount(), c.calls);
        EXPECT_TRUE(reports.segments().empty());
        EXPECT_EQ(reports.errors().size(), c.errors);
    }
}

// onProgress reports, gathered from a drain running on another thread.
class ProgressLog {
public:
    std::function<void(int)> callback() {
        return [this](int remaining) {
            std::lock_guard lock(mutex_);
            reports_.push_back(remaining);
            changed_.notify_all();
        };
    }
    void waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reports_.size() >= count; });
    }
    std::vector<int> reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> reports_;
};

TEST(MeetingTranscriptionEngine, DrainOfAnEmptyQueueReportsZeroOnce) {
    Harness h;
    h.engine.start();
    ProgressLog log;
    h.engine.drain(log.callback());
    EXPECT_EQ(log.reports(), std::vector<int>{0});
}

TEST(MeetingTranscriptionEngine, DrainReportsEachChangeOfTheRemainingCount) {
    Harness h;
    std::vector<std::shared_ptr<test::Gate>> gates;
    for (int i = 0; i < 4; ++i) gates.push_back(std::make_shared<test::Gate>());
    h.server.setResponder([&](const test::SeenTranscriptionRequest& request) {
        return TranscriptionReply::text("chunk " + std::to_string(request.number)).heldAt(gates.at(request.number));
    });
    h.engine.start();
    for (int i = 0; i < 4; ++i) h.engine.enqueue(loudChunk(i), Channel::microphone);
    h.server.waitForRequests(1);
    EXPECT_EQ(h.engine.remainingChunkCount(), 4);

    ProgressLog log;
    auto drain = std::async(std::launch::async, [&] { h.engine.drain(log.callback()); });
    for (std::size_t i = 0; i < 4; ++i) {
        log.waitFor(i + 1);
        gates[i]->open();
    }
    drain.get();
    EXPECT_EQ(log.reports(), (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(h.reports.segments().size(), 4u);
    EXPECT_EQ(h.server.maxInFlight(), 1);
}

TEST(MeetingTranscriptionEngine, CancelledDrainEndsAtOnceAndStaysCancelledUntilStart) {
    Harness h;
    auto gate = std::make_shared<test::Gate>();
    h.server.setReplies({TranscriptionReply::text("held").heldAt(gate)});
    h.engine.start();
    h.engine.enqueue(loudChunk(0), Channel::microphone);
    h.engine.enqueue(loudChunk(1), Channel::microphone);
    h.server.waitForRequests(1);

    const auto before = h.clock.now();
    ProgressLog first;
    auto drain = std::async(std::launch::async, [&] { h.engine.drain(first.callback()); });
    first.waitFor(1);
    h.engine.cancelDrain();
    drain.get();
    EXPECT_EQ(h.clock.now(), before);  // not even one poll interval passed
    EXPECT_EQ(first.reports(), std::vector<int>{2});

    ProgressLog second;
    h.engine.drain(second.callback());
    EXPECT_EQ(second.reports(), std::vector<int>{2});

    // The caller's own stop request ends a drain as well.
    h.engine.stop();
    h.engine.start();
    h.engine.enqueue(loudChunk(2), Channel::microphone);
    std::stop_source stop;
    ProgressLog third;
    auto stopped = std::async(std::launch::async, [&] { h.engine.drain(third.callback(), stop.get_token()); });
    third.waitFor(1);
    stop.request_stop();
    stopped.get();
    EXPECT_EQ(third.reports(), std::vector<int>{1});
}

TEST(MeetingTranscriptionEngine, EnqueueOutsideARunHasNoEffect) {
    Harness h;
    h.engine.enqueue(loudChunk(), Channel::microphone);
    EXPECT_EQ(h.engine.remainingChunkCount(), 0);
    h.engine.start();
    ProgressLog log;
    h.engine.drain(log.callback());
    EXPECT_EQ(log.reports(), std::vector<int>{0});
    h.engine.stop();
    EXPECT_FALSE(h.engine.isRunning());
    h.engine.enqueue(loudChunk(), Channel::microphone);
    EXPECT_EQ(h.engine.remainingChunkCount(), 0);
    EXPECT_EQ(h.server.requestCount(), 0);
}

TEST(MeetingTranscriptionEngine, StopDuringAHeldAnswerReturnsAndTheLateAnswerReachesNobody) {
    Harness h;
    auto gate = std::make_shared<test::Gate>();
    h.server.setReplies({TranscriptionReply::text("too late").heldAt(gate)});
    h.engine.start();
    h.engine.enqueue(loudChunk(0), Channel::microphone);
    h.engine.enqueue(loudChunk(1), Channel::microphone);
    h.server.waitForRequests(1);
    h.engine.stop();
    EXPECT_FALSE(gate->isOpen());
    EXPECT_FALSE(h.engine.isRunning());
    EXPECT_EQ(h.engine.remainingChunkCount(), 0);
    gate->open();
    h.server.waitForCompleted(1);
    h.engine.stop();  // safe twice
    EXPECT_TRUE(h.reports.segments().empty());
    EXPECT_TRUE(h.reports.errors().empty());
    EXPECT_EQ(h.server.requestCount(), 1);
}

// A provider that cannot be interrupted: it answers only when the test lets it, even after
// a stop request, and says when that request came.
class UninterruptibleProvider final : public TranscriptionProvider {
public:
    std::string transcribe(std::span<const std::uint8_t>, const WhisperConfiguration&,
                           std::stop_token stop) override {
        std::stop_callback noticed(stop, [this] { stopSeen.open(); });
        arrived.open();
        answer.wait();
        return "a sentence that came back too late";
    }
    test::Gate arrived, stopSeen, answer;
};

TEST(MeetingTranscriptionEngine, SuccessAfterTheStopRequestIsDropped) {
    ManualClock clock;
    auto provider = std::make_shared<UninterruptibleProvider>();
    MeetingTranscriptionEngine engine(provider, kConfig, std::chrono::seconds(1), clock);
    Reports reports(engine);
    engine.start();
    engine.enqueue(loudChunk(), Channel::microphone);
    provider->arrived.wait();
    auto stopping = std::async(std::launch::async, [&] { engine.stop(); });
    provider->stopSeen.wait();
    provider->answer.open();
    stopping.get();
    EXPECT_TRUE(reports.segments().empty());
    EXPECT_TRUE(reports.errors().empty());
}

TEST(MeetingTranscriptionEngine, StartWhileRunningFailsAndARestartForgetsThePromptContext) {
    Harness h;
    h.server.setReplies({TranscriptionReply::text("a remembered sentence")});
    h.engine.start();
    try {
        h.engine.start();
        FAIL() << "no error";
    } catch (const MeetingTranscriptionEngine::EngineError& e) {
        EXPECT_EQ(e.kind(), MeetingTranscriptionEngine::EngineError::Kind::alreadyRunning);
        EXPECT_STREQ(e.what(), "Transcription engine is already running.");
    }
    h.run({{loudChunk(0), Channel::microphone}});
    h.engine.stop();
    h.engine.start();
    h.run({{loudChunk(1), Channel::microphone}});
    const auto requests = h.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].prompt, kConfig.prompt);
    EXPECT_STREQ(MeetingTranscriptionEngine::EngineError::notRunning().what(), "Transcription engine is not running.");
}

TEST(MeetingTranscriptionEngine, StopFromACallbackEndsTheRunWithoutAnotherCallback) {
    Harness h;
    h.server.setReplies({TranscriptionReply::text("first"), TranscriptionReply::text("second")});
    std::atomic<int> calls{0};
    h.engine.onSegmentTranscribed.set([&](const TranscribedSegment&) {
        ++calls;
        h.engine.stop();
    });
    h.engine.start();
    h.engine.enqueue(loudChunk(0), Channel::microphone);
    h.engine.enqueue(loudChunk(1), Channel::microphone);
    h.engine.drain();  // ends once stop() has cleared the queue
    h.engine.stop();   // joins the worker the callback could not join
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(h.server.requestCount(), 1);
    h.engine.start();  // and the engine runs again
    h.run({{loudChunk(2), Channel::microphone}});
    EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace velory
