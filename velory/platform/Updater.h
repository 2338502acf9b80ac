// Updater: the application's software updates, as the popover's check-for-updates row asks
// for them. GUI thread.
#pragma once

namespace velory::app {

class Updater {
public:
    virtual ~Updater() = default;
    // Starts a user-initiated check; whatever it finds is shown by the updater itself.
    virtual void checkForUpdates() = 0;
};

}  // namespace velory::app
