#include "VeloryCore/platform/llama/LlamaLanguageModelService.h"

#include "VeloryCore/correction/FoundationModelsCorrectionProvider.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/support/SettingsStore.h"
#include "tests/fixtures/ModelHubServer.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyLlamaModel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>

namespace velory {
namespace {

namespace fs = std::filesystem;
using test::TinyLlamaModel;
using Device = LlamaLanguageModelService::Device;
using Availability = LanguageModelAvailability;

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

const Device kCapable{true, {"sse4_2", "avx", "avx2", "fma", "f16c", "bmi2"}, 16 * kGiB};

LanguageModelManager::Entry entry(std::string id, std::string fileName) {
    return {std::move(id), "Tiny", "~1 MB", "Tiny/Tiny-GGUF", "0123abcd", std::move(fileName), std::string(64, '0'),
            "Apache-2.0", 6 * kGiB, {"en", "ja", "zh-Hant"}};
}

class LlamaServiceTest : public ::testing::Test {
protected:
    LlamaServiceTest()
        : manager_(settings_, hub_.rootUrl(), folder_ / "LanguageModels",
                   {entry("tiny", "tiny.gguf"), entry("tiny-ja", "tiny-ja.gguf")}) {}

    void place(const std::string& fileName, const std::string& bytes) {
        std::ofstream(folder_ / "LanguageModels" / fileName, std::ios::binary) << bytes;
        manager_.refresh();
    }
    std::unique_ptr<LlamaLanguageModelService> service(Device device = kCapable) {
        LlamaEngine::Options options;
        options.threads = 2;
        return std::make_unique<LlamaLanguageModelService>(std::make_shared<LlamaEngine>(options), manager_,
                                                           std::move(device));
    }

