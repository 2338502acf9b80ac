// ctest-labels: concurrency
#include "VeloryCore/platform/whisper/WhisperSpeechAnalyzer.h"

#include "VeloryCore/platform/linux/LinuxSpeechRecognitionService.h"
#include "VeloryCore/support/Log.h"
#include "tests/fixtures/LiveRecognitionFixture.h"
#include "tests/fixtures/LiveSpeechAssetsFixture.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestSignals.h"
#include "tests/fixtures/TinyVadModel.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace velory::whisper {
namespace {

// A meeting's two channels on one service (one decode scheduler): appends from two capture
// threads, a reader per stream, and finish and cancel from other threads, over and over.
TEST(WhisperSpeechAnalyzerConcurrency, TwoChannelsAppendReadFinishAndCancelAtOnce) {
    test::TempDir folder;
    auto service = std::make_shared<LinuxSpeechRecognitionService>(
        test::installedLiveAssets(folder / "Models", test::steeredModelBytes(),
                                  test::TinyVadModel::bytes(test::TinyVadModel::Verdict::alwaysSpeech)),
        LinuxSpeechRecognitionService::Settings{{0.4, 0.5, 2.0, 120.0}, 1});
    auto capture = std::make_shared<log::CaptureLogSink>();
    log::addSink(capture);

    const std::vector<float> chunk = test::tone(0.1);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        auto first = service->makeAnalyzer("en-US");
        auto second = service->makeAnalyzer("ja-JP");
        first->start({});
        second->start({});
        test::ResultReader firstReader(first), secondReader(second);
        std::latch go(4);
        std::jthread appendFirst([&] {
            go.arrive_and_wait();
            for (int i = 0; i < 40; ++i) first->append(chunk);
        });
        std::jthread appendSecond([&] {
            go.arrive_and_wait();
            for (int i = 0; i < 40; ++i) second->append(chunk);
        });
        std::jthread finisher([&] {
            go.arrive_and_wait();
            try {
                first->finalizeThroughEndOfInput();
            } catch (const SpeechRecognitionServiceError&) {
                // cancelled by the other thread first: its end is a normal one
            }
        });
        std::jthread canceller([&] {
            go.arrive_and_wait();
            if (round % 2 == 1) first->cancelAndFinishNow();
            second->cancelAndFinishNow();
        });
        appendFirst.join();
        appendSecond.join();
        finisher.join();
        canceller.join();
        EXPECT_TRUE(firstReader.waitForEnd());
        EXPECT_TRUE(secondReader.waitForEnd());
        EXPECT_EQ(firstReader.error(), nullptr);
        // Finals of one stream come in order.
        double lastEnd = -1;
        for (const auto& result : firstReader.finals()) {
            EXPECT_GE(*result.startSeconds, lastEnd);
            lastEnd = *result.endSeconds;
        }
    }
    log::removeSink(capture);
    // whisper.cpp's lines of every VAD call arrive, but at debug level only.
    bool sawVadLine = false;
    for (const auto& entry : capture->entries()) {
        if (entry.category != "WhisperCpp" || entry.message.find("whisper_vad_detect_speech") == std::string::npos)
            continue;
        EXPECT_NE(entry.level, spdlog::level::info) << entry.message;
        sawVadLine = true;
    }
    EXPECT_TRUE(sawVadLine);
}

}  // namespace
}  // namespace velory::whisper
