// The whisper.cpp build that bootstrap fetches reaches our programs (through the engine
// library they load) and fails cleanly on a model file that is not there.
#include "tests/fixtures/TempDir.h"

#include <whisper.h>

#include <gtest/gtest.h>

#include <fstream>

namespace velory {
namespace {

void silence(ggml_log_level, const char*, void*) {}

TEST(WhisperLink, MissingOrGarbageModelFileGivesNoContext) {
    whisper_log_set(silence, nullptr);
    test::TempDir dir;
    const auto garbage = dir / "garbage.bin";
    std::ofstream(garbage) << "not a ggml model";
    for (const auto& path : {dir / "missing.bin", garbage}) {
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        whisper_context* context = whisper_init_from_file_with_params_no_state(path.c_str(), params);
        EXPECT_EQ(context, nullptr) << path;
        if (context) whisper_free(context);
    }
}

}  // namespace
}  // namespace velory
