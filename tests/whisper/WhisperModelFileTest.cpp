// The model-file check against damaged copies of the tiny fixture model: cut-off files,
// the damaged headers a fuzzer found to abort or leak in whisper.cpp, and every single-bit
// flip of the header's eleven values. A file the check lets through must then load and
// transcribe in this process (the sanitizer build would report an abort or a leak here);
// a refused one never reaches whisper.cpp in it.
#include "VeloryCore/platform/whisper/WhisperModelFile.h"

#include "VeloryCore/platform/whisper/WhisperHandles.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <gtest/gtest.h>

#include <whisper.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace velory {
namespace {

namespace fs = std::filesystem;
using test::TinyWhisperModel;
using whisper::ModelFile;

const std::string& fixture() {
    static const std::string bytes = TinyWhisperModel::bytes(TinyWhisperModel::Options{});
    return bytes;
}

fs::path writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// A shell script standing in for the helper program.
fs::path writeHelper(const fs::path& file, std::string_view body) {
    writeFile(file, "#!/bin/sh\n" + std::string(body) + "\n");
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

// Loads the file and transcribes a second of tone with whisper.cpp in this process.
bool loadsAndTranscribes(const fs::path& file) {
    whisper::ContextPtr context(whisper_init_from_file_with_params_no_state(file.c_str(), whisper_context_default_params()));
    if (!context) return false;
    whisper::StatePtr state(whisper_init_state(context.get()));
    if (!state) return false;
    std::vector<float> pcm(16000);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = 2;
    params.language = "ja";
    params.print_progress = false;
    return whisper_full_with_state(context.get(), state.get(), params, pcm.data(), static_cast<int>(pcm.size())) == 0;
}

TEST(WhisperModelFile, OnlyCompleteModelFilesPass) {
    test::TempDir folder;
    const std::string& model = fixture();
    const auto write = [&](const char* name, std::size_t bytes) {
        return writeFile(folder / name, std::string_view(model).substr(0, bytes));
    };
    // Up to the end of the vocabulary: whisper.cpp would take this for an empty test model.
    const std::size_t headerBytes = 4 + 11 * 4 + 8 + 80 * 201 * 4 + 4 + [] {
        std::size_t n = 0;
        for (int id = 0; id < 50257; ++id) n += 4 + TinyWhisperModel::tokenText(id).size();
        return n;
    }();
    EXPECT_FALSE(ModelFile::problem(write("whole.bin", model.size())));
    EXPECT_EQ(ModelFile::problem(write("no-weights.bin", headerBytes)), "the file holds no weights");
    EXPECT_TRUE(ModelFile::problem(write("cut-in-tensor.bin", model.size() - 1)));
    EXPECT_TRUE(ModelFile::problem(write("cut-in-header.bin", 30)));
    EXPECT_TRUE(ModelFile::problem(folder / "missing.bin"));
    writeFile(folder / "text.bin", "hello, not a model at all");
    EXPECT_TRUE(ModelFile::problem(folder / "text.bin"));
    // Whole, but with a tensor twice or an extra one after the last.
    const std::size_t lastTensor = model.rfind("decoder.blocks.0.mlp.2.bias") - 3 * 4 - 4;
    EXPECT_EQ(ModelFile::problem(writeFile(folder / "twice.bin", model + model.substr(lastTensor))),
              "the file holds a tensor twice");
}

struct Damage {
    const char* what;
    std::size_t offset;  // a byte of the fixture
    char from;           // what the fixture holds there
    char to;
    const char* problem;
};

// The fuzzer's reproducers: each aborted whisper.cpp, divided by zero at the first
// transcription, or leaked the weights of every load attempt.
TEST(WhisperModelFile, DamagedHeadersFromTheFuzzerAreRefusedBeforeWhisperCppSeesThem) {
    test::TempDir folder;
    const std::size_t lastName = fixture().rfind("decoder.blocks.0.mlp.2.bias");
    const std::vector<Damage> cases = {
        {"format 1 -> 5 (ggml aborts on the type)", 44, 1, 5, "the model's weight format (5) is not supported"},
        {"encoder heads 2 -> 6 (reshape aborts)", 16, 2, 6, "the model header is invalid (attention heads do not divide the width)"},
        {"encoder heads 2 -> 0 (division by zero)", 16, 2, 0, "the model header is invalid"},
        {"decoder heads 2 -> 0", 32, 2, 0, "the model header is invalid"},
        {"last tensor's name (weights leaked per load)", lastName + 3, 'o', 'p', "the file holds a tensor the model does not use"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        std::string bytes = fixture();
        ASSERT_EQ(bytes[d.offset], d.from);
        bytes[d.offset] = d.to;
        const fs::path file = writeFile(folder / "damaged.bin", bytes);
        EXPECT_EQ(ModelFile::verify(file), d.problem);
        EXPECT_EQ(ModelFile::knownProblem(file), d.problem);
    }
}

// Every single-bit flip of the eleven header values (vocabulary, audio context, width,
// heads and layers, text context, width, heads and layers, mel bands, format). Counts go
// to the test output.
TEST(WhisperModelFile, EveryHeaderBitFlipIsRefusedOrWorks) {
    test::TempDir folder;
    int refused = 0, loaded = 0;
    for (int value = 0; value < 11; ++value) {
        for (int bit = 0; bit < 32; ++bit) {
            std::string bytes = fixture();
            const std::size_t offset = 4 + 4 * static_cast<std::size_t>(value) + static_cast<std::size_t>(bit / 8);
            bytes[offset] = static_cast<char>(bytes[offset] ^ (1 << (bit % 8)));
            // A new file each time: the check's verdicts are kept per file identity.
            const fs::path file = writeFile(folder / ("flip-" + std::to_string(value) + "-" + std::to_string(bit)), bytes);
            if (ModelFile::verify(file)) {
                ++refused;
            } else {
                ++loaded;
                EXPECT_TRUE(loadsAndTranscribes(file)) << "value " << value << " bit " << bit;
            }
            fs::remove(file);
        }
    }
    std::cout << "header bit flips: " << refused + loaded << ", refused " << refused << ", loaded and worked "
              << loaded << "\n";
    EXPECT_EQ(refused + loaded, 352);
}

TEST(WhisperModelFile, TheFixtureModelPassesTheTrialLoadOfTheRealHelper) {
    ASSERT_FALSE(ModelFile::helperProgram().empty());
    test::TempDir folder;
    const fs::path file = writeFile(folder / "model.bin", fixture());
    EXPECT_EQ(ModelFile::verify(file), std::nullopt);
    EXPECT_TRUE(loadsAndTranscribes(file));
}

// An installed copy, or a package unpacked anywhere, finds its own helper from where the
// program is; a copy without one refuses every model rather than use this build's.
TEST(WhisperModelFile, TheHelperIsFoundFromWhereTheProgramLies) {
    test::TempDir root;
    struct Case {
        const char* layout;
        const char* program;
        const char* helper;  // none: the program has no helper of its own
    };
    const Case cases[] = {
        {"installed", "usr/bin/velory", "usr/libexec/velory/velory-model-check"},
        {"beside the program", "opt/velory/velory", "opt/velory/velory-model-check"},
        {"no helper", "lone/bin/velory", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const fs::path program = root / c.program;
        fs::create_directories(program.parent_path());
        writeHelper(program, "exit 0");
        if (c.helper) {
            fs::create_directories((root / c.helper).parent_path());
            writeHelper(root / c.helper, "exit 0");
            EXPECT_TRUE(fs::equivalent(ModelFile::helperProgramFor(program), root / c.helper));
        } else {
            EXPECT_EQ(ModelFile::helperProgramFor(program), fs::path());
        }
    }

    // A helper that cannot be run does not count.
    const fs::path program = root / "usr/bin/velory";
    fs::permissions(root / "usr/libexec/velory/velory-model-check", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ModelFile::helperProgramFor(program), fs::path());
    // The programs of this build (this test among them) find the one the build made.
    EXPECT_FALSE(ModelFile::helperProgramFor(fs::read_symlink("/proc/self/exe")).empty());
}

TEST(WhisperModelFile, TheHelpersVerdictIsKeptPerFileIdentity) {
    test::TempDir folder;
    const fs::path runs = folder / "runs";
    const fs::path counting = writeHelper(folder / "counting", "echo run >> '" + runs.string() + "'; exit 0");
    const auto runCount = [&] {
        std::ifstream in(runs);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    const fs::path file = writeFile(folder / "model.bin", fixture());
    EXPECT_EQ(ModelFile::verify(file, counting), std::nullopt);
    EXPECT_EQ(ModelFile::verify(file, counting), std::nullopt);
    EXPECT_EQ(runCount(), 1);

    // The same bytes written again are another file to the check.
    fs::remove(file);
    writeFile(file, fixture());
    EXPECT_EQ(ModelFile::verify(file, counting), std::nullopt);
    EXPECT_EQ(runCount(), 2);

    // A layout problem needs no helper at all.
    const fs::path cut = writeFile(folder / "cut.bin", std::string_view(fixture()).substr(0, 1000));
    EXPECT_TRUE(ModelFile::verify(cut, counting));
    EXPECT_EQ(runCount(), 2);
}

// A new process finds the verdict on disk beside the model and starts no helper; a verdict
// about another file identity or another whisper.cpp, or one that is not a verdict at all,
// is not taken.
TEST(WhisperModelFile, TheVerdictOnDiskSparesTheNextProcessTheTrial) {
    test::TempDir folder;
    const fs::path runs = folder / "runs";
    const auto helperExiting = [&](const std::string& name, int status) {
        return writeHelper(folder / name, "echo run >> '" + runs.string() + "'; exit " + std::to_string(status));
    };
    const fs::path accepting = helperExiting("accepting", 0);
    const fs::path refusing = helperExiting("refusing", ModelFile::kLoadFailed);
    const auto runCount = [&] {
        std::ifstream in(runs);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    const auto readText = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    const fs::path good = writeFile(folder / "good.bin", fixture());
    EXPECT_EQ(ModelFile::verify(good, accepting), std::nullopt);
    const fs::path stored = folder / ".good.bin.check";
    ASSERT_TRUE(fs::exists(stored));
    const std::string verdict = readText(stored);
    ModelFile::forgetVerdictsInMemory();
    EXPECT_EQ(ModelFile::knownProblem(good), std::nullopt);
    EXPECT_EQ(ModelFile::verify(good, refusing), std::nullopt);  // taken from disk: no helper ran
    EXPECT_EQ(runCount(), 1);

    const fs::path bad = writeFile(folder / "bad.bin", fixture());
    EXPECT_EQ(ModelFile::verify(bad, refusing), "whisper.cpp could not load it");
    ModelFile::forgetVerdictsInMemory();
    EXPECT_EQ(ModelFile::knownProblem(bad), "whisper.cpp could not load it");
    EXPECT_EQ(ModelFile::verify(bad, accepting), "whisper.cpp could not load it");
    EXPECT_EQ(runCount(), 2);

    struct Case {
        const char* what;
        std::string text;
    };
    std::string otherBuild = verdict;
    otherBuild.replace(otherBuild.find(' ', std::string("velory-model-check 1 ").size()) - 1, 1, "#");
    const std::string key = verdict.substr(0, verdict.find('\n'));
    const std::vector<Case> cases = {
        {"another build of whisper.cpp", otherBuild},
        {"another file identity", "velory-model-check 1 x 1 2 3 4 5\nok\n"},
        {"no verdict line", key + "\n"},
        {"an unknown verdict", key + "\nfine\n"},
        {"a refusal without a reason", key + "\nrefused: \n"},
        {"the last line cut short", key + "\nok"},
        {"a long file", key + "\nok\n" + std::string(4096, 'x') + "\n"},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(stored, std::ios::binary | std::ios::trunc);
            out << c.text;
        }
        ModelFile::forgetVerdictsInMemory();
        const int before = runCount();
        EXPECT_EQ(ModelFile::knownProblem(good), std::nullopt);
        EXPECT_EQ(ModelFile::verify(good, refusing), "whisper.cpp could not load it");  // the helper ran again
        EXPECT_EQ(runCount(), before + 1);
    }

    // Rewriting the model makes it another file: the verdict beside it no longer holds.
    writeFile(stored, verdict);
    fs::last_write_time(good, fs::last_write_time(good) + std::chrono::seconds(1));
    ModelFile::forgetVerdictsInMemory();
    const int before = runCount();
    EXPECT_EQ(ModelFile::verify(good, accepting), std::nullopt);
    EXPECT_EQ(runCount(), before + 1);
}

TEST(WhisperModelFile, AHelperThatFailsOrCrashesRefusesTheFileAndTheRefusalIsKnownAfterwards) {
    test::TempDir folder;
    struct Case {
        const char* script;
        std::optional<std::string> verdict;
    };
    const std::vector<Case> cases = {
        {"exit 10", "whisper.cpp could not load it"},
        {"exit 11", "whisper.cpp could not set up a decoding state for it"},
        {"kill -SEGV $$", "whisper.cpp crashed while loading it (signal 11)"},
        {"kill -ABRT $$", "whisper.cpp crashed while loading it (signal 6)"},
        {"kill -XCPU $$", "whisper.cpp exceeded the time or memory a load may take"},
        {"exit 3", "the model check ended with status 3"},
        // The helper gets the file as its one argument.
        {"[ \"$#\" = 1 ] && [ -f \"$1\" ] && exit 0; exit 12", std::nullopt},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const fs::path helper = writeHelper(folder / ("helper" + std::to_string(index)), c.script);
        const fs::path file = writeFile(folder / ("model" + std::to_string(index++) + ".bin"), fixture());
        EXPECT_EQ(ModelFile::knownProblem(file), std::nullopt);  // not tried yet
        EXPECT_EQ(ModelFile::verify(file, helper), c.verdict);
        EXPECT_EQ(ModelFile::knownProblem(file), c.verdict);
    }

    // A helper that cannot start says nothing about the file: it is refused now, and tried
    // again next time.
    const fs::path file = writeFile(folder / "unchecked.bin", fixture());
    EXPECT_EQ(ModelFile::verify(file, folder / "no-such-helper"), "the model check program could not start (No such file or directory)");
    EXPECT_EQ(ModelFile::knownProblem(file), std::nullopt);
    EXPECT_EQ(ModelFile::verify(file, fs::path()), "the model check program is missing");
}

}  // namespace
}  // namespace velory
