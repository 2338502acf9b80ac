// ctest-process-per-case: each case checks that the engines are not in the process before it
// calls them.
// The on-device engines live in a library of their own: it is found from where the program
// lies, and it comes into the process with the first call of an engine's function, not before.
#include "VeloryCore/platform/engines/EngineLibrary.h"

#include "VeloryCore/platform/whisper/BundledVadModel.h"
#include "VeloryCore/platform/whisper/VoiceActivityDetector.h"
#include "tests/fixtures/TempDir.h"

// CLD2's public header uses NULL and size_t without including what defines them.
#include <cstddef>
#include <cstdio>

#include <cld2/public/compact_lang_det.h>
#include <gtest/gtest.h>
#include <whisper.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace velory::engines {
namespace {

namespace fs = std::filesystem;

bool mapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with("/" + name)) return true;
    return false;
}

TEST(EngineLibrary, ComesWithTheFirstCallOfAnEngine) {
    ASSERT_FALSE(isLoaded());
    ASSERT_FALSE(mapped(kLibraryName)) << "nothing has called an engine yet";
    EXPECT_STREQ(CLD2::LanguageCode(CLD2::JAPANESE), "ja");
    EXPECT_TRUE(isLoaded());
    EXPECT_TRUE(mapped(kLibraryName));
    // The same library answers for every engine.
    EXPECT_STREQ(whisper_lang_str(0), "en");
}

// Features run on threads of their own (speaker labelling at a meeting's stop, a live
// recogniser per channel): when two make the first engine calls of the process at once, one
// loads the library while the other waits for it, and each gets the engines and scores its
// audio as a thread that came later would.
TEST(EngineLibrary, TwoThreadsMakingTheFirstCallAtOnceBothGetTheEngines) {
    ASSERT_FALSE(isLoaded());
    std::latch start(2);
    std::array<std::vector<float>, 2> scores;
    {
        std::array<std::jthread, 2> channels;
        for (std::size_t channel = 0; channel < channels.size(); ++channel)
            channels[channel] = std::jthread([&, channel] {
                start.arrive_and_wait();
                whisper::VoiceActivityDetector vad(whisper::BundledVadModel::bytes());
                const std::vector<float> silence(whisper::VoiceActivityDetector::kWindowSamples * 4, 0.0f);
                scores[channel] = vad.probabilities(silence);
            });
    }
    EXPECT_TRUE(isLoaded());
    for (const auto& channel : scores) {
        ASSERT_EQ(channel.size(), 4u);
        for (const float probability : channel) EXPECT_LT(probability, 0.5f) << "silence is no speech";
    }
}

// An installed copy, or a package unpacked anywhere, finds its own library from where the
// program is; a copy without one has none, rather than use this build's.
TEST(EngineLibrary, IsFoundFromWhereTheProgramLies) {
    test::TempDir root;
    struct Case {
        const char* layout;
        const char* program;
        const char* library;  // none: the program has no library of its own
    };
    const Case cases[] = {
        {"installed", "usr/bin/velory", "usr/lib/velory/velory-engines.so"},
        {"beside the program", "opt/velory/velory", "opt/velory/velory-engines.so"},
        {"no library", "lone/bin/velory", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const fs::path program = root / c.program;
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\n";
        if (c.library) {
            fs::create_directories((root / c.library).parent_path());
            std::ofstream(root / c.library) << "ELF";
            EXPECT_TRUE(fs::equivalent(libraryFor(program), root / c.library));
        } else {
            EXPECT_EQ(libraryFor(program), fs::path());
        }
    }
    // A folder of that name is no library.
    fs::remove(root / "usr/lib/velory/velory-engines.so");
    fs::create_directories(root / "usr/lib/velory/velory-engines.so");
    EXPECT_EQ(libraryFor(root / "usr/bin/velory"), fs::path());
    // The programs of this build (this test among them) find the one the build made.
    EXPECT_FALSE(libraryFor(fs::read_symlink("/proc/self/exe")).empty());
}

}  // namespace
}  // namespace velory::engines
