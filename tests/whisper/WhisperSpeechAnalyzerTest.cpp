/*
 * Drives a live analyzer end to end, with audio going in and recognition results coming out. The
 * fixture installs speech and voice-detection models in a temporary folder, builds one service
 * over them and wraps its decoders in a gate that a test can hold, fail or count. A test starts an
 * analyzer, attaches a reader, feeds samples and then finalises or cancels. Only after the reader
 * has seen the stream end does it compare texts, times and order with what was fed.
 */
#include "VeloryCore/platform/whisper/WhisperSpeechAnalyzer.h"

#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "tests/fixtures/LiveRecognitionFixture.h"
#include "tests/fixtures/LiveSpeechAssetsFixture.h"
#include "tests/fixtures/SpokenConversation.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestSignals.h"
#include "tests/fixtures/TinyVadModel.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace velory::whisper {
namespace {

using test::SpokenConversation;
using Verdict = test::TinyVadModel::Verdict;

const std::string& steeredModel() { return test::steeredModelBytes(); }
const std::string& realVad() { return test::sileroVadBytes(); }

// Built once and shared by the tests, which take the utterances' sample bounds as the expected
// times.
const SpokenConversation& threeSentences() {
    static const SpokenConversation conversation({
        {"The weather is lovely today, isn't it?", "en-us", 1.0},
        {"I would like a cup of coffee with milk, please.", "en-gb", 1.0},
        {"Tomorrow we are going to the mountains for a long walk.", "en-us", 1.0},
    });
    return conversation;
}

// Appends `samples` in pieces of `chunkSeconds`, calling `between` after each.
template <typename Between>
void feed(SpeechAnalyzer& analyzer, std::span<const float> samples, double chunkSeconds, Between between) {
    // At 16000 samples a second, 0.1 s gives pieces of 1600. The product must be at least 1, or
    // the loop below would never advance.
    const auto chunk = static_cast<std::size_t>(chunkSeconds * 16000);
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        // The last piece may be shorter: 4000 samples in pieces of 1600 go out as 1600, 1600 and
        // 800.
        const std::size_t count = std::min(chunk, samples.size() - at);
        analyzer.append(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                           samples.begin() + static_cast<std::ptrdiff_t>(at + count)));
        // Runs on the feeding thread, so a callback that waits holds back the next piece.
        between();
    }
}

void feed(SpeechAnalyzer& analyzer, std::span<const float> samples) {
    feed(analyzer, samples, 0.1, [] {});
}

class WhisperSpeechAnalyzerTest : public ::testing::Test {
protected:
    std::shared_ptr<WhisperSpeechAnalyzer> makeAnalyzer(const std::string& vadBytes = realVad(),
                                                        WhisperSpeechAnalyzer::Settings settings = {},
                                                        const std::string& modelBytes = steeredModel()) {
        // Only the first call in a test builds the service. Models and settings passed to a later
        // call would have no effect.
        if (!service_) {
            service_ = std::make_shared<LinuxSpeechRecognitionService>(
                test::installedLiveAssets(folder_ / "Models", modelBytes, vadBytes),
                LinuxSpeechRecognitionService::Settings{settings, 2},
                [this](std::unique_ptr<WhisperDecoder> real) { return gate_.wrap(std::move(real)); });
        }
        auto analyzer = std::dynamic_pointer_cast<WhisperSpeechAnalyzer>(service_->makeAnalyzer("en-US"));
        analyzer->start({});
        return analyzer;
    }

    // Members are destroyed in reverse order, so the service goes first, while the gate its
    // decoder wrapper points to and the folder with its models still exist.
    test::TempDir folder_;
    test::DecoderGate gate_;
    std::shared_ptr<LinuxSpeechRecognitionService> service_;
};

