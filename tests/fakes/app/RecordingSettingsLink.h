// RecordingSettingsLink: a SettingsLink that starts nothing and counts the requests.
#pragma once

#include "velory/platform/SettingsLink.h"

namespace velory::test {

class RecordingSettingsLink final : public app::SettingsLink {
public:
    bool openAccessibilitySettings() override {
        ++accessibilityRequests;
        return true;
    }
    int accessibilityRequests = 0;
};

}  // namespace velory::test
