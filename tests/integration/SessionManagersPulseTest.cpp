// ctest-labels: sessions
// ctest-resource-lock: pulse
// Meetings and monologues against the real PulseAudio server of the tests: espeak-ng speech
// played into "micsink" is what the microphone "testmic" hears, speech played into
// "testsink" is system audio. Chunks go to a transcription endpoint on 127.0.0.1 through
// the real WhisperAPIClient, which answers each request with a numbered text; the streaming
// pipelines run the real whisper.cpp recogniser (a steered tiny model and the real Silero
// voice activity model), so the segments' places on the time line are what the VAD heard.
#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/platform/pulse/PulseAudioBackend.h"
#include "VeloryCore/platform/simulated/SimulatedDiarizationEngine.h"
#include "VeloryCore/sessions/MeetingSessionManager.h"
#include "VeloryCore/sessions/MonologueSessionManager.h"
#include "VeloryCore/transcription/AppleSpeechTranscriber.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"
#include "VeloryCore/transcription/WhisperAPIClient.h"
#include "tests/fixtures/LiveSpeechAssetsFixture.h"
#include "tests/fixtures/PulseTestServer.h"
#include "tests/fixtures/SessionRecorder.h"
#include "tests/fixtures/SettlingAudioBackend.h"
#include "tests/fixtures/SpokenConversation.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TranscriptionServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velory {
namespace {

using Channel = DualAudioCapture::Channel;
using test::TranscriptionReply;

// Drives whole sessions from playback to result, in two styles. Chunked sessions send audio to the
// local endpoint, whose numbered answers show the order of the requests; streaming sessions run
// the live recogniser, and their segments are compared with the known places of the utterances in
// the played file. A test builds a manager on the settling backend, attaches the recorder, starts,
// plays, settles and stops, in that order, because sound still on its way at the stop would be
// missing from the result. Each test ends by checking that the spool holds nothing and that the
// process has as many recording streams as before.
const WhisperConfiguration kConfig{"", "whisper-large-v3-turbo", "en", "", "json"};

class SessionManagersOnPulse : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip comes before anything is built, and the test body does not run after it, so the
        // null pointers are never used.
        if (!test::pulseServerConfigured()) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
        backend_ = std::make_unique<PulseAudioBackend>("velory-tests");
        settling_ = std::make_unique<test::SettlingAudioBackend>(*backend_, dir_.path());
        // Requests are numbered from zero and the texts from one: request 0 is answered "Sentence
        // 1.", request 1 "Sentence 2.".
        server_.setResponder([](const test::SeenTranscriptionRequest& request) {
            return TranscriptionReply::text("Sentence " + std::to_string(request.number + 1) + ".");
        });
        // Taken before any session runs. The tests compare against this count rather than zero, so
        // streams that were already there do not matter.
        outputsBefore_ = velory::test::sourceOutputsOfThisProcess();
    }

    std::shared_ptr<TranscriptionProvider> client() {
        return std::make_shared<WhisperAPIClient>(server_.url(), "gsk_testkey0123456789");
    }
    std::filesystem::path speech(const std::string& name, const std::string& text) {
        const auto file = dir_ / (name + ".wav");
        test::writeSpeechWav(file, text);
        return file;
    }
    // The live recogniser on this desktop, as a session's engine for one channel.
    std::shared_ptr<StreamingTranscriptionEngine> liveEngine() {
        // The recogniser is built on first use, so the chunked tests never load its models. Later
        // calls share it and the locale reservations, while each call returns a transcriber of its
        // own, as a meeting needs one per channel.
        if (!recognition_) {
            recognition_ = std::make_shared<LinuxSpeechRecognitionService>(
                test::installedLiveAssets(dir_ / "Models", test::steeredModelBytes(), test::sileroVadBytes()),
                LinuxSpeechRecognitionService::Settings{{}, 2});
            reservations_ = std::make_shared<SpeechLocaleReservations>(recognition_);
        }
        return std::make_shared<AppleSpeechTranscriber>("en_US", recognition_, reservations_);
    }
    // A conversation written to a WAV file to play, and its utterances' places in it.
    std::filesystem::path conversation(const std::string& name, const test::SpokenConversation& spoken) {
        const auto file = dir_ / (name + ".wav");
        test::writeWav(file, spoken.samples(), 16000);
        return file;
    }
    // A missing directory counts as empty, as a session may have left none behind.
    bool spoolEmpty() const {
        return !std::filesystem::exists(spool_) || std::filesystem::is_empty(spool_);
    }

    // Declared first because the spool path below is built from it, and destroyed last, after the
    // members that were given paths inside it.
    test::TempDir dir_;
    std::filesystem::path spool_ = dir_ / "spool";
    std::unique_ptr<PulseAudioBackend> backend_;
    std::unique_ptr<test::SettlingAudioBackend> settling_;
    test::TranscriptionServer server_;
    // A member, so it outlives the managers, which are local to the tests and report to it.
    test::SessionRecorder recorder_;
    int outputsBefore_ = 0;
    std::shared_ptr<LinuxSpeechRecognitionService> recognition_;
    std::shared_ptr<SpeechLocaleReservations> reservations_;
};

