#include "VeloryCore/platform/llama/GgufModelFile.h"

#include "VeloryCore/platform/llama/LlamaEngine.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyLlamaModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace velory {
namespace {

using test::TinyLlamaModel;

const std::string& goodModel() {
    static const std::string bytes = TinyLlamaModel::bytes();
    return bytes;
}

std::string withOptions(const std::function<void(TinyLlamaModel::Options&)>& change) {
    TinyLlamaModel::Options options;
    change(options);
    return TinyLlamaModel::bytes(options);
}

std::string patched(std::size_t offset, std::uint64_t value) {
    std::string bytes = goodModel();
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
}

// Offsets of the header: magic (4), version (4), tensor count (8), key count (8), then
// the first key's length.
constexpr std::size_t kTensorCount = 8, kKeyCount = 16, kFirstKeyLength = 24;

struct MalformedCase {
    const char* name;
    std::function<std::string()> bytes;
    const char* reason;  // a word the reason holds
};

class MalformedGguf : public ::testing::TestWithParam<MalformedCase> {};

// The check refuses the file, and llama never sees it: the engine keeps no model and the
// process survives (the vocabulary loader would abort on the duplicate token).
TEST_P(MalformedGguf, IsRefusedBeforeLlamaOpensIt) {
    const MalformedCase& c = GetParam();
    test::TempDir folder;
    const auto file = folder / "model.gguf";
    std::ofstream(file, std::ios::binary) << c.bytes();

    const auto problem = GgufModelFile::problem(file);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;

    LlamaEngine engine;
    EXPECT_THROW(engine.load(file), LanguageModelError);
    EXPECT_FALSE(engine.isLoaded());
}

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedGguf,
    ::testing::Values(
        MalformedCase{"Empty", [] { return std::string(); }, "read"},
        MalformedCase{"NotGguf", [] { return std::string("GGML") + goodModel().substr(4); }, "not a GGUF"},
        MalformedCase{"TruncatedHeader", [] { return goodModel().substr(0, 20); }, "header"},
        MalformedCase{"TruncatedKeys", [] { return goodModel().substr(0, 4000); }, "past the end"},
        MalformedCase{"TruncatedData", [] { return goodModel().substr(0, goodModel().size() - 100); },
                      "past the end"},
        MalformedCase{"AbsurdKeyCount", [] { return patched(kKeyCount, 1ull << 60); }, "key count"},
        MalformedCase{"AbsurdTensorCount", [] { return patched(kTensorCount, 1ull << 60); }, "tensor count"},
        MalformedCase{"LengthPastTheEnd", [] { return patched(kFirstKeyLength, 1ull << 40); }, "past the end"},
        MalformedCase{"UnknownArchitecture", [] { return withOptions([](auto& o) { o.architecture = "nonesuch"; }); },
                      "architecture"},
        MalformedCase{"MissingMerges", [] { return withOptions([](auto& o) { o.withMerges = false; }); }, "merges"},
        MalformedCase{"DuplicateToken", [] { return withOptions([](auto& o) { o.duplicateToken = true; }); },
                      "twice"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GgufModelFile, TheFixtureAndAMissingFile) {
    test::TempDir folder;
    std::ofstream(folder / "model.gguf", std::ios::binary) << goodModel();
    EXPECT_EQ(GgufModelFile::problem(folder / "model.gguf"), std::nullopt);
    EXPECT_TRUE(GgufModelFile::problem(folder / "absent.gguf").has_value());
    EXPECT_TRUE(GgufModelFile::problem(folder.path()).has_value());  // a folder is no model
}

}  // namespace
}  // namespace velory
