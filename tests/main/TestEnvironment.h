// Process-wide set-up shared by every test executable.
#pragma once

namespace velory::test {

// Points XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at a fresh folder of this
// process (removed at exit), so no test can touch the user's real data.
void installTestEnvironment();

}  // namespace velory::test
