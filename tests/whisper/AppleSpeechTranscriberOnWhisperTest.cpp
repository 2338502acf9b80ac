// The live transcriber over the whisper.cpp recogniser, in the cases the real recogniser can
// produce; scripted results, failures and restarts are covered over the simulated backend.
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"

#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "tests/fixtures/EngineReports.h"
#include "tests/fixtures/LiveRecognitionFixture.h"
#include "tests/fixtures/LiveSpeechAssetsFixture.h"
#include "tests/fixtures/SpokenConversation.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestSignals.h"
#include "tests/fixtures/TinyVadModel.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

using Phase = StreamingTranscriptionUpdate::Phase;

const test::SpokenConversation& twoSentences() {
    static const test::SpokenConversation conversation({
        {"Good morning, everyone, and welcome to the meeting.", "en-us", 0.5},
        {"Let us begin with the first item on the agenda.", "en-gb", 1.0},
    });
    return conversation;
}

void appendInChunks(AppleSpeechTranscriber& transcriber, const std::vector<float>& samples) {
    constexpr std::size_t kChunk = 1600;  // 100 ms, as the capture side delivers it
    for (std::size_t at = 0; at < samples.size(); at += kChunk)
        transcriber.append(std::span<const float>(samples).subspan(at, std::min(kChunk, samples.size() - at)));
}

std::vector<StreamingTranscriptionUpdate> finalsOf(const std::vector<StreamingTranscriptionUpdate>& updates) {
    std::vector<StreamingTranscriptionUpdate> finals;
    for (const auto& update : updates)
        if (update.phase == Phase::final_) finals.push_back(update);
    return finals;
}

class AppleSpeechTranscriberOnWhisperTest : public ::testing::Test {
protected:
    AppleSpeechTranscriberOnWhisperTest() { useVad(test::sileroVadBytes()); }

    void useVad(const std::string& vadBytes) {
        service = std::make_shared<LinuxSpeechRecognitionService>(
            test::installedLiveAssets(folder / "Models", test::steeredModelBytes(), vadBytes), LinuxSpeechRecognitionService::Settings{{}, 2},
            [this](std::unique_ptr<whisper::WhisperDecoder> real) { return gate.wrap(std::move(real)); });
        reservations = std::make_shared<SpeechLocaleReservations>(service);
    }

    std::unique_ptr<AppleSpeechTranscriber> make(test::Reports& reports, std::string locale = "en_US") {
        auto transcriber = std::make_unique<AppleSpeechTranscriber>(std::move(locale), service, reservations);
        reports.attach(*transcriber);
        return transcriber;
    }

    test::TempDir folder;
    test::DecoderGate gate;
    std::shared_ptr<LinuxSpeechRecognitionService> service;
    std::shared_ptr<SpeechLocaleReservations> reservations;
};

TEST_F(AppleSpeechTranscriberOnWhisperTest, StartAppendFinishDeliversEveryFinalBeforeFinishReturns) {
    test::Reports reports;
    auto transcriber = make(reports);
    transcriber->append(test::tone(1.0));  // before start: dropped
    transcriber->start();
    EXPECT_EQ(service->reservedLocales(), std::vector<std::string>{"en-US"});
    EXPECT_TRUE(service->isModelLoaded());
    appendInChunks(*transcriber, twoSentences().samples());
    transcriber->finish();

    const auto updates = reports.updates();
    const auto finals = finalsOf(updates);
    const auto& spoken = twoSentences().utterances();
    ASSERT_EQ(finals.size(), spoken.size());
    for (std::size_t i = 0; i < spoken.size(); ++i) {
        EXPECT_FALSE(finals[i].text.empty());
        // The audio before start() is not on the time line.
        EXPECT_NEAR(finals[i].startOffset, spoken[i].startSeconds(), 0.3);
        EXPECT_NEAR(finals[i].endOffset, spoken[i].endSeconds(), 0.3);
    }
    EXPECT_EQ(updates.back().phase, Phase::final_);
    EXPECT_TRUE(reports.errors().empty());

    // Finished: the model is released and freed, more audio changes nothing.
    EXPECT_TRUE(service->reservedLocales().empty());
    EXPECT_FALSE(service->isModelLoaded());
    transcriber->append(test::tone(2.0));
    EXPECT_EQ(reports.updates().size(), updates.size());
    EXPECT_THROW(transcriber->finish(), AppleSpeechTranscriber::TranscriberError);
}

TEST_F(AppleSpeechTranscriberOnWhisperTest, AMeetingsTwoChannelsShareOneModelUntilTheLastEnds) {
    test::Reports microphoneReports, systemReports;
    auto microphone = make(microphoneReports);
    auto system = make(systemReports);
    microphone->start();
    system->start();
    EXPECT_EQ(reservations->userCount("en-US"), 2);
    appendInChunks(*microphone, twoSentences().samples());
    appendInChunks(*system, twoSentences().samples());

    microphone->finish();
    EXPECT_EQ(service->reservedLocales(), std::vector<std::string>{"en-US"});
    EXPECT_TRUE(service->isModelLoaded());
    system->finish();
    EXPECT_TRUE(service->reservedLocales().empty());
    EXPECT_FALSE(service->isModelLoaded());
    EXPECT_EQ(finalsOf(microphoneReports.updates()).size(), 2u);
    EXPECT_EQ(finalsOf(systemReports.updates()).size(), 2u);
}

TEST_F(AppleSpeechTranscriberOnWhisperTest, CancelAndDestructionStopAHeldDecodeAndReleaseTheModel) {
    useVad(test::TinyVadModel::bytes(test::TinyVadModel::Verdict::alwaysSpeech));
    gate.hold();
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        test::Reports reports;
        auto transcriber = make(reports);
        transcriber->start();
        const int started = gate.decodes(), before = gate.stoppedDecodes();
        appendInChunks(*transcriber, test::tone(3.0));
        ASSERT_TRUE(gate.waitForDecodes(started + 1));
        if (destroy) {
            transcriber.reset();
        } else {
            transcriber->cancel();
            transcriber->cancel();
            transcriber.reset();  // joins the clean-up
        }
        EXPECT_GT(gate.stoppedDecodes(), before);
        EXPECT_TRUE(service->reservedLocales().empty());
        EXPECT_TRUE(reports.errors().empty());
    }
    EXPECT_FALSE(service->isModelLoaded());
}

TEST_F(AppleSpeechTranscriberOnWhisperTest, AFailingDecodeFailsTheStreamAndTheTranscriberRestarts) {
    test::Reports reports;
    auto transcriber = make(reports);
    gate.failNextDecodes(1);
    transcriber->start();
    appendInChunks(*transcriber, twoSentences().samples());
    // The failure restarts the recogniser (no error reported); from the moment the new
    // analyzer is made, audio is kept for it, and the sentences after it come through.
    ASSERT_TRUE(gate.waitForDecoders(2));
    appendInChunks(*transcriber, twoSentences().samples());
    transcriber->finish();
    EXPECT_TRUE(reports.errors().empty());
    EXPECT_FALSE(finalsOf(reports.updates()).empty());
}

}  // namespace
}  // namespace velory
