// The scorer the diarization engine's accuracy is measured with: it must itself be right,
// or the engine's figures mean nothing.
#include "tests/fixtures/DiarizationErrorRate.h"

#include <gtest/gtest.h>

namespace velory::test {
namespace {

SpeakerTurn turn(float start, float end, int speaker) { return {start, end, {speaker}}; }

TEST(DiarizationErrorRate, ScoresMissesFalseAlarmsAndConfusion) {
    const std::vector<ReferenceTurn> reference{{0, 4, "anna"}, {5, 9, "ben"}};
    struct Case {
        const char* name;
        DiarizationResult hypothesis;
        double rate;
    };
    const Case cases[] = {
        {"the right answer", {2, {turn(0, 4, 0), turn(5, 9, 1)}}, 0.0},
        {"the right turns under other numbers", {2, {turn(0, 4, 1), turn(5, 9, 0)}}, 0.0},
        {"everything missed", {}, 1.0},
        // Starts 0.2 s late and ends 0.2 s early: inside the 0.25-s collar.
        {"an error inside the collar", {2, {turn(0.2f, 3.8f, 0), turn(5.2f, 8.8f, 1)}}, 0.0},
        // Scored time: 0.25-3.75 and 5.25-8.75, 7 s; ben's 3.5 s given to anna.
        {"one speaker for both", {1, {turn(0, 4, 0), turn(5, 9, 0)}}, 0.5},
        // 1 s of the pause (4.25-4.75 scored, 0.5 s) claimed as speech.
        {"a false alarm in the pause", {2, {turn(0, 4.75f, 0), turn(5, 9, 1)}}, 0.5 / 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(diarizationErrorRate(reference, c.hypothesis).rate(), c.rate, 0.005);
    }
}

TEST(DiarizationErrorRate, ScoresOverlappedSpeechForBothSpeakers) {
    // 2-6 both speak. Scored, outside the collars at 0, 2, 6 and 8 s: anna 0.25-1.75 and
    // 2.25-5.75, ben 2.25-5.75 and 6.25-7.75, 10 s of speaker time.
    const std::vector<ReferenceTurn> reference{{0, 6, "anna"}, {2, 8, "ben"}};
    const auto oneAtATime = diarizationErrorRate(reference, {2, {turn(0, 4, 0), turn(4, 8, 1)}});
    EXPECT_NEAR(oneAtATime.referenceSeconds, 10.0, 0.02);
    // Frames 2.25-5.75 hold two reference speakers and one hypothesis speaker: 3.5 s missed
    // (the hypothesis' change at 4 s is no reference edge, so no collar there).
    EXPECT_NEAR(oneAtATime.missedSeconds, 3.5, 0.02);
    EXPECT_NEAR(oneAtATime.confusionSeconds, 0.0, 0.02);
    const auto both = diarizationErrorRate(reference, {2, {{0, 2, {0}}, {2, 6, {0, 1}}, {6, 8, {1}}}});
    EXPECT_NEAR(both.rate(), 0.0, 0.005);
}

}  // namespace
}  // namespace velory::test
