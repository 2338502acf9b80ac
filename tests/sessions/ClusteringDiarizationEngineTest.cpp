// ctest-process-per-case: its cases take up to a minute each under the sanitizers; apart,
// they run beside each other.
// The clustering diarization engine on espeak-ng conversations with known turns, with the
// real Silero VAD: accuracy per case against the one-speaker answer, the same result with
// any number of workers and on every run, cancellation, making and unloading the engine
// (over the VAD model built into the program), and speaker labels through the real
// diarization service on spool files written by the real chunk buffer.
#include "VeloryCore/platform/diarization/ClusteringDiarizationEngine.h"

#include "VeloryCore/platform/whisper/BundledVadModel.h"
#include "VeloryCore/sessions/SpeakerDiarizationService.h"
#include "VeloryCore/support/Cancellation.h"
#include "tests/fixtures/DiarizationConversations.h"
#include "tests/fixtures/LiveSpeechAssetsFixture.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/SpoolRecording.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyVadModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace velory {
namespace {

namespace fs = std::filesystem;
using Channel = DualAudioCapture::Channel;

ClusteringDiarizationEngine::Settings withWorkers(int workers) {
    ClusteringDiarizationEngine::Settings settings;
    settings.workers = workers;
    return settings;
}

std::shared_ptr<ClusteringDiarizationEngine> engineWith(int workers) {
    return std::make_shared<ClusteringDiarizationEngine>(test::sileroVadFile(), withWorkers(workers));
}

// The cases' conversations, spoken once for the whole test program.
const std::vector<std::pair<test::DiarizationCase, test::SpokenConversation>>& spokenCases() {
    static const auto cases = [] {
        std::vector<std::pair<test::DiarizationCase, test::SpokenConversation>> spoken;
        for (auto& c : test::diarizationCases()) {
            const double trailing = c.lines.empty() ? 20.0 : 1.0;  // noise only: 20 s of it
            auto conversation = test::spokenCase(c, trailing);
            spoken.emplace_back(std::move(c), std::move(conversation));
        }
        return spoken;
    }();
    return cases;
}

// The rules every result keeps: turns sorted and apart, one speaker each, within the
// audio; speakers numbered by first appearance; the count is the speakers in turns.
void expectTurnRules(const DiarizationResult& result, double durationSeconds) {
    int nextNew = 0;
    std::set<int> seen;
    float previousEnd = 0;
    for (const SpeakerTurn& turn : result.turns) {
        ASSERT_EQ(turn.speakers.size(), 1u);
        EXPECT_GE(turn.startSeconds, previousEnd);
        EXPECT_LT(turn.startSeconds, turn.endSeconds);
        EXPECT_LE(turn.endSeconds, static_cast<float>(durationSeconds) + 1e-3f);
        const int speaker = turn.speakers[0];
        if (!seen.count(speaker)) {
            EXPECT_EQ(speaker, nextNew) << "speakers are numbered by first appearance";
            ++nextNew;
            seen.insert(speaker);
        }
        previousEnd = turn.endSeconds;
    }
    EXPECT_EQ(result.speakerCount, static_cast<int>(seen.size()));
}

TEST(ClusteringDiarizationEngine, FindsTheSpeakersOfEachConversation) {
    const auto engine = engineWith(4);
    std::string table = "\n| case | speakers found | DER | one-speaker DER | goal |\n|---|---|---|---|---|\n";
    for (const auto& [c, conversation] : spokenCases()) {
        SCOPED_TRACE(c.name);
        const DiarizationResult result = engine->diarize(conversation.samples(), {});
        const double duration = double(conversation.samples().size()) / 16000.0;
        expectTurnRules(result, duration);
        EXPECT_EQ(result.speakerCount, c.expectedSpeakers);
        if (c.expectedSpeakers == 0) {
            EXPECT_TRUE(result.turns.empty());
            table += "| " + c.name + " | " + std::to_string(result.speakerCount) + " | - | - | 0, no turns |\n";
            continue;
        }
        const auto reference = test::referenceTurns(conversation);
        const double rate = test::diarizationErrorRate(reference, result).rate();
        const double oneSpeaker = test::diarizationErrorRate(reference, test::oneSpeakerAnswer(conversation)).rate();
        EXPECT_LE(rate, c.derGoal);
        char row[200];
        std::snprintf(row, sizeof row, "| %s | %d | %.1f%% | %.1f%% | %d, <= %.0f%% |\n", c.name.c_str(),
                      result.speakerCount, rate * 100, oneSpeaker * 100, c.expectedSpeakers, c.derGoal * 100);
        table += row;
    }
    std::printf("%s", table.c_str());
}

// Two minutes each: over that length one voice splits by what it says and voices of one
// synthesiser family come together. A set marked with a known fault is reported, not
// failed, while the engine still gets its count wrong; once it gets it right the test fails
// until the mark is taken away.
TEST(ClusteringDiarizationEngine, CountsTheSpeakersOfTwoMinuteConversations) {
    const auto engine = engineWith(4);
    std::string table = "\n| set | speakers found | DER | goal | known fault |\n|---|---|---|---|---|\n";
    for (const auto& c : test::twoMinuteCases()) {
        SCOPED_TRACE(c.name);
        const test::SpokenConversation conversation = test::spokenCase(c);
        const DiarizationResult result = engine->diarize(conversation.samples(), {});
        expectTurnRules(result, double(conversation.samples().size()) / 16000.0);
        const double rate = test::diarizationErrorRate(test::referenceTurns(conversation), result).rate();
        const bool right = result.speakerCount == c.expectedSpeakers && rate <= c.derGoal;
        if (c.knownFault.empty()) {
            EXPECT_EQ(result.speakerCount, c.expectedSpeakers);
            EXPECT_LE(rate, c.derGoal);
        } else {
            EXPECT_FALSE(right) << "mended, take the mark away: " << c.knownFault;
        }
        char row[300];
        std::snprintf(row, sizeof row, "| %s | %d | %.1f%% | %d, <= %.0f%% | %s |\n", c.name.c_str(), result.speakerCount,
                      rate * 100, c.expectedSpeakers, c.derGoal * 100, c.knownFault.c_str());
        table += row;
    }
    std::printf("%s", table.c_str());
}

// The evidence that keeps two clusters apart grows with the recording, so a rule fitted to
// minutes must not count more speakers as a meeting goes on: two minutes of three voices,
// laid end to end eight times over, have the speakers they have once.
TEST(ClusteringDiarizationEngine, CountsAConversationSpokenOverAndOverAsOnce) {
    const auto cases = test::twoMinuteCases();
    const auto threeVoices =
        std::find_if(cases.begin(), cases.end(), [](const auto& c) { return c.name == "3 voices, 2 min"; });
    ASSERT_NE(threeVoices, cases.end());
    const test::SpokenConversation conversation = test::spokenCase(*threeVoices);
    const auto once = test::referenceTurns(conversation);
    const double length = double(conversation.samples().size()) / 16000.0;
    std::vector<float> samples;
    std::vector<test::ReferenceTurn> reference;
    for (int time = 0; time < 8; ++time) {
        samples.insert(samples.end(), conversation.samples().begin(), conversation.samples().end());
        for (test::ReferenceTurn turn : once) {
            turn.startSeconds += time * length;
            turn.endSeconds += time * length;
            reference.push_back(turn);
        }
    }
    const DiarizationResult result = engineWith(4)->diarize(samples, {});
    expectTurnRules(result, double(samples.size()) / 16000.0);
    EXPECT_EQ(result.speakerCount, threeVoices->expectedSpeakers);
    EXPECT_LE(test::diarizationErrorRate(reference, result).rate(), threeVoices->derGoal);
}

TEST(ClusteringDiarizationEngine, GivesTheSameResultWithAnyWorkersOnEveryRun) {
    const auto one = engineWith(1);
    const auto four = engineWith(4);
    for (const auto& [c, conversation] : spokenCases()) {
        SCOPED_TRACE(c.name);
        const DiarizationResult first = one->diarize(conversation.samples(), {});
        EXPECT_EQ(four->diarize(conversation.samples(), {}), first);
        EXPECT_EQ(four->diarize(conversation.samples(), {}), first);
        EXPECT_EQ(one->diarize(conversation.samples(), {}), first);
    }
}

TEST(ClusteringDiarizationEngine, RecordingsWithoutSpeech) {
    const auto engine = engineWith(2);
    const std::vector<float> silence(16000 * 5, 0.0f);
    const std::vector<float> tooShort(100, 0.1f);
    for (const auto* samples : {&silence, &tooShort, static_cast<const std::vector<float>*>(nullptr)}) {
        const std::span<const float> given = samples ? std::span<const float>(*samples) : std::span<const float>();
        EXPECT_EQ(engine->diarize(given, {}), DiarizationResult{});
    }
}

using Spool = test::SpoolRecording;
constexpr auto spool = test::spoolRecording;

int threadsOfThisProcess() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

TEST(ClusteringDiarizationEngine, StopsDuringATenMinuteChannelAndLeavesNoThread) {
    // Ten minutes of the first conversation, over and over.
    const auto& speech = spokenCases().front().second.samples();
    std::vector<float> channel;
    channel.reserve(16000 * 600);
    while (channel.size() < 16000 * 600) channel.insert(channel.end(), speech.begin(), speech.end());

    const auto engine = engineWith(4);
    const int before = threadsOfThisProcess();
    std::stop_source stop;
    std::exception_ptr thrown;
    std::atomic<bool> finished{false};
    std::thread caller([&] {
        try {
            engine->diarize(channel, stop.get_token());
        } catch (...) {
            thrown = std::current_exception();
        }
        finished = true;
    });
    // The caller and its workers are running once there are more threads than the caller.
    while (threadsOfThisProcess() < before + 2 && !finished) std::this_thread::yield();
    stop.request_stop();
    caller.join();
    ASSERT_TRUE(thrown) << "the diarization ended before its workers were seen";
    EXPECT_THROW(std::rethrow_exception(thrown), CancellationError);
    EXPECT_EQ(threadsOfThisProcess(), before);

    // The engine is fine afterwards.
    const auto& [c, conversation] = spokenCases().front();
    EXPECT_EQ(engine->diarize(conversation.samples(), {}).speakerCount, c.expectedSpeakers);
}

// The VAD model is part of the program: an engine is made with no models folder, no hub
// and no network, from the built-in copy, and made again after its models were released.
TEST(ClusteringDiarizationEngineCreation, UsesTheBuiltInVadModelWithoutAnyNetwork) {
    test::ScopedEnvironment home("HOME", std::nullopt);
    test::ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnvironment hub("VELORY_VAD_HUB_URL", "http://127.0.0.1:9/unreachable");
    DiarizationConfiguration configuration;
    configuration.segmentationWorkers = 2;
    configuration.downloadModelsWhenMissing = true;  // nothing to download either way
    const auto engine = ClusteringDiarizationEngine::factory()(configuration, {});
    ASSERT_NE(engine, nullptr);

    auto& clustering = dynamic_cast<ClusteringDiarizationEngine&>(*engine);
    EXPECT_EQ(clustering.settings().workers, std::min(2, static_cast<int>(std::thread::hardware_concurrency())));
    EXPECT_TRUE(clustering.modelsLoaded());
    const auto& [c, conversation] = spokenCases().front();
    const DiarizationResult before = engine->diarize(conversation.samples(), {});
    EXPECT_EQ(before.speakerCount, c.expectedSpeakers);
    engine->unloadModels();
    EXPECT_FALSE(clustering.modelsLoaded());
    EXPECT_EQ(engine->diarize(conversation.samples(), {}), before);
    EXPECT_TRUE(clustering.modelsLoaded());
    // The built-in engine hears what an engine over the bootstrap's file hears.
    EXPECT_EQ(engineWith(2)->diarize(conversation.samples(), {}), before);
}

TEST(ClusteringDiarizationEngineCreation, TheBuiltInModelIsThePinnedFileAndADamagedCopyIsRefused) {
    const std::span<const char> model = whisper::BundledVadModel::bytes();
    EXPECT_EQ(std::string(model.begin(), model.end()), test::sileroVadBytes());
    EXPECT_EQ(whisper::BundledVadModel::problem(model), std::nullopt);

    std::string damaged(model.begin(), model.end());
    damaged[damaged.size() / 2] ^= 0x01;
    const auto problem = whisper::BundledVadModel::problem(damaged);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("is not the pinned one"), std::string::npos) << *problem;
    EXPECT_TRUE(whisper::BundledVadModel::problem({}).has_value());
}