TEST_F(WhisperSpeechAnalyzerTest, ThreeSentencesWithPausesGiveThreeFinalsAtTheirBounds) {
    auto analyzer = makeAnalyzer();
    test::ResultReader reader(analyzer);
    feed(*analyzer, threeSentences().samples());
    analyzer->finalizeThroughEndOfInput();
    ASSERT_TRUE(reader.waitForEnd());
    EXPECT_EQ(reader.error(), nullptr);

    const auto finals = reader.finals();
    const auto& spoken = threeSentences().utterances();
    // Fatal on a mismatch, because the loop indexes both lists with one counter.
    ASSERT_EQ(finals.size(), spoken.size());
    for (std::size_t i = 0; i < spoken.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(finals[i].text.empty());
        EXPECT_NEAR(*finals[i].startSeconds, spoken[i].startSeconds(), 0.3);
        EXPECT_NEAR(*finals[i].endSeconds, spoken[i].endSeconds(), 0.3);
    }
}

TEST_F(WhisperSpeechAnalyzerTest, VolatileResultsPrecedeTheirFinalAndShareItsStart) {
    auto analyzer = makeAnalyzer();
    test::ResultReader reader(analyzer);
    // Letting the analyzer go idle after each 0.1 s gives volatile decodes their turn. Fed at full
    // speed, a sentence could close before one had run.
    feed(*analyzer, threeSentences().samples(), 0.1, [&] { analyzer->waitUntilIdle(); });
    analyzer->finalizeThroughEndOfInput();
    ASSERT_TRUE(reader.waitForEnd());

    const auto results = reader.results();
    int finals = 0;
    // Start of the first volatile result since the last final. Later volatiles and the final must
    // repeat it exactly; the final then clears it for the next utterance.
    std::optional<double> openStart;
    int volatilesOfOpen = 0;
    for (const auto& result : results) {
        if (!result.isFinal) {
            if (!openStart) openStart = result.startSeconds;
            EXPECT_EQ(result.startSeconds, openStart) << "a volatile result moved its start";
            EXPECT_GT(*result.endSeconds, *result.startSeconds);
            ++volatilesOfOpen;
            continue;
        }
        ++finals;
        EXPECT_GE(volatilesOfOpen, 1) << "final " << finals << " came without a volatile result before it";
        if (openStart) {
            EXPECT_EQ(result.startSeconds, openStart);
        }
        openStart.reset();
        volatilesOfOpen = 0;
    }
    EXPECT_EQ(finals, 3);
    // A leftover count would mean that an utterance showed volatile text and never got its final.
    EXPECT_EQ(volatilesOfOpen, 0) << "volatile results after the last final";
}

TEST_F(WhisperSpeechAnalyzerTest, UnbrokenSpeechIsCutIntoContiguousFinalsOfAtMost25Seconds) {
    auto analyzer = makeAnalyzer(test::TinyVadModel::bytes(Verdict::alwaysSpeech));
    test::ResultReader reader(analyzer);
    const std::vector<float> speech = test::tone(60.0);
    feed(*analyzer, speech, 5.0, [] {});
    analyzer->finalizeThroughEndOfInput();
    ASSERT_TRUE(reader.waitForEnd());

    const auto finals = reader.finals();
    // Two finals of at most 25 s cover only 50 of the 60 seconds, so at least three are needed.
    ASSERT_GE(finals.size(), 3u);
    EXPECT_NEAR(*finals.front().startSeconds, 0.0, 0.1);
    EXPECT_NEAR(*finals.back().endSeconds, 60.0, 0.05);
    for (std::size_t i = 0; i < finals.size(); ++i) {
        EXPECT_LE(*finals[i].endSeconds - *finals[i].startSeconds, 25.0 + 1e-6);
        if (i > 0) {
            // Each cut must end one final and start the next at the same time, so that no audio is
            // lost or decoded twice at the seam.
            EXPECT_DOUBLE_EQ(*finals[i].startSeconds, *finals[i - 1].endSeconds) << "gap before final " << i;
        }
    }
}

