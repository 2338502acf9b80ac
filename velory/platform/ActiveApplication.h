// ActiveApplication: the name of the application whose window is active, recorded with
// each dictation as its source. GUI thread.
#pragma once

#include <QString>

#include <optional>

namespace velory::app {

class ActiveApplication {
public:
    virtual ~ActiveApplication() = default;

    // Absent when no application window is active.
    virtual std::optional<QString> name() = 0;
};

}  // namespace velory::app
