// ctest-qt-platform: offscreen
// A dictation whose transcription fails: the message that names each network failure,
// reached through the real provider assembly and the real Whisper client against a
// transcription server on 127.0.0.1 (or a port nobody listens on); the recording kept in
// its private folder for a retry, one at a time, deleted after a successful retry or at the
// end of its lifetime on the ManualClock; and the retry that pastes and saves like any
// dictation. The rest of the desktop is the dictation tests' fakes.
#include "velory/app/DictationController.h"

#include "VeloryCore/storage/TranscriptStore.h"
#include "VeloryCore/transcription/WhisperAPIClient.h"
#include "tests/app/DictationTesting.h"
#include "tests/fixtures/LoopbackHttpServer.h"
#include "tests/fixtures/TestSignals.h"
#include "tests/fixtures/TranscriptionServer.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace velory::app {
namespace {

using test::DictationApp;
using test::processEventsUntil;
using velory::test::ScriptedTranscriptionProvider;
using velory::test::tone;
using velory::test::TranscriptionReply;
using namespace std::chrono_literals;

// Groq's endpoint for the whole program: its address is read once per process.
velory::test::TranscriptionServer* groq = nullptr;

class GroqEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<velory::test::TranscriptionServer>();
        std::string base = server_->url();
        base.resize(base.size() - std::string("/openai/v1/audio/transcriptions").size());
        ::setenv("VELORY_GROQ_BASE_URL", base.c_str(), 1);
        groq = server_.get();
    }
    void TearDown() override {
        groq = nullptr;
        server_.reset();
    }

private:
    std::unique_ptr<velory::test::TranscriptionServer> server_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GroqEnvironment);

// An address on 127.0.0.1 where nothing listens: a server was there a moment ago.
std::string refusingUrl() {
    velory::test::LoopbackHttpServer gone;
    gone.start();
    std::string url = gone.url("/openai/v1/audio/transcriptions");
    gone.stop();
    return url;
}

// A dictation app in cloud mode whose transcriptions go through the real assembly to the
// Groq server above, which starts each test with no requests seen.
class DictationFailure : public ::testing::Test {
protected:
    void SetUp() override {
        groq->clear();
        groq->setReplies({TranscriptionReply::text("the words")});
        d_.start();
        d_.state().dictation().setProviderFactory({});
    }

    // Holds the key for `held` with a tone and releases it; returns when the road is done,
    // or (with `waitForEnd` false) once the upload has reached the server.
    void dictate(std::chrono::milliseconds held, bool waitForEnd = true) {
        d_.press();
        d_.deliver(tone(std::chrono::duration<double>(held).count()));
        d_.hold(held);
        d_.release();
        if (waitForEnd) d_.finishDictation();
    }
    void retry() {
        d_.flows.push_back(d_.state().dictation().retryKeptRecording());
        d_.finishDictation();
    }
    std::filesystem::path keptFile() { return d_.state().dictation().keptRecording().path(); }
    std::uintmax_t keptBytes() {
        std::error_code error;
        const auto size = std::filesystem::file_size(keptFile(), error);
        return error ? 0 : size;
    }

    DictationApp d_;
};

struct FailureCase {
    const char* name;
    std::vector<TranscriptionReply> replies;  // empty: the upload goes to a port nobody serves
    bool holdUntilTheLimit = false;           // the server does not answer at all
    QString message;
    int requests;  // what reached the server, the client's one retry included
};

TEST_F(DictationFailure, EachNetworkFailureNamesItsCauseAndKeepsTheRecording) {
    auto gate = std::make_shared<velory::test::Gate>();
    const std::vector<FailureCase> cases{
        {"the key is rejected", {TranscriptionReply::failure(401)}, false, QStringLiteral("error.api_key_rejected"), 1},
        {"the service fails twice", {TranscriptionReply::failure(503)}, false, QStringLiteral("error.api_http 503"),
         2},
        {"the connection breaks off twice", {TranscriptionReply::dropped()}, false,
         QStringLiteral("error.connection_lost"), 2},
        {"the connection is refused", {}, false, QStringLiteral("error.service_unreachable"), 0},
        {"no answer within the dictation's limit", {TranscriptionReply::text("late").heldAt(gate)}, true,
         QStringLiteral("error.transcription_timeout"), 1},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        groq->clear();
        if (c.replies.empty()) {
            const std::string url = refusingUrl();
            // The real client with the dictation's request timeout, at an address that refuses.
            d_.state().dictation().setProviderFactory([url](TranscriptionMode) {
                return std::make_shared<WhisperAPIClient>(url, DictationApp::kGroqKey, std::nullopt, nullptr,
                                                          DictationController::kNetworkTranscriptionTimeout);
            });
        } else {
            d_.state().dictation().setProviderFactory({});
            groq->setReplies(c.replies);
        }
        QGuiApplication::clipboard()->setText(QStringLiteral("earlier contents"));
        dictate(1500ms, !c.holdUntilTheLimit);
        if (c.holdUntilTheLimit) {
            // The events carry the road on to the upload: wait for it without blocking them.
            processEventsUntil([] { return groq->requestCount() >= 1; });
            d_.hold(DictationController::kNetworkTranscriptionTimeout);
            d_.finishDictation();
        }
        EXPECT_EQ(d_.state().inputState(), InputState::makeError(c.message));
        EXPECT_EQ(groq->requestCount(), c.requests);
        // Nothing was delivered, and the recording waits for a retry.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("earlier contents"));
        EXPECT_TRUE(d_.state().dictation().hasKeptRecording());
        EXPECT_EQ(keptBytes(), 44U + 2U * velory::test::samples(1.5));
    }
    gate->open();
}

