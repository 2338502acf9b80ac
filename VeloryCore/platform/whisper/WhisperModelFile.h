// WhisperModelFile: decides whether whisper.cpp may load a ggml Whisper model file. A
// damaged file must never reach it in the application's process: whisper.cpp reads a
// truncated file past its end, keeps the weights of a load that fails part-way, and aborts
// the whole process (or divides by zero) on header values it does not expect, which would
// end the application and lose the recording in hand.
//
// Two checks, cheapest first:
// - problem(): the layout. The header is compared with the tensor table: a known weight
//   format, every tensor the header's layout needs present once with the shape and type the
//   header implies, nothing else, and every count and size bounded by the file's size.
//   Reads the header, vocabulary and tensor headers, never the weights.
// - verify(): problem(), then, the first time a file is seen, one load and decoding-state
//   set-up by whisper.cpp in a short-lived helper process (velory-model-check), so that
//   whatever the layout check cannot foresee fails there. The helper's verdict is kept in
//   memory and on disk beside the model (".<file name>.check"), keyed by the file's identity
//   (device, inode, size and modification time) and the build of whisper.cpp, so the trial
//   runs once per file and not at every start, and a file replaced or rewritten, or a new
//   whisper.cpp, is checked again.
//
// Every function is safe from any thread; verify() blocks while the helper runs (up to a
// load of the model: call it from a worker). Concurrent verify() calls start one helper at
// a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velory::whisper {

struct ModelFile {
    // None when the file's layout is that of a complete ggml Whisper model, else why not
    // (English, for logs and errors).
    static std::optional<std::string> problem(const std::filesystem::path& file);

    // None when whisper.cpp can use the file, else why not. Starts the helper only for a
    // file whose layout passes and whose identity has no verdict yet.
    static std::optional<std::string> verify(const std::filesystem::path& file);

    // What is known against the file without starting a process: its layout problem, or the
    // helper's earlier refusal of this very file. None when neither is known.
    static std::optional<std::string> knownProblem(const std::filesystem::path& file);

    // verify() with an explicit helper program, for tests: it is run as `helper FILE` and
    // must exit with 0 when whisper.cpp loaded the file and set up a state, kLoadFailed or
    // kStateFailed when it could not; a crash or any other status refuses the file too.
    static std::optional<std::string> verify(const std::filesystem::path& file, const std::filesystem::path& helper);

    // Forgets the verdicts held in memory, as a new process starts without them; the ones on
    // disk stay. For tests.
    static void forgetVerdictsInMemory();

    // Exit statuses of the helper.
    static constexpr int kLoadFailed = 10;
    static constexpr int kStateFailed = 11;
    static constexpr int kUsage = 12;

    // The helper program of the running executable (helperProgramFor), looked up once.
    static std::filesystem::path helperProgram();
    // The helper for the program at `executable`: beside it, in ../libexec/velory from it
    // (the installed layout, wherever it was installed or unpacked), or, for a program inside
    // this build's own tree, where this build put it. Empty when none is found.
    static std::filesystem::path helperProgramFor(const std::filesystem::path& executable);
};

}  // namespace velory::whisper
