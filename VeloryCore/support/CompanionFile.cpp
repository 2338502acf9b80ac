#include "VeloryCore/support/CompanionFile.h"

#include "VeloryCore/support/PathContainment.h"

#include <system_error>

namespace fs = std::filesystem;

namespace velory {

fs::path findCompanion(const fs::path& executable, const CompanionFile& file,
                       const std::function<bool(const fs::path&)>& usable) {
    const fs::path folder = executable.parent_path();
    for (const fs::path& candidate : {folder / file.name, folder / file.installedFolder / file.name})
        if (usable(candidate)) return candidate;
    if (!file.builtCopy.empty() && liesInside(executable, file.buildTree) && usable(file.builtCopy))
        return file.builtCopy;
    return fs::path();
}

fs::path runningProgram() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : executable;
}

}  // namespace velory
