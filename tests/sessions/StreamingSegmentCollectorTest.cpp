// The streaming segment collector: which live updates become segments, their numbers, and
// where paragraphs break.
#include "VeloryCore/sessions/StreamingSegmentCollector.h"

#include <gtest/gtest.h>

namespace velory {
namespace {

using Channel = DualAudioCapture::Channel;
using Phase = StreamingTranscriptionUpdate::Phase;

StreamingTranscriptionUpdate finalUpdate(std::string text, double start, double end) {
    return {Phase::final_, std::move(text), start, end};
}
StreamingTranscriptionUpdate volatileUpdate(std::string text) { return {Phase::volatile_, std::move(text), 0, 0}; }

// What the owner was told, in order: "V:<text>" for volatile text, "F<index>:<text>:<break>".
struct CollectorTold {
    explicit CollectorTold(StreamingSegmentCollector& collector) {
        collector.onVolatile.set([this](const std::string& text) { events.push_back("V:" + text); });
        collector.onFinal.set([this](const TranscribedSegment& segment, bool paragraphBreak) {
            events.push_back("F" + std::to_string(segment.index) + ":" + segment.text + ":" +
                             (paragraphBreak ? "break" : "-"));
        });
    }
    std::vector<std::string> events;
};

TEST(StreamingSegmentCollector, UpdatesBecomeNumberedSegmentsWithParagraphBreaks) {
    struct Case {
        const char* name;
        std::vector<StreamingTranscriptionUpdate> updates;
        std::vector<std::string> told;
        std::vector<std::pair<double, double>> kept;  // offsets of the kept segments
    };
    const std::vector<Case> cases{
        {"gapsOfTwoAndThreeAndAHalfSeconds",
         {finalUpdate("a", 0, 2), finalUpdate("b", 4, 6), finalUpdate("c", 9.5, 11)},
         {"V:", "F0:a:-", "V:", "F1:b:-", "V:", "F2:c:break"},
         {{0, 2}, {4, 6}, {9.5, 11}}},
        {"gapOfExactlyThreeSecondsIsNoBreak",
         {finalUpdate("a", 0, 2), finalUpdate("b", 5, 6)},
         {"V:", "F0:a:-", "V:", "F1:b:-"},
         {{0, 2}, {5, 6}}},
        {"firstSegmentNeverBreaksEvenAfterALongSilence", {finalUpdate("late", 60, 61)}, {"V:", "F0:late:-"}, {{60, 61}}},
        {"overlapIsANegativeGapAndStillMovesTheEnd",
         {finalUpdate("a", 0, 10), finalUpdate("b", 8, 9), finalUpdate("c", 12.5, 13)},
         {"V:", "F0:a:-", "V:", "F1:b:-", "V:", "F2:c:break"},
         {{0, 10}, {8, 9}, {12.5, 13}}},
        {"blankFinalIsIgnoredEntirely",
         {volatileUpdate("par"), finalUpdate(" \n\t\u3000", 0, 1), finalUpdate("word", 1, 2)},
         {"V:par", "V:", "F0:word:-"},
         {{1, 2}}},
        {"finalTextIsTrimmed", {finalUpdate("  hello \n", 0, 1)}, {"V:", "F0:hello:-"}, {{0, 1}}},
        {"volatileTextPassesUnchanged",
         {volatileUpdate("  partial "), volatileUpdate("")},
         {"V:  partial ", "V:"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamingSegmentCollector collector(Channel::systemAudio, 3.0);
        CollectorTold told(collector);
        for (const auto& update : c.updates) collector.handle(update);
        EXPECT_EQ(told.events, c.told);
        const auto segments = collector.segments();
        ASSERT_EQ(segments.size(), c.kept.size());
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].index, static_cast<std::int64_t>(i));
            EXPECT_EQ(segments[i].startOffset, c.kept[i].first);
            EXPECT_EQ(segments[i].endOffset, c.kept[i].second);
            EXPECT_EQ(segments[i].channel, Channel::systemAudio);
            EXPECT_FALSE(segments[i].speakerLabel.has_value());
        }
    }
}

TEST(StreamingSegmentCollector, WorksWithoutCallbacks) {
    StreamingSegmentCollector collector(Channel::microphone, 3.0);
    collector.handle(volatileUpdate("x"));
    collector.handle(finalUpdate("one", 0, 1));
    collector.handle(finalUpdate("two", 1, 2));
    const auto segments = collector.segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1], (TranscribedSegment{1, 1, 2, "two", Channel::microphone, std::nullopt}));
}

}  // namespace
}  // namespace velory