// Fills in the three fields the tests vary and leaves the rest of the line at its defaults.
test::SpokenConversation::Line spokenLine(std::string text, std::string voice, double pauseBefore) {
    test::SpokenConversation::Line line;
    line.text = std::move(text);
    line.voice = std::move(voice);
    line.pauseBeforeSeconds = pauseBefore;
    return line;
}

// The segments' starts, from the first: where they lie relative to each other does not
// depend on when playback began.
std::vector<double> startsFromFirst(const std::vector<TranscribedSegment>& segments) {
    std::vector<double> starts;
    // Segments starting at 0.7 and 3.2 s give 0 and 2.5. An empty list gives an empty result: the
    // loop body, the only place that asks for the front, does not run.
    for (const auto& segment : segments) starts.push_back(segment.startOffset - segments.front().startOffset);
    return starts;
}

TEST_F(SessionManagersOnPulse, AMeetingHearsBothChannelsInOrderAndAPauseDoesNotMoveLaterOffsets) {
    const auto first = speech("first", "Good morning everyone, thank you for joining the weekly planning call today.");
    const auto reply = speech("reply", "Thanks, it is good to be here, we have a lot to talk about this week.");
    const auto after = speech("after", "After the break we will go through the open questions one by one.");
    auto diarization = SimulatedDiarizationEngine::make();
    auto manager = MeetingSessionManager::make(client(), kConfig, 10, SessionEnvironment{*settling_, Clock::system(), spool_},
                                               diarization->factory());
    recorder_.attach(*manager);

    // Read before the start, and the matching end is read after the stop, so the wall time is an
    // upper bound on what can have been recorded.
    const auto began = std::chrono::steady_clock::now();
    manager->start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
    ASSERT_EQ(test::playToEnd(first, "micsink"), 0);
    // The reply is played after the first speech has ended, so the order of the segments follows
    // the order of speaking across the two channels.
    ASSERT_EQ(test::playToEnd(reply, "testsink"), 0);
    // Both channels must have taken in their speech before the pause, or its end would be lost.
    settling_->settle({"micsink", "testsink"});

    // Paused is only the time from pause()'s return to resume()'s call: how long the two
    // calls themselves take depends on the machine's load.
    manager->pause();
    const auto pausedAt = std::chrono::steady_clock::now();
    const auto silence = dir_ / "silence.wav";
    // The last argument makes the tone silent, so the file serves as a five second timer that runs
    // at the server's pace.
    test::writeToneWav(silence, 440, 5.0, 16000, 1, 0.0);
    ASSERT_EQ(test::playToEnd(silence, "micsink"), 0);  // five seconds go by, unrecorded
    const double pausedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pausedAt).count();
    manager->resume(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
    ASSERT_EQ(test::playToEnd(after, "micsink"), 0);
    settling_->settle({"micsink"});

    const auto result = manager->stop();
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    // Three pieces of speech were played and each should give at least one segment. More are
    // allowed, since a pause within the speech may cut a piece in two.
    ASSERT_GE(result.segments.size(), 3U);
    bool sawMic = false;
    bool sawSystem = false;
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        const auto& segment = result.segments[i];
        if (i > 0) {
            // Equal starts are allowed, because the two channels record at the same time and their
            // segments may begin together.
            EXPECT_LE(result.segments[i - 1].startOffset, segment.startOffset);
        }
        EXPECT_EQ(*segment.speakerLabel, segment.channel == Channel::microphone ? "You" : "Remote");
        sawMic = sawMic || segment.channel == Channel::microphone;
        sawSystem = sawSystem || segment.channel == Channel::systemAudio;
        // Offsets count recorded audio: no segment reaches into the time spent paused.
        EXPECT_LE(segment.endOffset, wallSeconds - pausedSeconds + 0.5);
    }
    EXPECT_TRUE(sawMic);
    EXPECT_TRUE(sawSystem);
    // The segments reported while the session ran and those in the final result must agree in
    // number, so none was dropped or reported twice.
    EXPECT_EQ(result.segments.size(), recorder_.segments().size());
    // The audio set aside in files during the session must be gone once the result is returned.
    EXPECT_TRUE(spoolEmpty());
    EXPECT_EQ(velory::test::sourceOutputsOfThisProcess(), outputsBefore_);
}

