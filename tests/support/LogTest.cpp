#include "VeloryCore/support/Log.h"

#include <gtest/gtest.h>

#include <memory>

namespace velory::log {
namespace {

class LogTest : public testing::Test {
protected:
    void SetUp() override { addSink(capture_); }
    void TearDown() override { removeSink(capture_); }

    std::shared_ptr<CaptureLogSink> capture_ = std::make_shared<CaptureLogSink>();
};

TEST_F(LogTest, CapturesCategoryLevelAndMessage) {
    logger("AudioCapture")->info("started on {}", "device 1");
    logger("Proxy")->error("upload failed: {}", 503);
    logger("SystemAudioCapture")->debug("dropped a buffer");

    const auto entries = capture_->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].category, "AudioCapture");
    EXPECT_EQ(entries[0].level, spdlog::level::info);
    EXPECT_EQ(entries[0].message, "started on device 1");
    EXPECT_EQ(entries[1].category, "Proxy");
    EXPECT_EQ(entries[1].level, spdlog::level::err);
    EXPECT_EQ(entries[1].message, "upload failed: 503");
    EXPECT_EQ(entries[2].category, "SystemAudioCapture");
    EXPECT_EQ(entries[2].level, spdlog::level::debug);

    EXPECT_TRUE(capture_->contains("device 1"));
    EXPECT_TRUE(capture_->contains("Proxy"));
    EXPECT_FALSE(capture_->contains("device 2"));
}

TEST_F(LogTest, OneLoggerPerCategory) {
    EXPECT_EQ(logger("Latency"), logger("Latency"));
    EXPECT_NE(logger("Latency"), logger("Settings"));
    EXPECT_EQ(logger("Latency")->name(), "Latency");
}

TEST_F(LogTest, ClearAndRemovedSinkStopCapturing) {
    logger("Settings")->warn("one");
    capture_->clear();
    EXPECT_TRUE(capture_->entries().empty());

    removeSink(capture_);
    logger("Settings")->warn("after removal");
    EXPECT_TRUE(capture_->entries().empty());
    addSink(capture_);
    logger("Settings")->warn("back");
    ASSERT_EQ(capture_->entries().size(), 1u);
    EXPECT_EQ(capture_->entries()[0].level, spdlog::level::warn);
}

}  // namespace
}  // namespace velory::log