    test::TempDir folder_;
    test::ModelHubServer hub_;
    InMemorySettingsStore settings_;
    LanguageModelManager manager_;
};

enum class File { absent, present, malformed, refused };

struct AvailabilityCase {
    const char* name;
    Device device;
    File file;
    Availability expected;
    std::optional<std::string_view> reason;  // the correction provider's key
};

class LlamaAvailability : public LlamaServiceTest, public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(LlamaAvailability, FollowsDeviceAndFile) {
    const AvailabilityCase& c = GetParam();
    if (c.file == File::present) place("tiny.gguf", TinyLlamaModel::bytes());
    if (c.file == File::malformed) place("tiny.gguf", TinyLlamaModel::bytes().substr(0, 3000));
    if (c.file == File::refused) {
        TinyLlamaModel::Options options;
        options.chatTemplate = "{{ a template llama does not know }}";
        place("tiny.gguf", TinyLlamaModel::bytes(options));
    }
    auto backend = service(c.device);
    if (c.file == File::refused) {
        EXPECT_EQ(backend->availability(), Availability::available);  // until llama sees it
        EXPECT_THROW(backend->respond("", "go", {}, {}), LanguageModelError);
    }
    EXPECT_EQ(backend->availability(), c.expected);
    EXPECT_EQ(FoundationModelsCorrectionProvider::unavailabilityReason(*backend), c.reason);
}

Device without(std::string flag) {
    Device d = kCapable;
    d.cpuFlags.erase(flag);
    return d;
}
Device withMemory(std::uint64_t bytes) {
    Device d = kCapable;
    d.memoryBytes = bytes;
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LlamaAvailability,
    ::testing::Values(
        AvailabilityCase{"Present", kCapable, File::present, Availability::available, std::nullopt},
        AvailabilityCase{"Absent", kCapable, File::absent, Availability::modelNotReady, "correction.ondevice_not_ready"},
        AvailabilityCase{"Malformed", kCapable, File::malformed, Availability::modelNotReady,
                         "correction.ondevice_not_ready"},
        AvailabilityCase{"RefusedByLlama", kCapable, File::refused, Availability::unavailable,
                         "correction.ondevice_unavailable"},
        AvailabilityCase{"NoAvx2", without("avx2"), File::present, Availability::deviceNotEligible,
                         "correction.ondevice_not_eligible"},
        AvailabilityCase{"NoFma", without("fma"), File::absent, Availability::deviceNotEligible,
                         "correction.ondevice_not_eligible"},
        AvailabilityCase{"NoF16c", without("f16c"), File::present, Availability::deviceNotEligible,
                         "correction.ondevice_not_eligible"},
        // An 8 GB machine reports a little less than 8 GiB: still above 6 GiB.
        AvailabilityCase{"EightGigabyteMachine", withMemory(7'900'000'000ull), File::present, Availability::available,
                         std::nullopt},
        AvailabilityCase{"TooLittleMemory", withMemory(4 * kGiB), File::present, Availability::deviceNotEligible,
                         "correction.ondevice_not_eligible"},
        AvailabilityCase{"OtherProcessorFamily", Device{false, {}, 16 * kGiB}, File::present, Availability::available,
                         std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LlamaServiceTest, ADownloadingModelIsNotReady) {
    hub_.addFile("Tiny/Tiny-GGUF/resolve/0123abcd/tiny.gguf", TinyLlamaModel::bytes(),
                 test::ModelHubServer::Behaviour::stall);
    auto backend = service();
    std::promise<void> progressed;
    std::once_flag once;
    manager_.downloadProgressed.connect([&](const auto&) { std::call_once(once, [&] { progressed.set_value(); }); });
    std::stop_source stop;
    auto download = std::async(std::launch::async, [&] { manager_.download("tiny", stop.get_token()); });
    progressed.get_future().wait();
    EXPECT_EQ(backend->availability(), Availability::modelNotReady);
    stop.request_stop();
    EXPECT_ANY_THROW(download.get());
}

TEST_F(LlamaServiceTest, SupportsTheEntrysLanguages) {
    auto backend = service();
    const std::vector<std::pair<std::string, bool>> cases{
        {"ja", true}, {"en-US", true}, {"ja_JP.UTF-8", true}, {"zh-Hant", true}, {"zh-TW", true},
        {"zh", false}, {"zh-Hans", false}, {"xx", false}, {"", false}};
    for (const auto& [locale, expected] : cases) EXPECT_EQ(backend->supportsLocale(locale), expected) << locale;
}

TEST_F(LlamaServiceTest, PrewarmLoadsOnceOnItsOwnThreadAndOnlyWhenAvailable) {
    auto backend = service();
    backend->prewarm();  // nothing to load yet
    backend->waitForPrewarm();
    EXPECT_EQ(backend->loadCount(), 0);

    place("tiny.gguf", TinyLlamaModel::bytes());
    for (int i = 0; i < 3; ++i) backend->prewarm();
    backend->waitForPrewarm();
    EXPECT_EQ(backend->loadCount(), 1);
    EXPECT_EQ(backend->respond("", "go", {0.0, std::nullopt}, {}), TinyLlamaModel::planText(TinyLlamaModel::Plan::english));
    EXPECT_EQ(backend->loadCount(), 1);
}

TEST_F(LlamaServiceTest, ANewSelectionSwapsTheModelAndDeletingUnloadsIt) {
    place("tiny.gguf", TinyLlamaModel::bytes());
    TinyLlamaModel::Options japanese;
    japanese.plan = TinyLlamaModel::Plan::japanese;
    place("tiny-ja.gguf", TinyLlamaModel::bytes(japanese));
    auto backend = service();
    EXPECT_EQ(backend->respond("", "go", {0.0, std::nullopt}, {}), TinyLlamaModel::planText(TinyLlamaModel::Plan::english));

    manager_.setSelectedVariant("tiny-ja");
    backend->waitForPrewarm();
    EXPECT_EQ(backend->loadCount(), 2);
    EXPECT_EQ(backend->respond("", "go", {0.0, std::nullopt}, {}), TinyLlamaModel::planText(TinyLlamaModel::Plan::japanese));

    manager_.deleteModel("tiny-ja");
    EXPECT_EQ(backend->availability(), Availability::modelNotReady);
    EXPECT_THROW(backend->respond("", "go", {}, {}), LanguageModelError);
}

TEST_F(LlamaServiceTest, PromptsAndAnswersAreNeverLogged) {
    place("tiny.gguf", TinyLlamaModel::bytes());
    auto capture = std::make_shared<log::CaptureLogSink>();
    log::addSink(capture);
    auto backend = service();
    const std::string answer = backend->respond("secret-instructions-1234", "secret-transcript-5678", {0.0, std::nullopt}, {});
    log::removeSink(capture);
    EXPECT_FALSE(capture->entries().empty());  // the load was logged
    EXPECT_FALSE(capture->contains("secret-instructions-1234"));
    EXPECT_FALSE(capture->contains("secret-transcript-5678"));
    EXPECT_FALSE(capture->contains(" plan reads"));
    EXPECT_EQ(answer, TinyLlamaModel::planText(TinyLlamaModel::Plan::english));
}

}  // namespace
}  // namespace velory