TEST_F(SessionManagersOnPulse, AMonologueOfTwoSentencesAroundASilenceIsOneParagraph) {
    const auto first = speech("first", "This is the first thing I wanted to say.");
    const auto second = speech("second", "And this is the second thing.");
    // The manager gets the settling wrapper rather than the backend itself, otherwise the settle
    // call further down would know nothing of this recording.
    auto manager = MonologueSessionManager::make(client(), kConfig, 30, SessionEnvironment{*settling_, Clock::system(), spool_});
    recorder_.attach(*manager);

    manager->start(std::nullopt);
    ASSERT_EQ(test::playToEnd(first, "micsink"), 0);
    const auto silence = dir_ / "silence.wav";
    test::writeToneWav(silence, 440, 5.0, 16000, 1, 0.0);
    ASSERT_EQ(test::playToEnd(silence, "micsink"), 0);  // recorded: it ends the first chunk
    // Waiting for the first text proves that the first chunk has been cut and answered. Played
    // earlier, the second sentence could fall into the same chunk, and there would be one segment
    // instead of two.
    ASSERT_TRUE(recorder_.waitForTexts(1));
    ASSERT_EQ(test::playToEnd(second, "micsink"), 0);
    settling_->settle({"micsink"});
    const auto result = manager->stop();

    ASSERT_EQ(result.segments.size(), 2U);
    // The numbers show that the first chunk was the first request, and the single space shows that
    // the texts were joined without a paragraph break.
    EXPECT_EQ(result.fullText, "Sentence 1. Sentence 2.");
    // The rest of the silence opens the second chunk, which follows the first without a gap.
    EXPECT_DOUBLE_EQ(result.segments[1].startOffset, result.segments[0].endOffset);
    // The sentence alone is short; the length comes from the silence in front of it, which belongs
    // to this chunk.
    EXPECT_GT(result.segments[1].endOffset - result.segments[1].startOffset, 3.0);
    const auto texts = recorder_.texts();
    ASSERT_EQ(texts.size(), 2U);
    // Five seconds of silence were played, yet no break follows, because the chunks touch: the gap
    // between the segments is zero.
    EXPECT_FALSE(texts[1].paragraphBreak);
    EXPECT_TRUE(spoolEmpty());
    EXPECT_EQ(velory::test::sourceOutputsOfThisProcess(), outputsBefore_);
}

