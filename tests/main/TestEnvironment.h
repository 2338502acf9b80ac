// Process-wide set-up shared by every test executable.
#pragma once

namespace velory::test {

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME at a fresh
// folder of this process (removed when it exits), so no test can reach the user's settings,
// data, autostart entries or caches, however it is run; each case of a process gets folders
// of its own. Call it first in main, before a QApplication exists: Qt reads some of these once.
void installTestEnvironment();

}  // namespace velory::test
