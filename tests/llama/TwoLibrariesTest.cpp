#include "VeloryCore/platform/llama/LlamaEngine.h"
#include "VeloryCore/transcription/LocalWhisperProvider.h"

#include "VeloryCore/domain/WhisperConfiguration.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyLlamaModel.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velory {
namespace {

// whisper.cpp and llama share one ggml in the process: both models load and run side by
// side, in either order.
TEST(TwoLibraries, OneProcessRunsBothTinyModels) {
    test::TempDir folder;
    test::TinyWhisperModel::write(folder / "ggml-tiny.bin");
    test::TinyLlamaModel::write(folder / "tiny.gguf");

    LocalWhisperProvider whisper(folder / "ggml-tiny.bin");
    whisper.loadModel("openai_whisper-tiny");
    LlamaEngine::Options options;
    options.threads = 2;
    LlamaEngine llama(options);
    llama.load(folder / "tiny.gguf");

    std::vector<std::uint8_t> audio(16000 * 2 * 2, 0);  // 2 s of 16 kHz silence
    WhisperConfiguration configuration;
    configuration.language = "ja";
    EXPECT_FALSE(whisper.transcribe(audio, configuration, {}).empty());
    EXPECT_EQ(llama.respond("", "go", {0.0, std::nullopt}, {}),
              test::TinyLlamaModel::planText(test::TinyLlamaModel::Plan::english));
    EXPECT_FALSE(whisper.transcribe(audio, configuration, {}).empty());
}

}  // namespace
}  // namespace velory