TEST_F(DictationFailure, RetryTranscribesTheKeptRecordingPastesItSavesItAndDeletesIt) {
    groq->setReplies({TranscriptionReply::failure(500), TranscriptionReply::failure(500),
                      TranscriptionReply::text("the words came back")});
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier contents"));
    dictate(2300ms);
    ASSERT_EQ(d_.state().inputState(), InputState::makeError(QStringLiteral("error.api_http 500")));
    ASSERT_EQ(groq->requestCount(), 2);
    ASSERT_TRUE(std::filesystem::exists(keptFile()));
    const std::shared_ptr<TranscriptStore> store = d_.state().transcriptStore();
    d_.state().dictation().waitForSaves();
    EXPECT_TRUE(store->fetchRecent(10, 0).get().empty());

    // An hour later, with the error shown as the popover leaves it.
    d_.hold(1h);
    d_.state().setInputState(InputState::makeIdle());
    d_.active->active = QStringLiteral("Text Editor");
    int keptChanges = 0;
    QObject::connect(&d_.state().dictation(), &DictationController::keptRecordingChanged, &d_.state(),
                     [&] { ++keptChanges; });
    retry();

    EXPECT_EQ(d_.state().inputState().kind, InputState::completed);
    ASSERT_EQ(groq->requestCount(), 3);
    const auto requests = groq->requests();
    EXPECT_EQ(requests[2].audioBytes, requests[0].audioBytes);  // the same recording went up again
    EXPECT_EQ(requests[2].audioSamples, velory::test::samples(2.3));
    EXPECT_EQ(requests[2].authorization, std::optional<std::string>(std::string("Bearer ") + DictationApp::kGroqKey));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the words came back"));
    EXPECT_EQ(d_.injector->attempts, 1);

    d_.state().dictation().waitForSaves();
    const auto records = store->fetchRecent(10, 0).get();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].text, "the words came back");
    EXPECT_DOUBLE_EQ(records[0].durationSeconds, 2.3);
    EXPECT_EQ(records[0].sourceApp, std::optional<std::string>("Text Editor"));
    const auto usage = store->fetchUsage(1).get();
    ASSERT_EQ(usage.size(), 1U);
    EXPECT_EQ(usage[0].count, 1);

    EXPECT_FALSE(d_.state().dictation().hasKeptRecording());
    EXPECT_FALSE(std::filesystem::exists(keptFile()));
    EXPECT_EQ(keptChanges, 1);
    // Nothing is left to retry.
    retry();
    EXPECT_EQ(groq->requestCount(), 3);
}

TEST_F(DictationFailure, ARetryThatFailsAgainKeepsTheRecordingAndUsesTheModeOfTheMoment) {
    groq->setReplies({TranscriptionReply::failure(401)});
    dictate(1s);
    ASSERT_TRUE(d_.state().dictation().hasKeptRecording());
    const std::uintmax_t bytes = keptBytes();

    retry();
    EXPECT_EQ(d_.state().inputState(), InputState::makeError(QStringLiteral("error.api_key_rejected")));
    EXPECT_EQ(groq->requestCount(), 2);
    EXPECT_TRUE(d_.state().dictation().hasKeptRecording());
    EXPECT_EQ(keptBytes(), bytes);

    // Local mode now, without a model: the retry stops at the preflight and keeps it.
    d_.state().setSelectedMode(TranscriptionMode::local);
    retry();
    EXPECT_EQ(d_.state().inputState(), InputState::makeError(QStringLiteral("error.model_not_downloaded")));
    EXPECT_EQ(groq->requestCount(), 2);
    EXPECT_TRUE(d_.state().dictation().hasKeptRecording());
}

TEST_F(DictationFailure, ARetryWaitsWhileADictationRecords) {
    groq->setReplies({TranscriptionReply::failure(401), TranscriptionReply::text("new words")});
    dictate(1s);
    d_.press();
    ASSERT_EQ(d_.state().inputState().kind, InputState::recording);
    d_.flows.push_back(d_.state().dictation().retryKeptRecording());
    QCoreApplication::processEvents();
    EXPECT_EQ(d_.state().inputState().kind, InputState::recording);
    EXPECT_EQ(groq->requestCount(), 1);
}

