// Where a path lies on the file system, links resolved. Stateless; any thread.
#pragma once

#include <filesystem>

namespace velory {

// True when `path` names something strictly inside `folder` (the folder itself is not inside)
// once symbolic links are resolved; false when either cannot be resolved.
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace velory
