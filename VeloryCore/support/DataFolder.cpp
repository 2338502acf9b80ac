#include "VeloryCore/support/DataFolder.h"

#include <cstdlib>

namespace velory {

std::optional<std::filesystem::path> applicationDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "velory";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "velory";
    return std::nullopt;
}

}  // namespace velory