TEST_F(WhisperSpeechAnalyzerTest, NeverSpeechGivesNoResults) {
    auto analyzer = makeAnalyzer(test::TinyVadModel::bytes(Verdict::neverSpeech));
    test::ResultReader reader(analyzer);
    feed(*analyzer, test::tone(5.0));
    analyzer->finalizeThroughEndOfInput();
    ASSERT_TRUE(reader.waitForEnd());
    EXPECT_TRUE(reader.results().empty());
    // Silence must not reach the decoder at all; an empty result list alone would also fit decodes
    // that gave no text.
    EXPECT_EQ(gate_.decodes(), 0);
}

TEST_F(WhisperSpeechAnalyzerTest, AnUtteranceWithoutTextEndsWithAnEmptyVolatileResult) {
    test::TinyWhisperModel::Options silent;
    silent.speech = test::TinyWhisperModel::Speech::endOfText;
    auto analyzer = makeAnalyzer(realVad(), {}, test::TinyWhisperModel::bytes(silent));
    test::ResultReader reader(analyzer);
    feed(*analyzer, threeSentences().samples());
    analyzer->finalizeThroughEndOfInput();
    ASSERT_TRUE(reader.waitForEnd());

    // No final (the live line is cleared only by a non-empty one); each utterance closes
    // with an empty volatile result over its range instead.
    EXPECT_TRUE(reader.finals().empty());
    std::vector<SpeechRecognitionResult> lastOfEach;
    for (const auto& result : reader.results()) {
        EXPECT_TRUE(result.text.empty());
        // Keeps the latest result for each start time: starts a, a, b leave the second a and then
        // b. This relies on the results of one utterance sharing their exact start.
        if (!lastOfEach.empty() && lastOfEach.back().startSeconds == result.startSeconds) lastOfEach.pop_back();
        lastOfEach.push_back(result);
    }
    ASSERT_EQ(lastOfEach.size(), 3u);
    for (std::size_t i = 0; i < lastOfEach.size(); ++i)
        EXPECT_NEAR(*lastOfEach[i].endSeconds, threeSentences().utterances()[i].endSeconds(), 0.3);
}

TEST_F(WhisperSpeechAnalyzerTest, FinishingMidSentenceDeliversThatFinalThenEnds) {
    auto analyzer = makeAnalyzer();
    test::ResultReader reader(analyzer);
    const auto& spoken = threeSentences().utterances().front();
    // With bounds of 16000 and 48000 the feed would stop at sample 32000, or 2.0 s. No pause
    // follows, so it is finalising that closes the utterance.
    const std::size_t middle = (spoken.startSample + spoken.endSample) / 2;
    feed(*analyzer, std::span<const float>(threeSentences().samples()).first(middle));
    analyzer->finalizeThroughEndOfInput();
    ASSERT_TRUE(reader.waitForEnd());
    EXPECT_EQ(reader.error(), nullptr);

    const auto finals = reader.finals();
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_NEAR(*finals[0].startSeconds, spoken.startSeconds(), 0.3);
    // Tighter than the 0.3 s allowed for detected bounds, because here the end of input sets the
    // end.
    EXPECT_NEAR(*finals[0].endSeconds, static_cast<double>(middle) / 16000, 0.05);
    // Appending after the end changes nothing.
    const std::size_t before = reader.results().size();
    analyzer->append(test::tone(1.0));
    // Gives wrongly accepted audio time to produce a result before the counts are compared.
    analyzer->waitUntilIdle();
    EXPECT_EQ(reader.results().size(), before);
}

