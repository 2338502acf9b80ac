// WaylandAccessibilityTrust: in a Wayland session "may we paste here" means a keystroke
// route into other clients exists: the compositor's virtual keyboard, or a RemoteDesktop
// portal session the user consented to. The backend that owns the route answers. GUI
// thread.
#pragma once

#include "velory/platform/AccessibilityTrust.h"

#include <functional>
#include <utility>

namespace velory::app::wayland {

class WaylandAccessibilityTrust final : public AccessibilityTrust {
public:
    explicit WaylandAccessibilityTrust(std::function<bool()> routeReady, std::function<void()> askForRoute = {})
        : routeReady_(std::move(routeReady)), askForRoute_(std::move(askForRoute)) {}

    bool isTrusted() override { return routeReady_ && routeReady_(); }
    void requestTrust() override {
        if (askForRoute_) askForRoute_();
    }
    bool promptsForTrust() const override { return static_cast<bool>(askForRoute_); }

private:
    std::function<bool()> routeReady_;
    std::function<void()> askForRoute_;
};

}  // namespace velory::app::wayland
