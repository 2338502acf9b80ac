// ctest-labels: concurrency
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"

#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "tests/fixtures/EngineReports.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

namespace velory {
namespace {

using Error = AppleSpeechTranscriber::TranscriberError;
using Kind = Error::Kind;
using Phase = StreamingTranscriptionUpdate::Phase;

using test::Reports;

Kind kindOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.kind();
    }
}

std::vector<float> ramp(std::size_t count, float first = 0) {
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

SpeechRecognitionResult result(std::string text, double start, double end, bool isFinal) {
    return {std::move(text), start, end, isFinal};
}

class AppleSpeechTranscriberTest : public ::testing::Test {
protected:
    AppleSpeechTranscriberTest() {
        service->setSupportedLocales({"en-US", "ja-JP"});
        service->setInstalledLocales({"en-US", "ja-JP"});
    }

    std::unique_ptr<AppleSpeechTranscriber> make(std::string locale = "en_US") {
        auto transcriber = std::make_unique<AppleSpeechTranscriber>(std::move(locale), service, reservations);
        reports.attach(*transcriber);
        return transcriber;
    }

    // Ends the results of analyzer `index` and waits for the restart's analyzer.
    std::shared_ptr<SimulatedSpeechAnalyzer> endAndAwaitRestart(std::size_t index) {
        service->waitForAnalyzer(index)->endResults();
        return service->waitForAnalyzer(index + 1);
    }

    std::shared_ptr<SimulatedSpeechRecognitionService> service = std::make_shared<SimulatedSpeechRecognitionService>();
    std::shared_ptr<SpeechLocaleReservations> reservations = std::make_shared<SpeechLocaleReservations>(service);
    Reports reports;
};

TEST_F(AppleSpeechTranscriberTest, StartFailuresNameTheLocaleAsGiven) {
    struct Case {
        const char* name;
        std::string locale;
        std::function<void(SimulatedSpeechRecognitionService&)> script;
        Kind kind;
        std::string description;
    };
    const std::vector<Case> cases{
        {"unsupported", "fr_FR", [](auto&) {}, Kind::unsupportedLocale,
         "Locale fr_FR is not supported by Apple speech recognition."},
        {"not installed", "ja_JP", [](auto& s) { s.setInstalledLocales({"en-US"}); }, Kind::assetNotInstalled,
         "Speech model for ja_JP is not downloaded."},
        {"reservation refused", "en_US", [](auto& s) { s.setReservationRefused(true); }, Kind::reservationFailed,
         "Could not reserve the speech model for en_US (too many active locales)."},
        {"no audio format", "en_US", [](auto& s) { s.setNoCompatibleAudioFormat(true); },
         Kind::audioFormatUnavailable, "No compatible audio format for the speech analyzer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service = std::make_shared<SimulatedSpeechRecognitionService>();
        service->setSupportedLocales({"en-US", "ja-JP"});
        service->setInstalledLocales({"en-US", "ja-JP"});
        reservations = std::make_shared<SpeechLocaleReservations>(service);
        c.script(*service);
        auto transcriber = make(c.locale);
        try {
            transcriber->start();
            ADD_FAILURE() << "start() succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(std::string(e.what()), c.description);
        }
    }
}

TEST_F(AppleSpeechTranscriberTest, PlatformReservationFailurePassesUnchangedAndNothingIsReleased) {
    service->setReservationFailure(std::make_exception_ptr(SpeechRecognitionServiceError("inventory busy")));
    auto transcriber = make();
    EXPECT_THROW(
        try { transcriber->start(); } catch (const SpeechRecognitionServiceError& e) {
            EXPECT_STREQ(e.what(), "inventory busy");
            throw;
        },
        SpeechRecognitionServiceError);
    transcriber->cancel();
    transcriber.reset();
    EXPECT_TRUE(service->releasedLocales().empty());
    EXPECT_EQ(reservations->userCount("en-US"), 0);
}

TEST_F(AppleSpeechTranscriberTest, RefusedReservationIsNotReleasedByCancel) {
    service->setReservationRefused(true);
    auto transcriber = make();
    EXPECT_THROW(transcriber->start(), Error);
    transcriber->cancel();
    transcriber.reset();
    EXPECT_TRUE(service->releasedLocales().empty());
}

TEST_F(AppleSpeechTranscriberTest, AStartRetriedAfterAFailureHoldsTheModelOnce) {
    service->setNoCompatibleAudioFormat(true);
    auto transcriber = make();
    EXPECT_THROW(transcriber->start(), Error);  // fails after the model was reserved
    EXPECT_EQ(reservations->userCount("en-US"), 1);

    service->setNoCompatibleAudioFormat(false);
    transcriber->start();
    EXPECT_EQ(reservations->userCount("en-US"), 1);
    EXPECT_EQ(service->reserveRequests(), 1);
    transcriber->finish();
    EXPECT_EQ(reservations->userCount("en-US"), 0);
    EXPECT_EQ(service->releasedLocales(), std::vector<std::string>{"en-US"});
}

TEST_F(AppleSpeechTranscriberTest, StartTwiceFailsAndTheFirstSessionRunsOn) {
    auto transcriber = make();
    transcriber->start();
    try {
        transcriber->start();
        ADD_FAILURE() << "second start() succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Kind::alreadyStarted);
        EXPECT_STREQ(e.what(), "Transcriber is already running.");
    }
    auto analyzer = service->waitForAnalyzer(0);
    analyzer->emit(result("still here", 0, 1, true));
    ASSERT_TRUE(reports.waitForUpdates(1));
    EXPECT_EQ(service->analyzers().size(), 1u);
    EXPECT_EQ(service->reserveRequests(), 1);
    transcriber->finish();
}

TEST_F(AppleSpeechTranscriberTest, FinishWithoutARunningSessionFailsNotStarted) {
    auto transcriber = make();
    try {
        transcriber->finish();
        ADD_FAILURE() << "finish() before start() succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Kind::notStarted);
        EXPECT_STREQ(e.what(), "Transcriber has not been started.");
    }
    transcriber->start();
    transcriber->finish();
    try {
        transcriber->finish();
        ADD_FAILURE() << "second finish() succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Kind::notStarted);
    }
    EXPECT_EQ(service->releasedLocales(), std::vector<std::string>{"en-US"});
}

TEST_F(AppleSpeechTranscriberTest, VolatileAndFinalUpdatesArriveInOrderWithTheirOffsets) {
    auto transcriber = make();
    transcriber->start();
    auto analyzer = service->waitForAnalyzer(0);
    analyzer->setFinalResults({result("and the rest", 1.5, 2.0, true)});
    analyzer->emit(result("hel", 0.0, 0.4, false));
    analyzer->emit(result("hello", 0.0, 0.8, false));
    analyzer->emit(result("lost", 0.8, 1.0, false));
    analyzer->emit({"no end", 0.9, std::nullopt, false});  // indefinite time range: never reported
    analyzer->emit({"no start", std::nullopt, 1.0, true});
    analyzer->emit(result("hello world", 0.0, 1.2, true));
    transcriber->finish();  // returns only after the last results were delivered

    const std::vector<StreamingTranscriptionUpdate> expected{
        {Phase::volatile_, "hel", 0.0, 0.4},          {Phase::volatile_, "hello", 0.0, 0.8},
        {Phase::volatile_, "lost", 0.8, 1.0},         {Phase::final_, "hello world", 0.0, 1.2},
        {Phase::final_, "and the rest", 1.5, 2.0},
    };
    EXPECT_EQ(reports.updates(), expected);
    EXPECT_TRUE(analyzer->inputEnded());
    EXPECT_TRUE(analyzer->isFinalized());
    EXPECT_TRUE(reports.errors().empty());
}

TEST_F(AppleSpeechTranscriberTest, AudioReachesTheAnalyzerOnlyWhileRunning) {
    auto transcriber = make();
    const std::vector<float> early = ramp(160, 1000);
    transcriber->append(early);  // before start(): dropped
    transcriber->start();
    auto analyzer = service->waitForAnalyzer(0);
    transcriber->append({});  // empty: dropped
    const std::vector<float> chunk = ramp(1600);
    transcriber->append(chunk);
    EXPECT_EQ(analyzer->receivedSamples(), chunk);

    transcriber->finish();
    transcriber->append(ramp(320, 5000));  // after finish(): dropped, no update, no failure
    EXPECT_EQ(analyzer->receivedSamples(), chunk);
    EXPECT_TRUE(reports.updates().empty());
    EXPECT_TRUE(reports.errors().empty());
}

TEST_F(AppleSpeechTranscriberTest, RestartContinuesOffsetsFromTheStartOfTheSession) {
    auto transcriber = make();
    transcriber->start();
    transcriber->append(ramp(16000));  // one second into the first analyzer
    auto first = service->waitForAnalyzer(0);
    ASSERT_TRUE(first->waitForSamples(16000));
    first->emit(result("first", 0.2, 0.9, true));
    ASSERT_TRUE(reports.waitForUpdates(1));

    auto second = endAndAwaitRestart(0);
    ASSERT_TRUE(second);
    // From here on audio belongs to the new analyzer, whether or not it runs yet.
    transcriber->append(ramp(8000, 1));
    ASSERT_TRUE(second->waitForSamples(8000));
    EXPECT_EQ(first->receivedSamples().size(), 16000u);
    second->emit(result("second", 0.0, 0.5, true));
    ASSERT_TRUE(reports.waitForUpdates(2));
    const StreamingTranscriptionUpdate update = reports.updates()[1];
    EXPECT_EQ(update.text, "second");
    EXPECT_DOUBLE_EQ(update.startOffset, 1.0);
    EXPECT_DOUBLE_EQ(update.endOffset, 1.5);
    EXPECT_EQ(reports.updates()[0], (StreamingTranscriptionUpdate{Phase::final_, "first", 0.2, 0.9}));
    EXPECT_TRUE(reports.errors().empty());
    transcriber->finish();
}

TEST_F(AppleSpeechTranscriberTest, AudioAppendedDuringARestartIsFedToTheNewAnalyzerInOrder) {
    service->setAnalyzerSetup([this](SimulatedSpeechAnalyzer& analyzer) {
        if (!service->analyzers().empty()) analyzer.holdStart();  // every analyzer after the first
    });
    auto transcriber = make();
    transcriber->start();
    const std::vector<float> before = ramp(4000);
    transcriber->append(before);

    auto second = endAndAwaitRestart(0);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->waitUntilStarting());
    const std::vector<float> during = ramp(800, 10000);
    transcriber->append(during);  // the old analyzer's results have ended; the new one is not running yet
    second->releaseStart();
    ASSERT_TRUE(second->waitForSamples(during.size()));
    const std::vector<float> after = ramp(400, 20000);
    transcriber->append(after);

    std::vector<float> expected = during;
    expected.insert(expected.end(), after.begin(), after.end());
    // While the kept audio is handed over, newer audio queues behind it.
    ASSERT_TRUE(second->waitForSamples(expected.size()));
    EXPECT_EQ(second->receivedSamples(), expected);
    EXPECT_EQ(service->waitForAnalyzer(0)->receivedSamples(), before);

    // The kept audio counts on the session's time line: the new analyzer starts at 0.25 s.
    second->emit(result("kept", 0.0, 0.05, true));
    ASSERT_TRUE(reports.waitForUpdates(1));
    EXPECT_DOUBLE_EQ(reports.updates()[0].startOffset, 0.25);
    EXPECT_DOUBLE_EQ(reports.updates()[0].endOffset, 0.3);
    transcriber->finish();
}

TEST_F(AppleSpeechTranscriberTest, FinishDuringARestartTranscribesTheKeptAudio) {
    service->setAnalyzerSetup([this](SimulatedSpeechAnalyzer& analyzer) {
        if (!service->analyzers().empty()) {
            analyzer.holdStart();
            analyzer.setFinalResults({{"tail", 0.0, 0.1, true}});
        }
    });
    auto transcriber = make();
    transcriber->start();
    auto first = service->waitForAnalyzer(0);
    auto second = endAndAwaitRestart(0);
    ASSERT_TRUE(second->waitUntilStarting());
    const std::vector<float> during = ramp(1600);
    transcriber->append(during);

    std::jthread finishing([&] { transcriber->finish(); });
    // The restart goes on only once finish() has dealt with the old analyzer, so the new
    // one must be finalised on finish()'s behalf.
    EXPECT_TRUE(first->waitUntilFinalized());
    second->releaseStart();
    const bool finalised = second->waitUntilFinalized();
    if (!finalised) transcriber->cancel();  // lets finish() return instead of hanging the test
    finishing.join();
    EXPECT_TRUE(finalised);

    EXPECT_EQ(second->receivedSamples(), during);
    EXPECT_TRUE(second->inputEnded());
    EXPECT_EQ(reports.updates(), (std::vector<StreamingTranscriptionUpdate>{{Phase::final_, "tail", 0.0, 0.1}}));
    EXPECT_EQ(service->releasedLocales(), std::vector<std::string>{"en-US"});
    EXPECT_TRUE(reports.errors().empty());
}

TEST_F(AppleSpeechTranscriberTest, AFailedResultStreamRestartsInsteadOfReporting) {
    auto transcriber = make();
    transcriber->start();
    service->waitForAnalyzer(0)->failResults(std::make_exception_ptr(SpeechRecognitionServiceError("hiccup")));
    auto second = service->waitForAnalyzer(1);
    ASSERT_TRUE(second);
    second->emit(result("back", 0, 1, true));
    ASSERT_TRUE(reports.waitForUpdates(1));
    EXPECT_TRUE(reports.errors().empty());
    transcriber->finish();
}

TEST_F(AppleSpeechTranscriberTest, ExhaustedRestartsReachTheCaller) {
    struct Case {
        const char* name;
        bool lastEndFails;
    };
    for (const Case c : {Case{"plain end", false}, Case{"failed end", true}}) {
        SCOPED_TRACE(c.name);
        service = std::make_shared<SimulatedSpeechRecognitionService>();
        service->setSupportedLocales({"en-US"});
        service->setInstalledLocales({"en-US"});
        reservations = std::make_shared<SpeechLocaleReservations>(service);
        Reports local;
        auto transcriber = std::make_unique<AppleSpeechTranscriber>("en-US", service, reservations);
        local.attach(*transcriber);
        transcriber->start();
        for (std::size_t i = 0; i < AppleSpeechTranscriber::kMaxRestarts; ++i) ASSERT_TRUE(endAndAwaitRestart(i));
        auto last = service->waitForAnalyzer(AppleSpeechTranscriber::kMaxRestarts);
        if (c.lastEndFails) last->failResults(std::make_exception_ptr(SpeechRecognitionServiceError("gone")));
        else last->endResults();
        ASSERT_TRUE(local.waitForErrors(1));

        EXPECT_EQ(service->analyzers().size(), std::size_t{AppleSpeechTranscriber::kMaxRestarts + 1});
        if (c.lastEndFails) {
            EXPECT_THROW(std::rethrow_exception(local.errors()[0]), SpeechRecognitionServiceError);
        } else {
            EXPECT_EQ(kindOf(local.errors()[0]), Kind::restartsExhausted);
        }
        // The transcriber has stopped taking audio; finishing still releases the model.
        transcriber->append(ramp(160));
        EXPECT_TRUE(last->receivedSamples().empty());
        transcriber->finish();
        EXPECT_EQ(local.errors().size(), 1u);
        EXPECT_EQ(service->releasedLocales(), std::vector<std::string>{"en-US"});
    }
}

TEST_F(AppleSpeechTranscriberTest, AFailedRestartIsReported) {
    service->setAnalyzerSetup([this](SimulatedSpeechAnalyzer& analyzer) {
        if (!service->analyzers().empty())
            analyzer.setStartFailure(std::make_exception_ptr(SpeechRecognitionServiceError("no analyzer")));
    });
    auto transcriber = make();
    transcriber->start();
    service->waitForAnalyzer(0)->endResults();
    ASSERT_TRUE(reports.waitForErrors(1));
    EXPECT_THROW(std::rethrow_exception(reports.errors()[0]), SpeechRecognitionServiceError);
    transcriber->append(ramp(160));  // dropped: nothing runs any more
    transcriber->cancel();
    ASSERT_TRUE(service->waitForReleases(1));
}

TEST_F(AppleSpeechTranscriberTest, TheModelStaysReservedUntilItsLastTranscriberEnds) {
    auto microphone = make();
    auto systemAudio = make("en-US");
    microphone->start();
    systemAudio->start();
    EXPECT_EQ(service->reserveRequests(), 1);
    EXPECT_EQ(reservations->userCount("en-US"), 2);

    microphone->finish();
    EXPECT_TRUE(service->releasedLocales().empty());
    EXPECT_EQ(service->reservedLocales(), std::vector<std::string>{"en-US"});
    // The other channel still transcribes.
    service->waitForAnalyzer(1)->emit(result("remote", 0, 1, true));
    ASSERT_TRUE(reports.waitForUpdates(1));

    systemAudio->finish();
    EXPECT_EQ(service->releasedLocales(), std::vector<std::string>{"en-US"});
    EXPECT_TRUE(service->reservedLocales().empty());
}

TEST_F(AppleSpeechTranscriberTest, AModelReservedBeforehandIsNeitherReservedNorReleased) {
    service->setReservedLocales({"en-US"});
    auto transcriber = make();
    transcriber->start();
    transcriber->finish();
    EXPECT_EQ(service->reserveRequests(), 0);
    EXPECT_TRUE(service->releasedLocales().empty());
}

TEST_F(AppleSpeechTranscriberTest, CancelStopsAtOnceAndReleasesOnce) {
    auto transcriber = make();
    transcriber->cancel();  // never started: nothing to do
    EXPECT_TRUE(service->releasedLocales().empty());

    transcriber->start();
    auto analyzer = service->waitForAnalyzer(0);
    transcriber->cancel();
    transcriber->cancel();
    ASSERT_TRUE(service->waitForReleases(1));
    transcriber->append(ramp(160));
    analyzer->emit(result("too late", 0, 1, true));  // dropped by the cancelled analyzer
    transcriber.reset();  // joins the worker and the clean-up

    EXPECT_TRUE(analyzer->isCancelled());
    EXPECT_TRUE(analyzer->receivedSamples().empty());
    EXPECT_EQ(service->releasedLocales().size(), 1u);
    EXPECT_TRUE(reports.updates().empty());
    EXPECT_TRUE(reports.errors().empty());
    EXPECT_EQ(service->analyzers().size(), 1u);  // no restart after a cancel
}

TEST_F(AppleSpeechTranscriberTest, CancelAfterFinishDoesNothing) {
    auto transcriber = make();
    transcriber->start();
    transcriber->finish();
    transcriber->cancel();
    transcriber.reset();
    EXPECT_EQ(service->releasedLocales().size(), 1u);
    EXPECT_FALSE(service->waitForAnalyzer(0)->isCancelled());
}

TEST_F(AppleSpeechTranscriberTest, AFailedFinalisationPassesOnAndCancelStillCleansUp) {
    auto transcriber = make();
    transcriber->start();
    auto analyzer = service->waitForAnalyzer(0);
    analyzer->setFinalizeFailure(std::make_exception_ptr(SpeechRecognitionServiceError("finalise failed")));
    EXPECT_THROW(transcriber->finish(), SpeechRecognitionServiceError);
    EXPECT_TRUE(service->releasedLocales().empty());
    transcriber->cancel();
    ASSERT_TRUE(service->waitForReleases(1));
    transcriber.reset();
    EXPECT_TRUE(analyzer->isCancelled());
}

TEST_F(AppleSpeechTranscriberTest, DestroyingARunningTranscriberCancelsIt) {
    auto transcriber = make();
    transcriber->start();
    auto analyzer = service->waitForAnalyzer(0);
    transcriber.reset();
    EXPECT_TRUE(analyzer->isCancelled());
    EXPECT_EQ(service->releasedLocales(), std::vector<std::string>{"en-US"});
}

// The whisper.cpp backend knows Whisper's languages; without its files none is installed.
TEST(AppleSpeechTranscriberOnLinux, NamesUnsupportedAndMissingModelsAsTheSimulatedBackendDoes) {
    test::TempDir folder;
    auto service = std::make_shared<LinuxSpeechRecognitionService>(
        std::make_shared<whisper::LiveSpeechAssets>(folder / "Models"), LinuxSpeechRecognitionService::Settings{});
    auto reservations = std::make_shared<SpeechLocaleReservations>(service);
    EXPECT_TRUE(service->isAvailable());
    for (const auto& [locale, kind] : {std::pair{"tlh_QO", Kind::unsupportedLocale}, std::pair{"en_US", Kind::assetNotInstalled}}) {
        AppleSpeechTranscriber transcriber(locale, service, reservations);
        try {
            transcriber.start();
            ADD_FAILURE() << locale << ": start() succeeded";
        } catch (const AppleSpeechTranscriber::TranscriberError& e) {
            EXPECT_EQ(e.kind(), kind) << locale;
        }
    }
    EXPECT_TRUE(service->reservedLocales().empty());
}

}  // namespace
}  // namespace velory
