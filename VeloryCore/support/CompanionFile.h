// Where a program finds a file that ships with it (a helper program it starts, a library it
// loads): beside itself, in the folder the package installs the file in, or, for a program
// inside the build tree that made the file, where that build put it. An installed or unpacked
// copy that lacks its own file must not borrow one from a build tree that happens to be on the
// machine (and would be gone on the user's). Stateless; any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace velory {

struct CompanionFile {
    std::string name;                      // "velory-model-check"
    std::filesystem::path installedFolder; // relative to the program's folder: "../libexec/velory"
    std::filesystem::path builtCopy;       // where this build made it; empty: nowhere
    std::filesystem::path buildTree;       // the build tree that made it
};

// The first of those places whose file is `usable`; empty when none is.
std::filesystem::path findCompanion(const std::filesystem::path& executable, const CompanionFile& file,
                                    const std::function<bool(const std::filesystem::path&)>& usable);

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path runningProgram();

}  // namespace velory
