// Speaker labels from diarization: spoolAudio files written by a real ChunkedAudioBuffer, read
// back by the service and analysed by a scripted engine, then every segment labelled by
// the speaker who talked most during it.
#include "VeloryCore/sessions/SpeakerDiarizationService.h"

#include "VeloryCore/platform/linux/NoSpeakerDiarizationEngine.h"
#include "VeloryCore/platform/simulated/SimulatedDiarizationEngine.h"
#include "tests/fixtures/SpoolRecording.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace velory {
namespace {

using Channel = DualAudioCapture::Channel;
using Outcome = SimulatedDiarizationEngine::Outcome;

using Spool = test::SpoolRecording;
constexpr auto spoolAudio = test::spoolRecording;

// Sample i has a value of its own, so the samples the engine got show where they came from.
std::vector<float> recording(std::size_t count, float base) {
    std::vector<float> samples(count);
    // The ramp repeats every 1000 samples: with base 0.1, sample 1500 is 0.1 + 500 * 0.0001 =
    // 0.15. Bases 0.1 and -0.1 give ranges that do not meet, so swapped channels would show in the
    // comparison.
    for (std::size_t i = 0; i < count; ++i) samples[i] = base + static_cast<float>(i % 1000) * 1e-4f;
    return samples;
}

// The label starts out empty, so a label in the result must come from the service.
TranscribedSegment segment(Channel channel, double start, double end) {
    return TranscribedSegment{0, start, end, "text", channel, std::nullopt};
}

SpeakerTurn turn(float start, float end, std::vector<int> speakers) { return {start, end, std::move(speakers)}; }
DiarizationResult result(int count, std::vector<SpeakerTurn> turns) { return {count, std::move(turns)}; }

constexpr Channel kMic = Channel::microphone;
constexpr Channel kSys = Channel::systemAudio;

// Each case runs diarize() once on a fresh engine and service. Expected labels follow from the
// channel and the speaker count: a single local speaker is "You" and several are numbered, while
// remote speakers get letters even when there is only one. Without a usable result, or without an
// overlapping turn when there are several speakers, a segment falls back to "You" or "Remote".
TEST(SpeakerDiarizationService, LabelsSegmentsFromEachChannelsResult) {
    struct Case {
        const char* name;
        std::optional<std::size_t> micSamples;     // none: no microphone file
        std::optional<std::size_t> systemSamples;  // none: no system file
        // Answers are used up in call order, so a channel that is not diarized takes none: in the
        // 15,999-sample case the first answer goes to the system channel. An exception_ptr makes
        // that call fail.
        std::vector<Outcome> script;               // engine answers, microphone first
        std::vector<TranscribedSegment> segments;
        // Parallel to segments: labels[i] belongs to segments[i].
        std::vector<std::string> labels;
        // One entry for each expected engine call, so its size is also the expected number of
        // calls.
        std::vector<std::size_t> diarizedSampleCounts;
        // Last and defaulted, so a case names it only when the count passed in should exceed what
        // the file holds.
        std::int64_t micCountExtra = 0;  // added to the sample count handed to the service
    };
    // In twoLocalSpeakersByLargerOverlap, segment 0 to 1.5 has 1.2 s of speaker 0 against 0.3 s of
    // speaker 1, and segment 1 to 3 has 0.2 s against 1.8 s. In the tie case both speakers talk
    // for 0.5 s; engine speaker 2 spoke first and so bears number 1, and that label number, not
    // the engine's index, decides. In onlySingleSpeakerTurnsCount the two-speaker turn is ignored,
    // so 0.2 s of speaker 1 settles the label. Letters end at H, so the ninth remote voice stays
    // "Remote".
    const std::vector<Case> cases{
        {"noFilesGiveDefaultLabels", std::nullopt, std::nullopt, {},
         {segment(kMic, 0, 1), segment(kSys, 0, 1)}, {"You", "Remote"}, {}},
        {"twoLocalSpeakersByLargerOverlap", 48'000, std::nullopt,
         {result(2, {turn(0, 1.2f, {0}), turn(1.2f, 3, {1})})},
         {segment(kMic, 0, 1.5), segment(kMic, 1, 3), segment(kMic, 5, 6), segment(kSys, 0, 1)},
         {"Speaker 1", "Speaker 2", "You", "Remote"}, {48'000}},
        {"oneLocalSpeakerIsYou", 48'000, std::nullopt, {result(1, {turn(0, 3, {0})})},
         {segment(kMic, 0, 1)}, {"You"}, {48'000}},
        {"oneRemoteSpeakerIsSpeakerAEverywhere", std::nullopt, 48'000, {result(1, {turn(0, 1, {0})})},
         {segment(kSys, 0, 1), segment(kSys, 2, 3)}, {"Speaker A", "Speaker A"}, {48'000}},
        {"ninthRemoteSpeakerToAppearIsRemote", std::nullopt, 48'000,
         {result(9, {turn(0, 1, {8}), turn(1, 2, {7}), turn(2, 3, {6}), turn(3, 4, {5}), turn(4, 5, {4}),
                     turn(5, 6, {3}), turn(6, 7, {2}), turn(7, 8, {1}), turn(8, 9, {0}), turn(9, 10, {8})})},
         {segment(kSys, 0, 1), segment(kSys, 1, 2), segment(kSys, 2, 3), segment(kSys, 3, 4), segment(kSys, 4, 5),
          segment(kSys, 5, 6), segment(kSys, 6, 7), segment(kSys, 7, 8), segment(kSys, 8, 9), segment(kSys, 9, 10)},
         {"Speaker A", "Speaker B", "Speaker C", "Speaker D", "Speaker E", "Speaker F", "Speaker G", "Speaker H",
          "Remote", "Speaker A"},
         {48'000}},
        {"localSpeakersAreNumberedInTheOrderTheyFirstSpeak", 48'000, std::nullopt,
         {result(3, {turn(0, 1, {2}), turn(1, 2, {0}), turn(2, 3, {2}), turn(3, 4, {1})})},
         {segment(kMic, 0, 1), segment(kMic, 1, 2), segment(kMic, 2, 3), segment(kMic, 3, 4)},
         {"Speaker 1", "Speaker 2", "Speaker 1", "Speaker 3"}, {48'000}},
        {"remoteSpeakersAreLetteredByTimeNotByListOrder", std::nullopt, 48'000,
         {result(2, {turn(0, 1, {1}), turn(1, 2, {0})})},
         {segment(kSys, 1, 2), segment(kSys, 0, 1)}, {"Speaker B", "Speaker A"}, {48'000}},
        {"channelOf15999SamplesIsNotDiarized", 15'999, 16'000,
         {result(2, {turn(0, 1, {1})})},
         {segment(kMic, 0, 1), segment(kSys, 0, 1)}, {"You", "Speaker A"}, {16'000}},
        {"turnTouchingTheEdgeDoesNotCount", 48'000, std::nullopt,
         {result(2, {turn(0, 1, {0}), turn(2, 3, {1})})},
         {segment(kMic, 1, 2)}, {"You"}, {48'000}},
        {"tieGoesToTheLowestSpeakerNumber", 48'000, std::nullopt,
         {result(3, {turn(0, 0.5f, {2}), turn(0.5f, 1, {1})})},
         {segment(kMic, 0, 1)}, {"Speaker 1"}, {48'000}},
        {"onlySingleSpeakerTurnsCount", 48'000, 48'000,
         {result(2, {turn(0, 2, {0, 1}), turn(1.8f, 2, {1})}), result(2, {turn(0, 2, {}), turn(0, 0.1f, {0})})},
         {segment(kMic, 0, 2), segment(kSys, 1, 2)}, {"Speaker 1", "Remote"}, {48'000, 48'000}},
        {"noSpeakerFoundIsNoResult", std::nullopt, 48'000, {result(0, {turn(0, 3, {0})})},
         {segment(kSys, 0, 1)}, {"Remote"}, {48'000}},
        {"failedDiarizeKeepsThatChannelsDefault", 48'000, 48'000,
         {std::make_exception_ptr(std::runtime_error("engine fault")), result(1, {})},
         {segment(kMic, 0, 1), segment(kSys, 0, 1)}, {"You", "Speaker A"}, {48'000, 48'000}},
        {"countLargerThanTheFileReadsTheFile", 20'000, std::nullopt, {result(2, {turn(0, 1, {1})})},
         {segment(kMic, 0, 1)}, {"Speaker 1"}, {20'000}, 1'000'000},
        {"emptySegmentListStillDiarizes", 16'000, 16'000, {result(2, {})}, {}, {}, {16'000, 16'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto engine = SimulatedDiarizationEngine::make();
        engine->setScript(c.script);
        // A new engine and service for each case keep the call and creation counts below from
        // carrying over.
        SpeakerDiarizationService service(engine->factory());

        std::optional<Spool> mic, sys;
        std::vector<float> micAudio, sysAudio;
        // The samples are kept in micAudio as well as written to disk, to be compared later with
        // what the engine received. A channel without a file leaves its vector empty.
        if (c.micSamples) mic = spoolAudio(dir, micAudio = recording(*c.micSamples, 0.1f));
        if (c.systemSamples) sys = spoolAudio(dir, sysAudio = recording(*c.systemSamples, -0.1f));
        // A channel without a file is passed as no path and a count of 0. With the extra million,
        // the microphone count is 1,020,000 for a file of 20,000 samples, and the engine must
        // still get 20,000.
        const auto labelled =
            service.diarize(mic ? std::optional(mic->path) : std::nullopt, mic ? mic->samples + c.micCountExtra : 0,
                            sys ? std::optional(sys->path) : std::nullopt, sys ? sys->samples : 0, c.segments);

        // Fatal, because the loop indexes labels and segments by the same i.
        ASSERT_EQ(labelled.size(), c.segments.size());
        for (std::size_t i = 0; i < labelled.size(); ++i) {
            EXPECT_EQ(labelled[i].speakerLabel, c.labels[i]) << i;
            // With the label removed, the whole segment can be compared at once, so a change to
            // its times, text or channel fails here.
            TranscribedSegment unlabelled = labelled[i];
            unlabelled.speakerLabel.reset();
            EXPECT_EQ(unlabelled, c.segments[i]) << i;  // order and every other field kept
        }
        const auto calls = engine->diarizeCalls();
        ASSERT_EQ(calls.size(), c.diarizedSampleCounts.size());
        for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].samples.size(), c.diarizedSampleCounts[i]);
        // The engine got the recorded samples themselves, microphone first.
        std::vector<const std::vector<float>*> expected;
        // Repeats the service's minimum of 16,000 samples: a channel with 15,999 is left out and
        // one with exactly 16,000 is sent. Both places have to change together.
        if (!micAudio.empty() && micAudio.size() >= 16'000) expected.push_back(&micAudio);
        if (!sysAudio.empty() && sysAudio.size() >= 16'000) expected.push_back(&sysAudio);
        ASSERT_EQ(expected.size(), calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].samples, *expected[i]) << i;
        // One engine serves both channels, and a meeting without files does not create one at all.
        EXPECT_EQ(engine->creations().size(), (mic || sys) ? 1u : 0u);
    }
}

TEST(SpeakerDiarizationService, EngineIsMadeOnceWithItsSettingsAndWorksAgainAfterUnload) {
    test::TempDir dir;
    auto engine = SimulatedDiarizationEngine::make();
    // Two speakers are reported although only one talks, because a lone local speaker would be
    // "You", the same as the default. "Speaker 1" proves that the engine's answer was used. The
    // single answer serves both diarize calls.
    engine->setScript({result(2, {turn(0, 1, {1})})});
    SpeakerDiarizationService service(engine->factory());
    service.unload();  // no engine yet: nothing to release
    EXPECT_EQ(engine->unloadCount(), 0);

    const Spool mic = spoolAudio(dir, recording(16'000, 0.2f));
    const std::vector<TranscribedSegment> segments{segment(kMic, 0, 1)};
    EXPECT_EQ(service.diarize(mic.path, mic.samples, std::nullopt, 0, segments)[0].speakerLabel, "Speaker 1");
    service.unload();
    // Unloading releases the models but keeps the engine object, which is why the second diarize
    // works and only one creation is counted at the end.
    EXPECT_FALSE(engine->modelsLoaded());
    EXPECT_EQ(service.diarize(mic.path, mic.samples, std::nullopt, 0, segments)[0].speakerLabel, "Speaker 1");
    // Still 1 after two calls to unload(), since the first came before there was an engine to pass
    // it on to.
    EXPECT_EQ(engine->unloadCount(), 1);

    const auto creations = engine->creations();
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_FALSE(creations[0].downloadModelsWhenMissing);  // a stop never waits for a download
    EXPECT_TRUE(creations[0].modelSet.empty());
    EXPECT_FALSE(creations[0].verbose);
    EXPECT_TRUE(creations[0].fullRedundancy);
    EXPECT_EQ(creations[0].segmentationWorkers, 4);
    EXPECT_FALSE(creations[0].embeddingWorkers.has_value());
    const auto calls = engine->diarizeCalls();
    ASSERT_EQ(calls.size(), 2u);
    // The two calls stand on either side of the unload, so the first finds the models loaded and
    // the second does not.
    EXPECT_TRUE(calls[0].modelsWereLoaded);
    EXPECT_FALSE(calls[1].modelsWereLoaded);  // the engine loads them again itself
}

// Failing to make the engine is treated differently from a failing analysis: it throws out of
// diarize(), whereas an engine that fails on one channel only costs that channel its labels.
TEST(SpeakerDiarizationService, EngineThatCannotBeMadeFailsTheDiarizeUntilItCanBe) {
    test::TempDir dir;
    auto engine = SimulatedDiarizationEngine::make();
    engine->setCreateFailure(std::make_exception_ptr(std::runtime_error("models missing")));
    SpeakerDiarizationService service(engine->factory());
    const Spool mic = spoolAudio(dir, recording(16'000, 0.2f));
    const std::vector<TranscribedSegment> segments{segment(kMic, 0, 1)};
    EXPECT_THROW(service.diarize(mic.path, mic.samples, std::nullopt, 0, segments), std::runtime_error);
    EXPECT_TRUE(engine->diarizeCalls().empty());
    // Nothing was kept, so the next meeting tries again.
    engine->setCreateFailure(nullptr);
    engine->setScript({result(1, {})});
    // "You" would also be the default label, so this line alone does not show that the engine ran;
    // the creation count after it shows the second attempt.
    EXPECT_EQ(service.diarize(mic.path, mic.samples, std::nullopt, 0, segments)[0].speakerLabel, "You");
    // The failed attempt is counted too: one that threw and one that succeeded.
    EXPECT_EQ(engine->creations().size(), 2u);
}

TEST(SpeakerDiarizationService, UnreadableFilesGiveDefaultLabels) {
    test::TempDir dir;
    auto engine = SimulatedDiarizationEngine::make();
    engine->setScript({result(2, {turn(0, 1, {1})})});
    SpeakerDiarizationService service(engine->factory());
    // One path does not exist and the other is a directory. Both counts are 32,000, above the
    // minimum, so it is the unreadable files and not their length that keep the engine from being
    // called. diarize() absorbs the read errors and does not pass them on.
    const auto labelled = service.diarize(dir / "gone.pcm", 32'000, dir.path(), 32'000,
                                          {segment(kMic, 0, 1), segment(kSys, 0, 1)});
    EXPECT_EQ(labelled[0].speakerLabel, "You");
    EXPECT_EQ(labelled[1].speakerLabel, "Remote");
    EXPECT_TRUE(engine->diarizeCalls().empty());
}

TEST(SpeakerDiarizationService, NoSpeakerEngineLeavesYouAndRemote) {
    test::TempDir dir;
    SpeakerDiarizationService service(NoSpeakerDiarizationEngine::factory());
    // Both recordings are twice the 16,000-sample minimum, so the default labels come from having
    // no speaker engine and not from audio that is too short.
    const Spool mic = spoolAudio(dir, recording(32'000, 0.2f));
    const Spool sys = spoolAudio(dir, recording(32'000, -0.2f));
    const auto labelled = service.diarize(mic.path, mic.samples, sys.path, sys.samples,
                                          {segment(kMic, 0, 1), segment(kSys, 0.5, 1.5), segment(kMic, 1, 2)});
    std::vector<std::optional<std::string>> labels;
    for (const auto& s : labelled) labels.push_back(s.speakerLabel);
    EXPECT_EQ(labels, (std::vector<std::optional<std::string>>{"You", "Remote", "You"}));
    service.unload();
}

// The number of samples is the smallest of three limits: the count asked for, the whole samples in
// the file and a fixed cap.
TEST(SpeakerDiarizationService, ReadSamplesMapsWholeSamplesUpToTheCap) {
    test::TempDir dir;
    const Spool mic = spoolAudio(dir, recording(16'000, 0.3f));
    {
        // Appending keeps the recorded samples: 16,000 floats of 4 bytes are 64,000 bytes, and the
        // tail makes 64,003. Three bytes do not fill a float, so the sample count stays 16,000.
        std::ofstream tail(mic.path, std::ios::binary | std::ios::app);
        tail.write("\x01\x02\x03", 3);  // a part-sample left by a write that broke off
    }
    EXPECT_EQ(SpeakerDiarizationService::readSamples(mic.path, 1'000'000).samples().size(), 16'000u);
    EXPECT_EQ(SpeakerDiarizationService::readSamples(mic.path, 10).samples().size(), 10u);
    EXPECT_TRUE(SpeakerDiarizationService::readSamples(mic.path, 0).samples().empty());
    // A negative count gives no samples. Turned into an unsigned size unchecked, it would become a
    // huge one.
    EXPECT_TRUE(SpeakerDiarizationService::readSamples(mic.path, -5).samples().empty());
    // Here a missing file does throw, unlike in diarize(), which answers with default labels.
    EXPECT_THROW(SpeakerDiarizationService::readSamples(dir / "missing.pcm", 10), std::system_error);

    // A sparse file larger than the cap costs no disk, and mapping it touches no page.
    const auto huge = dir / "huge.pcm";
    {
        // Only the file's length is set and no data is written, so the blocks stay unallocated on
        // file systems with sparse files. The file goes away with the temporary directory.
        const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 600'000'000), 0);
        ::close(fd);
    }
    // 600,000,000 bytes are 150,000,000 floats and 200,000,000 are asked for, so neither explains
    // the result: the cap of 125,000,000 samples, or 500,000,000 bytes, does.
    EXPECT_EQ(SpeakerDiarizationService::readSamples(huge, 200'000'000).samples().size(), 125'000'000u);
}

}  // namespace
}  // namespace velory
