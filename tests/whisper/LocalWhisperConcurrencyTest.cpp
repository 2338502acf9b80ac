// ctest-labels: concurrency
#include "VeloryCore/transcription/LocalWhisperProvider.h"

#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velory {
namespace {

using test::TinyWhisperModel;

// Transcriptions on several threads share one model while another thread replaces and
// empties the slot: every call either finishes on the model it took or finds none.
//
// Each decode computes on the thread that asked for it. ggml is not built with the sanitizer:
// compute threads of its own meet at barriers made of its own atomics, so every copy they make
// into the shared work buffers would look unordered to ThreadSanitizer (over twenty minutes
// of such reports with four compute threads); on one thread the sanitizer sees exactly what
// this test is about, our threads sharing and replacing the model.
TEST(LocalWhisperConcurrency, TranscriptionsSurviveLoadsAndUnloadsBesideThem) {
    test::TempDir folder;
    TinyWhisperModel::write(folder / "ggml-tiny.bin");
    LocalWhisperProvider provider(folder.path(), 1);
    provider.loadModel("openai_whisper-tiny");

    const auto wav = AudioBufferConverter::wavData(std::vector<float>(16000, 0.2f));
    WhisperConfiguration configuration;
    configuration.language = "ja";
    const std::string expected = TinyWhisperModel::recognisedText({});

    std::atomic<int> finished{0}, notLoaded{0}, wrong{0};
    std::vector<std::jthread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                try {
                    if (provider.transcribe(wav, configuration, {}) == expected) ++finished;
                    else ++wrong;
                } catch (const LocalWhisperError& e) {
                    if (e.kind() == LocalWhisperError::Kind::modelNotLoaded) ++notLoaded;
                    else ++wrong;
                }
            }
        });
    for (int i = 0; i < 4; ++i) {
        provider.unloadModel();
        (void)provider.isModelLoaded();
        provider.loadModel("openai_whisper-tiny");
    }
    workers.clear();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(finished + notLoaded, 9);
    EXPECT_TRUE(provider.isModelLoaded());
}

}  // namespace
}  // namespace velory