// ---- The kept recording's lifetime, on the ManualClock ----

class KeptRecordingLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        d_.start();
        d_.provider = std::make_shared<ScriptedTranscriptionProvider>(std::vector<ScriptedTranscriptionProvider::Outcome>{
            ScriptedTranscriptionProvider::fails(std::runtime_error("the service went away"))});
    }
    void failedDictation(double seconds) {
        d_.press();
        d_.deliver(tone(seconds));
        d_.hold(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
        d_.release();
        d_.finishDictation();
        ASSERT_EQ(d_.state().inputState().kind, InputState::error);
    }
    const KeptRecording& kept() { return d_.state().dictation().keptRecording(); }

    DictationApp d_;
};

TEST_F(KeptRecordingLifetime, TheRecordingIsAPrivateFileInThePrivateCacheFolder) {
    failedDictation(1.2);
    ASSERT_TRUE(kept().has());
    struct stat file{};
    ASSERT_EQ(::stat(kept().path().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600U);
    struct stat folder{};
    ASSERT_EQ(::stat(kept().folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700U);
    EXPECT_EQ(kept().details()->durationSeconds, 1.2);
    // The WAV as it was uploaded.
    std::ifstream wav(kept().path(), std::ios::binary);
    std::string head(4, '\0');
    wav.read(head.data(), 4);
    EXPECT_EQ(head, "RIFF");
    EXPECT_EQ(std::filesystem::file_size(kept().path()), 44U + 2U * velory::test::samples(1.2));
    // Nothing of it is logged: neither where it is nor that it is.
    for (const auto& entry : d_.logs->entries()) {
        EXPECT_EQ(entry.message.find(kept().folder().string()), std::string::npos) << entry.message;
        EXPECT_EQ(entry.message.find("dictation.wav"), std::string::npos) << entry.message;
        EXPECT_EQ(entry.message.find("kept"), std::string::npos) << entry.message;
    }
}

TEST_F(KeptRecordingLifetime, TheNextFailureReplacesIt) {
    failedDictation(1.0);
    d_.hold(1h);
    failedDictation(2.0);
    ASSERT_TRUE(kept().has());
    EXPECT_EQ(kept().details()->durationSeconds, 2.0);
    EXPECT_EQ(std::filesystem::file_size(kept().path()), 44U + 2U * velory::test::samples(2.0));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(kept().folder())) ++files;
    EXPECT_EQ(files, 1U);
    // Its lifetime starts again with it: 24 hours after the first failure it is still there.
    d_.hold(23h);
    QCoreApplication::processEvents();
    EXPECT_TRUE(kept().has());
}

TEST_F(KeptRecordingLifetime, ItIsDeletedTwentyFourHoursAfterItWasKept) {
    failedDictation(1.0);
    bool changed = false;
    QObject::connect(&d_.state().dictation(), &DictationController::keptRecordingChanged, &d_.state(),
                     [&] { changed = true; });
    d_.hold(KeptRecording::kLifetime - 1ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(kept().has());
    EXPECT_TRUE(std::filesystem::exists(kept().path()));
    d_.hold(1ms);
    processEventsUntil([&] { return changed; });
    EXPECT_FALSE(kept().has());
    EXPECT_FALSE(std::filesystem::exists(kept().path()));

    // A retry then has nothing to send.
    d_.provider = std::make_shared<ScriptedTranscriptionProvider>(
        std::vector<ScriptedTranscriptionProvider::Outcome>{std::string("too late")});
    d_.flows.push_back(d_.state().dictation().retryKeptRecording());
    QCoreApplication::processEvents();
    EXPECT_EQ(static_cast<ScriptedTranscriptionProvider&>(*d_.provider).callCount(), 0);
    EXPECT_EQ(d_.state().inputState().kind, InputState::error);
}

TEST_F(KeptRecordingLifetime, ASuccessfulDictationLeavesTheKeptRecordingForItsRetry) {
    failedDictation(1.0);
    d_.provider = std::make_shared<ScriptedTranscriptionProvider>(
        std::vector<ScriptedTranscriptionProvider::Outcome>{std::string("something else")});
    d_.press();
    d_.deliver(tone(1.0));
    d_.hold(1s);
    d_.release();
    d_.finishDictation();
    EXPECT_EQ(d_.state().inputState().kind, InputState::completed);
    EXPECT_TRUE(kept().has());
}

TEST_F(KeptRecordingLifetime, ARecordingLeftByAnEarlierRunIsRemovedAtStart) {
    failedDictation(1.0);
    const std::filesystem::path left = kept().path();
    ASSERT_TRUE(std::filesystem::exists(left));
    KeptRecording next(kept().folder());
    EXPECT_FALSE(next.has());
    EXPECT_FALSE(std::filesystem::exists(left));
}

}  // namespace
}  // namespace velory::app
