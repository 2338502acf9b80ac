// The application's data folder, $XDG_DATA_HOME/velory ($HOME/.local/share/velory when the
// variable is unset, empty or relative, which the base-directory rules call invalid). The
// transcript database and the downloaded models live below it. Any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace velory {

// No folder when neither variable names one; callers report that in their own error.
// Nothing is created.
std::optional<std::filesystem::path> applicationDataFolder();

}  // namespace velory
