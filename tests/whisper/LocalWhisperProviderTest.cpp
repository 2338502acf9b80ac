#include "VeloryCore/transcription/LocalWhisperProvider.h"

#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/domain/WhisperConfiguration.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/ModelStorage.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <vector>

namespace velory {
namespace {

using test::TinyWhisperModel;

std::vector<std::uint8_t> wavOfTone(double seconds) {
    std::vector<float> pcm(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    return AudioBufferConverter::wavData(pcm);
}

WhisperConfiguration configurationWithLanguage(std::string language) {
    WhisperConfiguration c = WhisperConfiguration::defaultConfiguration();
    c.language = std::move(language);
    return c;
}

// The words the tiny model is built to say, as the provider should return them.
std::string plannedText() { return TinyWhisperModel::recognisedText({}); }

class LocalWhisperProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TempDir>();
        std::filesystem::create_directories(speaking());
        std::filesystem::create_directories(silent());
        TinyWhisperModel::write(speaking() / "ggml-tiny.bin");
        TinyWhisperModel::Options quiet;
        quiet.speech = TinyWhisperModel::Speech::endOfText;
        TinyWhisperModel::write(silent() / "ggml-tiny.bin", quiet);
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static std::filesystem::path speaking() { return folder_->path() / "speaking"; }
    static std::filesystem::path silent() { return folder_->path() / "silent"; }

    static inline std::unique_ptr<test::TempDir> folder_;
};

TEST(LocalWhisperSamples, HeaderSkippingAndScaling) {
    const std::vector<std::uint8_t> oneSecond = AudioBufferConverter::wavData(std::vector<float>(16000, 0.5f));
    const std::vector<float> fromWav = LocalWhisperProvider::samples(oneSecond);
    ASSERT_EQ(fromWav.size(), 16000u);
    EXPECT_FLOAT_EQ(fromWav.front(), std::trunc(0.5f * 32767) / 32767.0f);  // not header bytes

    const std::vector<std::uint8_t> raw{0xff, 0x7f, 0x01, 0x80, 0x00, 0x80, 0x00, 0x00, 0x2a};
    const std::vector<float> fromRaw = LocalWhisperProvider::samples(raw);
    ASSERT_EQ(fromRaw.size(), 4u);  // no header, the odd last byte ignored
    EXPECT_EQ(fromRaw[0], 1.0f);    // 32767
    EXPECT_EQ(fromRaw[1], -1.0f);   // -32767
    EXPECT_LT(fromRaw[2], -1.0f);   // -32768 divided by 32767, not 32768
    EXPECT_EQ(fromRaw[3], 0.0f);

    std::vector<std::uint8_t> riff45(45, 0);
    std::copy_n("RIFF", 4, riff45.begin());
    EXPECT_TRUE(LocalWhisperProvider::samples(riff45).empty());  // one byte after the header

    std::vector<std::uint8_t> riff44(44, 0);
    std::copy_n("RIFF", 4, riff44.begin());
    EXPECT_TRUE(LocalWhisperProvider::samples(riff44).empty());  // an empty recording: the header alone
}

TEST(LocalWhisperDecoding, LanguageOrDetectionWithFixedGreedyFallbackSettings) {
    const auto japanese = LocalWhisperProvider::decodingOptions("ja");
    EXPECT_EQ(japanese.language, "ja");
    EXPECT_FALSE(japanese.detectLanguage);

    const auto detect = LocalWhisperProvider::decodingOptions("");
    EXPECT_TRUE(detect.language.empty());
    EXPECT_TRUE(detect.detectLanguage);

    LocalWhisperProvider::DecodingOptions expected;
    expected.language = "ja";
    expected.detectLanguage = false;
    expected.translate = false;
    expected.temperature = 0.0f;
    expected.temperatureIncrement = 0.2f;
    expected.bestOfAboveZero = 5;
    expected.entropyThreshold = 2.4f;
    expected.logProbabilityThreshold = -1.0f;
    expected.noSpeechThreshold = 0.6f;
    expected.suppressBlank = false;
    expected.withoutTimestamps = false;
    expected.wordTimestamps = false;
    expected.maxInitialTimestampSeconds = 0.0f;
    expected.usesPrompt = false;
    EXPECT_EQ(japanese, expected);
}

TEST_F(LocalWhisperProviderTest, TranscribesEncodedWavEndToEndTrimmed) {
    LocalWhisperProvider provider(speaking());
    EXPECT_FALSE(provider.isModelLoaded());
    provider.loadModel("openai_whisper-tiny");
    EXPECT_TRUE(provider.isModelLoaded());

    const auto wav = wavOfTone(2.0);
    EXPECT_EQ(provider.transcribe(wav, configurationWithLanguage("ja"), {}), plannedText());
    // With no language the model's language is detected first; the words are the same.
    EXPECT_EQ(provider.transcribe(wav, configurationWithLanguage(""), {}), plannedText());
}

TEST_F(LocalWhisperProviderTest, NothingRecognisedIsEmptyResult) {
    LocalWhisperProvider provider(silent());
    provider.loadModel("openai_whisper-tiny");
    try {
        provider.transcribe(wavOfTone(1.0), configurationWithLanguage("en"), {});
        FAIL() << "expected emptyResult";
    } catch (const LocalWhisperError& e) {
        EXPECT_EQ(e.kind(), LocalWhisperError::Kind::emptyResult);
        EXPECT_STREQ(e.what(), "No speech detected in the audio.");
    }
    // Audio without a single sample gives no result either.
    LocalWhisperProvider speaker(speaking());
    speaker.loadModel("x");
    EXPECT_THROW(speaker.transcribe(AudioBufferConverter::wavData(std::vector<float>{}), configurationWithLanguage("ja"), {}),
                 LocalWhisperError);
}

TEST_F(LocalWhisperProviderTest, TranscribeWithoutModelIsModelNotLoaded) {
    LocalWhisperProvider provider(speaking());
    const auto expectNotLoaded = [&] {
        try {
            provider.transcribe(wavOfTone(1.0), configurationWithLanguage("ja"), {});
            FAIL() << "expected modelNotLoaded";
        } catch (const LocalWhisperError& e) {
            EXPECT_EQ(e.kind(), LocalWhisperError::Kind::modelNotLoaded);
            EXPECT_STREQ(e.what(), "Whisper model is not loaded. Please download a model first.");
        }
    };
    expectNotLoaded();
    provider.loadModel("openai_whisper-tiny");
    provider.unloadModel();
    EXPECT_FALSE(provider.isModelLoaded());
    expectNotLoaded();
}

TEST_F(LocalWhisperProviderTest, FailedLoadKeepsWhatWasLoaded) {
    test::TempDir folder;
    const auto garbage = folder / "ggml-broken.bin";
    std::ofstream(garbage) << "not a model";
    const auto truncated = folder / "ggml-truncated.bin";
    {
        const std::string model = TinyWhisperModel::bytes(TinyWhisperModel::Options{});
        std::ofstream(truncated, std::ios::binary).write(model.data(), static_cast<std::streamsize>(model.size() / 2));
    }

    for (const auto& path : {garbage, truncated, folder / "missing"}) {
        SCOPED_TRACE(path.filename().string());
        LocalWhisperProvider first(path);
        EXPECT_ANY_THROW(first.loadModel("openai_whisper-tiny"));
        EXPECT_FALSE(first.isModelLoaded());
    }

    // A provider with a model keeps it when a later load fails.
    LocalWhisperProvider provider;  // variants from the default models folder
    const auto models = ModelStorage::defaultModelsDirectory();
    std::filesystem::create_directories(models / "good");
    std::filesystem::copy_file(speaking() / "ggml-tiny.bin", models / "good" / "ggml-tiny.bin",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(models / "bad");
    std::filesystem::copy_file(garbage, models / "bad" / "ggml-tiny.bin", std::filesystem::copy_options::overwrite_existing);
    provider.loadModel("good");
    EXPECT_ANY_THROW(provider.loadModel("bad"));
    EXPECT_TRUE(provider.isModelLoaded());
    EXPECT_EQ(provider.transcribe(wavOfTone(1.0), configurationWithLanguage("ja"), {}), plannedText());
    std::filesystem::remove_all(models);
}

TEST_F(LocalWhisperProviderTest, WhisperCppLogsReachOurLoggerRedacted) {
    auto sink = std::make_shared<log::CaptureLogSink>();
    log::addSink(sink);
    LocalWhisperProvider provider(speaking());
    provider.loadModel("openai_whisper-tiny");
    log::removeSink(sink);

    int whisperLines = 0;
    for (const auto& entry : sink->entries()) {
        if (entry.category != "WhisperCpp") continue;
        ++whisperLines;
        EXPECT_EQ(entry.message.find('\n'), std::string::npos);  // whole lines, one per entry
        EXPECT_EQ(entry.message.find(speaking().string()), std::string::npos) << entry.message;  // paths masked
    }
    EXPECT_GT(whisperLines, 5);
    EXPECT_TRUE(sink->contains("n_vocab"));  // whisper.cpp's own loader lines
}

TEST(LocalWhisperProvider, VariantNamesThatLeaveTheModelsFolderAreRefused) {
    LocalWhisperProvider provider;
    for (const char* name : {"", ".", "..", "../Models", "a/b", "/etc"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(provider.loadModel(name), ModelStorageError);
    }
    EXPECT_FALSE(provider.isModelLoaded());
}

TEST_F(LocalWhisperProviderTest, StopRequestedIsCancellation) {
    LocalWhisperProvider provider(speaking());
    provider.loadModel("openai_whisper-tiny");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(provider.transcribe(wavOfTone(1.0), configurationWithLanguage("ja"), stop.get_token()),
                 CancellationError);
}

// Requests stop as soon as whisper.cpp reports the detected language, that is between the
// detection pass and the first window's encoder run.
class StopAfterDetectionSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit StopAfterDetectionSink(std::stop_source& stop) : stop_(stop) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (std::string_view(msg.payload.data(), msg.payload.size()).find("auto-detected language") !=
            std::string_view::npos)
            stop_.request_stop();
    }
    void flush_() override {}

private:
    std::stop_source& stop_;
};

TEST_F(LocalWhisperProviderTest, StopDuringTheDecodeAbandonsIt) {
    LocalWhisperProvider provider(speaking());
    provider.loadModel("openai_whisper-tiny");
    std::stop_source stop;
    auto trigger = std::make_shared<StopAfterDetectionSink>(stop);
    auto capture = std::make_shared<log::CaptureLogSink>();
    log::addSink(trigger);
    log::addSink(capture);
    EXPECT_THROW(provider.transcribe(wavOfTone(2.0), configurationWithLanguage(""), stop.get_token()),
                 CancellationError);
    log::removeSink(capture);
    log::removeSink(trigger);
    EXPECT_TRUE(stop.stop_requested());
    // whisper.cpp gave up at the encoder instead of decoding the audio to the end.
    EXPECT_TRUE(capture->contains("failed to encode"));
    // The model is untouched by the abandoned decode.
    EXPECT_EQ(provider.transcribe(wavOfTone(2.0), configurationWithLanguage(""), {}), plannedText());
}

}  // namespace
}  // namespace velory
