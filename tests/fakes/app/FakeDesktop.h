// Hand-written fakes of the application's desktop ports, for tests that drive the services
// without a desktop or want to see what they asked of it. GUI thread, like the ports.
#pragma once

#include "velory/platform/AccessibilityTrust.h"
#include "velory/platform/ActiveApplication.h"
#include "velory/platform/DesktopShortcuts.h"
#include "velory/platform/KeyGrabber.h"
#include "velory/platform/KeyboardLanguage.h"
#include "velory/platform/KeystrokeInjector.h"
#include "velory/platform/MicrophonePermission.h"
#include "velory/platform/ModifierKeyMonitor.h"
#include "velory/platform/ModifierState.h"
#include "velory/platform/NetworkReachability.h"
#include "velory/platform/SoundPlayer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velory::test {

class FakeAccessibilityTrust final : public app::AccessibilityTrust {
public:
    explicit FakeAccessibilityTrust(bool trusted = true) : trusted(trusted) {}
    bool isTrusted() override {
        ++checks;
        return trusted;
    }
    void requestTrust() override { ++requests; }
    bool trusted;
    int checks = 0;
    int requests = 0;
};

// Counts keystrokes; `posts` false plays a keystroke that cannot be posted.
class FakeKeystrokeInjector final : public app::KeystrokeInjector {
public:
    bool postPaste() override {
        ++attempts;
        return posts;
    }
    bool posts = true;
    int attempts = 0;
};

class FakeModifierState final : public app::ModifierState {
public:
    bool modifiersReleased() override { return released; }
    bool released = true;
};

class FakeActiveApplication final : public app::ActiveApplication {
public:
    std::optional<QString> name() override { return active; }
    std::optional<QString> active;
};

class FakeKeyboardLanguage final : public app::KeyboardLanguage {
public:
    std::optional<QString> activeLayoutName() override { return layout; }
    std::optional<QString> layout;
};

// Records grabs; `refuse` plays another application holding every combination.
class FakeKeyGrabber final : public app::KeyGrabber {
public:
    void setHandler(Handler h) override { handler = std::move(h); }
    GrabResult grab(QKeyCombination combination) override {
        if (refuse) return *refuse;
        if (const auto found = refusing.find(combination.toCombined()); found != refusing.end()) return found->second;
        grabbed.push_back(combination);
        return GrabResult::grabbed;
    }
    void ungrab(QKeyCombination combination) override { std::erase(grabbed, combination); }
    void press(QKeyCombination combination, bool down) {
        if (handler) handler(combination, down);
    }
    Handler handler;
    std::vector<QKeyCombination> grabbed;
    std::optional<GrabResult> refuse;  // what every grab answers instead
    std::map<int, GrabResult> refusing;  // what a grab of one combination answers (by toCombined())
};

// What the desktop made of the push-to-talk shortcut (the portal route), as the test sets
// it; `changed()` tells the views, as the portal's answers do.
class FakeDesktopShortcuts final : public app::DesktopShortcuts {
public:
    bool isBound() const override { return bound; }
    bool wasDeclined() const override { return declined; }
    QString triggerDescription() const override { return trigger; }
    bool canConfigure() const override { return configurable; }
    void configure() override { ++configures; }
    void refresh() override { ++refreshes; }
    void set(bool isBound, QString description, bool isDeclined = false) {
        bound = isBound;
        trigger = std::move(description);
        declined = isDeclined;
        Q_EMIT changed();
    }
    bool bound = false;
    bool declined = false;
    QString trigger;
    bool configurable = false;
    int configures = 0;
    int refreshes = 0;
};

class FakeSoundPlayer final : public app::SoundPlayer {
public:
    struct Call {
        bool cancel;
        app::SystemSound sound;
        std::uint32_t playId;
        bool operator==(const Call&) const = default;
    };
    void play(app::SystemSound sound, std::uint32_t playId) override { calls.push_back({false, sound, playId}); }
    void cancel(std::uint32_t playId) override { calls.push_back({true, app::SystemSound::pop, playId}); }
    std::vector<Call> calls;
};

// The four statuses; a request answers with `grant` through `answerLater` when
// `deferred`, else at once.
class FakeMicrophonePermission final : public app::MicrophonePermission {
public:
    app::MicrophoneAuthorization status() override { return authorization; }
    void request(std::function<void(bool)> answer) override {
        ++requests;
        if (deferred) {
            pending = std::move(answer);
            return;
        }
        answer(grant);
    }
    app::MicrophoneAuthorization authorization = app::MicrophoneAuthorization::notDetermined;
    bool grant = true;
    bool deferred = false;
    int requests = 0;
    std::function<void(bool)> pending;
};

// The push-to-talk key's monitor: `press` plays the key going down or up; `installs` false
// plays a platform that declines the monitor.
class FakeModifierKeyMonitor final : public app::ModifierKeyMonitor {
public:
    bool start(Handler h) override {
        if (!installs) return false;
        handler = std::move(h);
        return true;
    }
    void stop() override {
        handler = nullptr;
        ++*stops;
    }
    void press(bool down) {
        if (handler) handler(down);
    }
    Handler handler;
    bool installs = true;
    // Shared, so that a test can still read it after the manager has destroyed the monitor.
    std::shared_ptr<int> stops = std::make_shared<int>(0);
};

// Hands the test the handler, to play a scripted sequence of path updates from any thread.
class ScriptedReachability final : public app::NetworkReachability {
public:
    explicit ScriptedReachability(Handler* out, bool available = true) : out_(out), available_(available) {}
    bool start(Handler handler) override {
        if (!available_) return false;
        *out_ = std::move(handler);
        return true;
    }

private:
    Handler* out_;
    bool available_;
};

}  // namespace velory::test