TEST(ClusteringDiarizationEngine, ABrokenVadFileFailsTheServiceAndIsNotRead) {
    test::TempDir folder;
    const auto broken = folder / "vad.bin";
    test::TinyVadModel::write(broken, test::TinyVadModel::Verdict::alwaysSpeech, /*cutShort=*/true);
    EXPECT_THROW(ClusteringDiarizationEngine(broken, withWorkers(1)), DiarizationEngineError);

    // The service's diarize fails with the engine's error, and its caller falls back to
    // "You" and "Remote".
    SpeakerDiarizationService service(ClusteringDiarizationEngine::factory(broken));
    const Spool channel = spool(folder, spokenCases().front().second.samples());
    EXPECT_THROW(service.diarize(channel.path, channel.samples, std::nullopt, 0, {}), DiarizationEngineError);
}

// One segment per utterance, as the chunk transcription would give them.
std::vector<TranscribedSegment> segmentsOf(const test::SpokenConversation& conversation, Channel channel) {
    std::vector<TranscribedSegment> segments;
    std::int64_t index = 0;
    for (const auto& utterance : conversation.utterances())
        segments.push_back({index++, utterance.startSeconds(), utterance.endSeconds(), utterance.text, channel, std::nullopt});
    return segments;
}

TEST(ClusteringDiarizationEngine, LabelsMeetingSegmentsThroughTheService) {
    test::TempDir dir;
    const auto& mixed = spokenCases()[0].second;  // male and female, male first
    const auto& single = spokenCases()[3].second;  // one voice
    const Spool twoVoices = spool(dir, mixed.samples());
    const Spool oneVoice = spool(dir, single.samples());

    SpeakerDiarizationService service(ClusteringDiarizationEngine::factory());

    auto segments = segmentsOf(mixed, Channel::microphone);
    auto system = segmentsOf(single, Channel::systemAudio);
    segments.insert(segments.end(), system.begin(), system.end());
    const auto labelled = service.diarize(twoVoices.path, twoVoices.samples, oneVoice.path, oneVoice.samples, segments);
    ASSERT_EQ(labelled.size(), segments.size());
    for (std::size_t i = 0; i < labelled.size(); ++i) {
        if (labelled[i].channel == Channel::microphone) {
            const auto& voice = mixed.utterances()[static_cast<std::size_t>(labelled[i].index)].voice;
            EXPECT_EQ(labelled[i].speakerLabel, voice == mixed.utterances()[0].voice ? "Speaker 1" : "Speaker 2") << i;
        } else {
            EXPECT_EQ(labelled[i].speakerLabel, "Speaker A") << i;
        }
    }

    // One voice on the microphone is the user.
    const auto alone = service.diarize(oneVoice.path, oneVoice.samples, std::nullopt, 0, segmentsOf(single, Channel::microphone));
    for (const auto& segment : alone) EXPECT_EQ(segment.speakerLabel, "You");
    service.unload();
}

}  // namespace
}  // namespace velory
