// The resegmenter's merge pass on frames drawn from known voices: voices that differ stay
// apart, and a speaker that clustering made of two voices' pieces is to be shared out
// between those voices. The merge pass compares speakers two at a time, and such a speaker
// is as far from each of its voices as they are from each other, so today it stays a
// speaker of its own (as the hour of three voices in the benchmark shows): the test says so
// and fails once it comes out right, to be made a plain assertion then.
#include "VeloryCore/platform/diarization/ViterbiResegmenter.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace velory::diarization {
namespace {

constexpr std::size_t kFeatureDimension = 20;
constexpr std::size_t kTurnFrames = 300;  // 3 s, each turn a stretch of its own

// A frame is its voice (the first half of the features) plus what is being said (the
// second half) plus seeded noise, as standardised cepstra roughly are.
struct Turn {
    int voice;    // 0 or 1
    int content;  // 0 or 1
    int clusteredAs;
};

struct Recording {
    std::vector<float> frames;
    std::vector<int> labels;
    std::vector<int> voices;
    std::vector<std::size_t> stretchStarts;
};

Recording record(const std::vector<Turn>& turns) {
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    Recording recording;
    for (const Turn& turn : turns) {
        recording.stretchStarts.push_back(recording.labels.size());
        for (std::size_t i = 0; i < kTurnFrames; ++i) {
            for (std::size_t k = 0; k < kFeatureDimension; ++k) {
                const bool voiceFeature = k < kFeatureDimension / 2;
                const float centre = voiceFeature ? (turn.voice == 0 ? 1.5f : -1.5f) : (turn.content == 0 ? 0.75f : -0.75f);
                recording.frames.push_back(centre + noise(random));
            }
            recording.labels.push_back(turn.clusteredAs);
            recording.voices.push_back(turn.voice);
        }
    }
    return recording;
}

TEST(ViterbiResegmenter, SharesOutASpeakerMadeOfTwoVoicesBetweenThem) {
    // Clustering grouped by what was said: speakers 0 and 1 are the two voices on one
    // subject, speaker 2 both voices on the other.
    std::vector<Turn> turns;
    for (int i = 0; i < 24; ++i) {
        const int voice = i % 2;
        const bool otherSubject = i % 6 >= 4;
        turns.push_back({voice, otherSubject ? 1 : 0, otherSubject ? 2 : voice});
    }
    const Recording recording = record(turns);
    const std::vector<int> result = ViterbiResegmenter::resegment(recording.frames, kFeatureDimension, recording.labels,
                                                                  3, recording.stretchStarts, BlockWorkers(2), {});
    ASSERT_EQ(result.size(), recording.voices.size());
    // The turns clustering had right keep each voice under a speaker of its own.
    std::set<int> speakerOf[2];
    for (std::size_t i = 0; i < result.size(); ++i)
        if (recording.labels[i] != 2) speakerOf[recording.voices[i]].insert(result[i]);
    ASSERT_EQ(speakerOf[0].size(), 1u);
    ASSERT_EQ(speakerOf[1].size(), 1u);
    EXPECT_NE(*speakerOf[0].begin(), *speakerOf[1].begin());

    // The mixed speaker's frames under their own voices' speakers: not yet.
    std::size_t agreeing = 0;
    for (std::size_t i = 0; i < result.size(); ++i) agreeing += result[i] == *speakerOf[recording.voices[i]].begin();
    const bool right = std::set<int>(result.begin(), result.end()).size() == 2 &&
                       double(agreeing) / double(result.size()) >= 0.99;
    EXPECT_FALSE(right) << "mended, make this a plain assertion: a speaker made of two voices' pieces stays apart";
}

}  // namespace
}  // namespace velory::diarization
