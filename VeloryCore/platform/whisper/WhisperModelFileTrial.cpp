// The trial load of ModelFile::verify(): a helper process loads the model with whisper.cpp
// and sets up a decoding state, and its verdict is kept per file identity: in memory, and on
// disk beside the model, so a model is tried once and not again at every start of the
// program (a second load of a 1.6 GB model costs seconds and its memory at the first
// dictation after each login). The verdict on disk names the file's identity and this build
// of whisper.cpp: a replaced or rewritten file, or another whisper.cpp, is tried again.
//
// The helper is a program of its own, started with posix_spawn: the application runs many
// threads, and a child forked from it without exec could deadlock on a lock another thread
// held (the allocator's, the logger's). A separate program also keeps the sanitizers of a
// test build out of the trial: it is built without them, so it measures what whisper.cpp
// does, and its memory limit means what it says.
#include "VeloryCore/platform/whisper/WhisperModelFile.h"

#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/support/CompanionFile.h"
#include "VeloryCore/support/Log.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <map>
#include <mutex>
#include <tuple>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef VELORY_WHISPER_BUILD
#define VELORY_WHISPER_BUILD "unnamed"
#endif

namespace velory::whisper {
namespace {

namespace fs = std::filesystem;

struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modifiedSeconds;
    std::int64_t modifiedNanoseconds;
    auto operator<=>(const Identity&) const = default;
};

std::optional<Identity> identityOf(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

// Verdicts of the helper, by file identity: none for a file it loaded, the reason for one it
// refused. `trial` is held while a helper runs, so two threads verifying one file start one.
struct Verdicts {
    std::mutex mutex;
    std::map<Identity, std::optional<std::string>> byFile;
    std::mutex trial;
};

Verdicts& verdicts() {
    static Verdicts instance;
    return instance;
}

std::optional<std::optional<std::string>> recorded(const Identity& identity) {
    Verdicts& v = verdicts();
    std::lock_guard lock(v.mutex);
    const auto it = v.byFile.find(identity);
    if (it == v.byFile.end()) return std::nullopt;
    return it->second;
}

// The verdict beside the model: ".<file name>.check", two lines. The first names the format,
// this build of whisper.cpp and the file's identity; the second is "ok" or "refused: <why>".
fs::path verdictFile(const fs::path& file) { return file.parent_path() / ("." + file.filename().string() + ".check"); }

std::string verdictKey(const Identity& identity) {
    return std::string("velory-model-check 1 ") + VELORY_WHISPER_BUILD + " " + std::to_string(identity.device) + " " +
           std::to_string(identity.inode) + " " + std::to_string(identity.size) + " " +
           std::to_string(identity.modifiedSeconds) + " " + std::to_string(identity.modifiedNanoseconds);
}

std::optional<std::optional<std::string>> storedVerdict(const fs::path& file, const Identity& identity) {
    std::ifstream in(verdictFile(file), std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(1024, '\0');  // a verdict is a few hundred bytes; anything longer is not one
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd == std::string::npos || text.back() != '\n') return std::nullopt;
    if (text.compare(0, lineEnd, verdictKey(identity)) != 0 || lineEnd != verdictKey(identity).size()) return std::nullopt;
    const std::string verdict = text.substr(lineEnd + 1, text.size() - lineEnd - 2);
    if (verdict == "ok") return std::optional<std::string>{};
    constexpr std::string_view kRefused = "refused: ";
    if (verdict.size() > kRefused.size() && verdict.compare(0, kRefused.size(), kRefused) == 0 &&
        verdict.find('\n') == std::string::npos)
        return std::optional<std::string>{verdict.substr(kRefused.size())};
    return std::nullopt;
}

// Written beside its place and renamed into it, so a reader never sees half a verdict. A
// folder the user cannot write to keeps the verdict in memory only.
void storeVerdict(const fs::path& file, const Identity& identity, const std::optional<std::string>& verdict) {
    const fs::path target = verdictFile(file);
    const fs::path temporary = target.string() + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << verdictKey(identity) << '\n' << (verdict ? "refused: " + *verdict : std::string("ok")) << '\n';
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return;
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        log::logger("WhisperCpp")->debug("The model check's verdict was not kept on disk: {}", error.message());
    }
}

// The verdict known for the file: in memory, else on disk (then remembered in memory too).
std::optional<std::optional<std::string>> known(const fs::path& file, const Identity& identity) {
    if (auto verdict = recorded(identity)) return verdict;
    auto stored = storedVerdict(file, identity);
    if (stored) {
        Verdicts& v = verdicts();
        std::lock_guard lock(v.mutex);
        v.byFile[identity] = *stored;
    }
    return stored;
}

// Runs `helper file` with no inherited descriptors but the standard ones (on /dev/null) and
// waits for it. Returns the helper's verdict; `ran` tells whether there is one to keep (a
// helper that could not start says nothing about the file).
std::optional<std::string> runHelper(const fs::path& file, const fs::path& helper, bool& ran) {
    ran = false;
    if (helper.empty()) return "the model check program is missing";
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The caller's thread may block signals the helper must die of (a time limit's SIGXCPU),
    // and the application may ignore some: the helper starts with the defaults.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = helper.string();
    std::string argument = file.string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return std::string("the model check program could not start (") + std::strerror(spawned) + ")";

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) return std::string("the model check program could not be waited for (") + std::strerror(errno) + ")";
    ran = true;

    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case 0: return std::nullopt;
            case ModelFile::kLoadFailed: return "whisper.cpp could not load it";
            case ModelFile::kStateFailed: return "whisper.cpp could not set up a decoding state for it";
            default: return "the model check ended with status " + std::to_string(WEXITSTATUS(status));
        }
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU || signal == SIGKILL) return "whisper.cpp exceeded the time or memory a load may take";
        return "whisper.cpp crashed while loading it (signal " + std::to_string(signal) + ")";
    }
    return "the model check ended abnormally";
}

