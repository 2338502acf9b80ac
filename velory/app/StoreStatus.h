// StoreStatus: what became of the transcript store at start-up and after the user started a
// new history, and the words the popover and the history window use for it. AppState holds
// the one value; the views only read it. Texts are in the current language. GUI thread.
#pragma once

#include "VeloryCore/storage/StoreOpenFailure.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace velory::app {

struct StoreStatus {
    // Why there is no store now; none while one is open.
    std::optional<StoreOpenFailure> openFailure;
    // Where "Start a new history" put the damaged file, for the rest of the run.
    std::optional<std::filesystem::path> keptDamagedFile;
    // Why the damaged file could not be moved aside (the system's words); nothing was moved.
    std::optional<std::string> moveFailure;

    bool operator==(const StoreStatus&) const = default;
    // Only a file SQLite called damaged may be replaced by a new history.
    bool offersNewHistory() const { return openFailure && openFailure->isDamaged(); }
};

// The reason in words: what is wrong with the history file, or what failed.
QString storeFailureReasonText(const StoreOpenFailure& failure);

// A path as the user knows it: the home folder as "~".
QString displayPath(const std::filesystem::path& path);

}  // namespace velory::app
