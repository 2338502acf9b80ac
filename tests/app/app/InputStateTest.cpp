/*
 * Checks how InputState values compare and which activity they report: two errors are equal only
 * with the same message, an idle state ignores leftover text, and an error reports failed.
 */
#include "velory/app/InputState.h"

#include <gtest/gtest.h>

namespace velory::app {
namespace {

TEST(InputState, EqualityComparesTheMessageOnlyForErrors) {
    EXPECT_EQ(InputState::makeError("No microphone"), InputState::makeError("No microphone"));
    EXPECT_NE(InputState::makeError("No microphone"), InputState::makeError("No key"));
    EXPECT_NE(InputState::makeError(""), InputState::makeIdle());
    EXPECT_EQ((InputState{InputState::idle, "left over"}), InputState::makeIdle());
    EXPECT_EQ(InputState::makeError("x").activity(), DictationActivity::failed);
    EXPECT_EQ(InputState::makeProcessing().activity(), DictationActivity::processing);
}

}  // namespace
}  // namespace velory::app