bool isExecutable(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

fs::path ModelFile::helperProgram() {
    static const fs::path found = [] {
        const fs::path executable = runningProgram();
        return executable.empty() ? fs::path() : helperProgramFor(executable);
    }();
    return found;
}

fs::path ModelFile::helperProgramFor(const fs::path& executable) {
    CompanionFile helper{"velory-model-check", fs::path("..") / "libexec" / "velory", {}, {}};
#if defined(VELORY_MODEL_CHECK_BUILD_PATH) && defined(VELORY_BUILD_TREE)
    helper.builtCopy = VELORY_MODEL_CHECK_BUILD_PATH;
    helper.buildTree = VELORY_BUILD_TREE;
#endif
    return findCompanion(executable, helper, isExecutable);
}

std::optional<std::string> ModelFile::verify(const fs::path& file) { return verify(file, helperProgram()); }

std::optional<std::string> ModelFile::verify(const fs::path& file, const fs::path& helper) {
    if (auto layout = problem(file)) return layout;
    const std::optional<Identity> before = identityOf(file);
    if (!before) return "the file cannot be read";
    if (auto verdict = known(file, *before)) return *verdict;

    Verdicts& v = verdicts();
    std::lock_guard trial(v.trial);
    if (auto verdict = known(file, *before)) return *verdict;  // another thread or process just tried it
    bool ran = false;
    std::optional<std::string> verdict = runHelper(file, helper, ran);
    if (verdict)
        log::logger("WhisperCpp")->warn("Refusing the model {}: {}", SecretRedactor::redact(file.string()), *verdict);
    // A file that changed while the helper read it is not the file the verdict is about.
    if (ran && identityOf(file) == before) {
        {
            std::lock_guard lock(v.mutex);
            v.byFile[*before] = verdict;
        }
        storeVerdict(file, *before, verdict);
    }
    return verdict;
}

void ModelFile::forgetVerdictsInMemory() {
    Verdicts& v = verdicts();
    std::lock_guard lock(v.mutex);
    v.byFile.clear();
}

std::optional<std::string> ModelFile::knownProblem(const fs::path& file) {
    if (auto layout = problem(file)) return layout;
    const std::optional<Identity> identity = identityOf(file);
    if (!identity) return "the file cannot be read";
    if (auto verdict = known(file, *identity)) return *verdict;
    return std::nullopt;
}

}  // namespace velory::whisper