TEST_F(SessionManagersOnPulse, AStreamingMeetingHearsEachChannelsUtterancesWhereTheyWereSpoken) {
    // The two conversations share the same pauses and are played together, so the channels speak
    // over each other and their utterances have to be kept apart by channel.
    const test::SpokenConversation microphoneSpeech({
        spokenLine("Good morning everyone, and welcome to the planning call.", "en-us", 0.5),
        spokenLine("Let us begin with the first item on the agenda.", "en-us", 1.5),
    });
    const test::SpokenConversation systemSpeech({
        spokenLine("Hello from the remote office, we can hear you well.", "en-gb", 0.5),
        spokenLine("We have the numbers for the budget ready to share.", "en-gb", 1.5),
    });
    const auto microphoneFile = conversation("microphone", microphoneSpeech);
    const auto systemFile = conversation("system", systemSpeech);
    auto diarization = SimulatedDiarizationEngine::make();
    // The factory is asked for an engine by channel but ignores which one: both get the same kind,
    // each with its own transcriber on the shared recogniser.
    auto manager = MeetingSessionManager::make([this](Channel) { return liveEngine(); },
                                               SessionEnvironment{*settling_, Clock::system(), spool_},
                                               diarization->factory());
    recorder_.attach(*manager);

    manager->start(std::nullopt, SystemAudioCapture::CaptureSource::allAudio());
    auto microphone = test::play(microphoneFile, "micsink");
    auto system = test::play(systemFile, "testsink");
    ASSERT_EQ(microphone->wait(), 0);
    ASSERT_EQ(system->wait(), 0);
    settling_->settle({"micsink", "testsink"});
    const auto result = manager->stop();

    // The pairs hold pointers, so the conversations are not copied, and the same checks run for
    // both channels.
    for (const auto& [channel, spoken] : {std::pair{Channel::microphone, &microphoneSpeech},
                                          std::pair{Channel::systemAudio, &systemSpeech}}) {
        std::vector<TranscribedSegment> heard;
        for (const auto& segment : result.segments)
            if (segment.channel == channel) heard.push_back(segment);
        const auto& utterances = spoken->utterances();
        // Fatal on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(heard.size(), utterances.size()) << static_cast<int>(channel);
        const auto starts = startsFromFirst(heard);
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_FALSE(heard[i].text.empty());
            // Distances are compared, not absolute times. If the utterances start at 0.5 and 5.0 s
            // in the file, the second segment must start 4.2 to 4.8 s after the first, wherever
            // the recording itself began.
            EXPECT_NEAR(starts[i], utterances[i].startSeconds() - utterances[0].startSeconds(), 0.3) << i;
            // The length has a wider tolerance than the start, as the detector may be off at
            // either end of an utterance.
            EXPECT_NEAR(heard[i].endOffset - heard[i].startOffset,
                        utterances[i].endSeconds() - utterances[i].startSeconds(), 0.4) << i;
            EXPECT_EQ(*heard[i].speakerLabel, channel == Channel::microphone ? "You" : "Remote");
        }
    }
    EXPECT_TRUE(spoolEmpty());
    EXPECT_EQ(velory::test::sourceOutputsOfThisProcess(), outputsBefore_);
}

TEST_F(SessionManagersOnPulse, AStreamingMonologueTurnsSentencesIntoSegmentsWithTheirOffsets) {
    // The pauses are chosen around the paragraph limit of 3 s: 1.5 s stays below it and gives a
    // space, 4.0 s lies above it and gives a blank line. The first pause is only a lead-in before
    // the speech.
    const test::SpokenConversation speech({
        spokenLine("This is the first thing I wanted to say today.", "en-us", 0.5),
        spokenLine("And this is the second thing, after a short pause.", "en-us", 1.5),
        spokenLine("The last one comes after a longer silence.", "en-us", 4.0),
    });
    const auto file = conversation("monologue", speech);
    // A monologue has one channel, so it takes an engine directly instead of a factory.
    auto manager = MonologueSessionManager::make(liveEngine(), SessionEnvironment{*settling_, Clock::system(), spool_});
    recorder_.attach(*manager);

    manager->start(std::nullopt);
    ASSERT_EQ(test::playToEnd(file, "micsink"), 0);
    settling_->settle({"micsink"});
    const auto result = manager->stop();

    const auto& utterances = speech.utterances();
    // Must hold before the loop and the text check below, which index the segments up to the
    // third.
    ASSERT_EQ(result.segments.size(), utterances.size());
    const auto starts = startsFromFirst(result.segments);
    for (std::size_t i = 0; i < utterances.size(); ++i) {
        EXPECT_FALSE(result.segments[i].text.empty());
        // Each start is measured from the first segment, so an error does not add up from one
        // utterance to the next: the third has the same 0.3 s to spare as the second.
        EXPECT_NEAR(starts[i], utterances[i].startSeconds() - utterances[0].startSeconds(), 0.3) << i;
    }
    // More than 3 s between two segments starts a paragraph.
    EXPECT_EQ(result.fullText, result.segments[0].text + " " + result.segments[1].text + "\n\n" + result.segments[2].text);
    EXPECT_TRUE(spoolEmpty());
    EXPECT_EQ(velory::test::sourceOutputsOfThisProcess(), outputsBefore_);
}

}  // namespace
}  // namespace velory