TEST_F(WhisperSpeechAnalyzerTest, AppendNeverWaitsForAHeldDecoderAndEveryFinalArrivesInOrder) {
    // Held before the analyzer exists, so that not even the first decode can slip through.
    gate_.hold();
    auto analyzer = makeAnalyzer();
    test::ResultReader reader(analyzer);
    std::vector<float> minute;
    while (minute.size() < 60u * 16000) test::add(minute, threeSentences().samples());
    minute.resize(60u * 16000);
    feed(*analyzer, minute);  // returns although nothing can be decoded
    // Shows that a decode really was waiting at the gate, and not merely that none had been asked
    // for.
    ASSERT_TRUE(gate_.waitForDecodes(1));
    gate_.release();
    analyzer->finalizeThroughEndOfInput();
    ASSERT_TRUE(reader.waitForEnd());
    EXPECT_EQ(reader.error(), nullptr);

    const auto results = reader.results();
    // Below any real time, so a first result starting at 0 passes.
    double lastFinalEnd = -1;
    int finals = 0;
    for (const auto& result : results) {
        if (result.isFinal) {
            EXPECT_GE(*result.startSeconds, lastFinalEnd) << "finals out of order";
            lastFinalEnd = *result.endSeconds;
            ++finals;
        } else {
            EXPECT_GE(*result.startSeconds, lastFinalEnd) << "a volatile result after its own final";
        }
    }
    // Every sentence of the minute (the last one may be cut by the end of input).
    EXPECT_GE(finals, 14);
}

TEST_F(WhisperSpeechAnalyzerTest, PastTheBacklogCapTheStreamFails) {
    gate_.hold();
    WhisperSpeechAnalyzer::Settings settings;
    settings.backlogLimitSeconds = 20;  // a minute would do too, but costs more time
    auto analyzer = makeAnalyzer(test::TinyVadModel::bytes(Verdict::alwaysSpeech), settings);
    test::ResultReader reader(analyzer);
    // Passes the 20 s cap with 10 s to spare while the decoder is held, so the failure has to come
    // without any decode finishing.
    feed(*analyzer, test::tone(30.0));
    ASSERT_TRUE(reader.waitForEnd());
    // Must be fatal: rethrowing a null exception pointer is undefined.
    ASSERT_NE(reader.error(), nullptr);
    EXPECT_THROW(std::rethrow_exception(reader.error()), SpeechRecognitionServiceError);
    analyzer->finalizeThroughEndOfInput();  // the stream has already ended: nothing to finalise
    gate_.release();
}

TEST_F(WhisperSpeechAnalyzerTest, CancelStopsAHeldDecode) {
    gate_.hold();
    auto analyzer = makeAnalyzer(test::TinyVadModel::bytes(Verdict::alwaysSpeech));
    test::ResultReader reader(analyzer);
    feed(*analyzer, test::tone(3.0));
    // Makes sure that the cancel meets a decode in progress and not an idle analyzer.
    ASSERT_TRUE(gate_.waitForDecodes(1));
    analyzer->cancelAndFinishNow();  // returns although the gate stays closed
    // Read straight after the cancel returns, so the decode must have stopped by then.
    EXPECT_EQ(gate_.stoppedDecodes(), 1);
    ASSERT_TRUE(reader.waitForEnd());
    // Cancelling is a normal end, unlike the backlog overflow, which ends the stream with an
    // error.
    EXPECT_EQ(reader.error(), nullptr);
    EXPECT_TRUE(reader.results().empty());
}

TEST_F(WhisperSpeechAnalyzerTest, AFailingDecodeFailsTheStream) {
    // A large count, so that a later decode does not succeed and hide the failure.
    gate_.failNextDecodes(1000);
    auto analyzer = makeAnalyzer(test::TinyVadModel::bytes(Verdict::alwaysSpeech));
    test::ResultReader reader(analyzer);
    feed(*analyzer, test::tone(3.0));
    ASSERT_TRUE(reader.waitForEnd());
    EXPECT_NE(reader.error(), nullptr);
    // Finalising a stream that has already failed must return without throwing; an exception here
    // would fail the test.
    analyzer->finalizeThroughEndOfInput();
}

}  // namespace
}  // namespace velory::whisper
