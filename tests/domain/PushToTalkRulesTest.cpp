#include "VeloryCore/domain/PushToTalkRules.h"

#include <gtest/gtest.h>

#include <optional>

namespace velory {
namespace {

using Seconds = PushToTalkRules::Seconds;

TEST(PushToTalkRules, PressResponseForEveryActivity) {
    struct Row {
        DictationActivity::Value activity;
        PressResponse::Value response;
        std::optional<Seconds> resetDelay;
    } rows[] = {
        {DictationActivity::idle, PressResponse::startRecording, std::nullopt},
        {DictationActivity::recording, PressResponse::ignore, std::nullopt},
        {DictationActivity::processing, PressResponse::refuseBusy, std::nullopt},
        {DictationActivity::completed, PressResponse::startRecording, Seconds{2.0}},
        {DictationActivity::failed, PressResponse::startRecording, std::nullopt},
    };
    ASSERT_EQ(std::size(rows), DictationActivity::allCases.size());
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.activity));
        EXPECT_EQ(PushToTalkRules::response(row.activity), row.response);
        EXPECT_EQ(PushToTalkRules::autoResetDelay(row.activity), row.resetDelay);
    }
}

TEST(PushToTalkRules, HoldsShorterThanHalfASecondAreTooShort) {
    struct Row {
        double seconds;
        bool tooShort;
    } rows[] = {
        {0.0, true}, {0.49, true}, {0.4999999, true}, {0.5, false}, {0.51, false}, {300.0, false}, {301.0, false},
    };
    for (const auto& row : rows) EXPECT_EQ(PushToTalkRules::isTooShort(Seconds{row.seconds}), row.tooShort) << row.seconds;
}

TEST(PushToTalkRules, DurationsHaveTheirFixedValues) {
    EXPECT_EQ(PushToTalkRules::minimumHoldDuration.count(), 0.5);
    EXPECT_EQ(PushToTalkRules::maximumRecordingDuration.count(), 300.0);
    // Milliseconds convert into the floating-point seconds callers compare against.
    EXPECT_FALSE(PushToTalkRules::isTooShort(std::chrono::milliseconds{500}));
    EXPECT_TRUE(PushToTalkRules::isTooShort(std::chrono::milliseconds{499}));
}

}  // namespace
}  // namespace velory
