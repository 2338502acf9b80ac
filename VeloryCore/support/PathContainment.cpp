#include "VeloryCore/support/PathContainment.h"

namespace velory {

namespace fs = std::filesystem;

bool liesInside(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    const fs::path resolvedFolder = fs::weakly_canonical(folder, error);
    if (error) return false;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error) return false;
    const fs::path relative = resolved.lexically_relative(resolvedFolder);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace velory
