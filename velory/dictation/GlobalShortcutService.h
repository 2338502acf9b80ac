// GlobalShortcutService: named keyboard shortcuts that work whichever application has the
// focus. A name has no default shortcut: the user records one in the settings, and it is
// stored in the SettingsStore under kSettingsKeyPrefix + the name, as QKeySequence's
// portable text ("Ctrl+Alt+D"). A name's key-down and key-up handlers run on the GUI
// thread when the shortcut goes down and comes up; one hold gives one of each.
//
// The shortcut of a name is registered system-wide (through the KeyGrabber) while it has
// a handler, the name is not disabled and the recorder is not recording for it. A
// registration the system refuses (another application holds the combination) is logged
// and kept as the name's refusal; the shortcut then simply never fires. The recorder's
// record() tries the combination first and stores nothing the system refuses.
//
// Only what ShortcutChordRule accepts is a shortcut: anything else read from the settings
// (written by an older recorder) counts as none and is never registered.
//
// Owned by the application for the whole run; GUI thread only.
#pragma once

#include "VeloryCore/support/SettingsStore.h"
#include "velory/platform/KeyGrabber.h"

#include <QKeySequence>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace velory::app {

class GlobalShortcutService {
public:
    using Handler = std::function<void()>;

    static constexpr const char* kSettingsKeyPrefix = "shortcut_";

    GlobalShortcutService(SettingsStore& settings, KeyGrabber& grabber);
    ~GlobalShortcutService();
    GlobalShortcutService(const GlobalShortcutService&) = delete;
    GlobalShortcutService& operator=(const GlobalShortcutService&) = delete;

    void onKeyDown(const QString& name, Handler handler);
    void onKeyUp(const QString& name, Handler handler);
    // Drops the name's handlers; with none left the registration is withdrawn.
    void removeHandlers(const QString& name);
    // Withdraws the registration and keeps the handlers; a newly recorded shortcut for the
    // name registers again.
    void disable(const QString& name);

    // The recorded shortcut; absent when none was recorded.
    std::optional<QKeySequence> shortcut(const QString& name) const;
    // The shortcut as the desktop writes it ("Ctrl+Alt+D"); empty when none was recorded.
    QString displayText(const QString& name) const;
    // Stores the shortcut and registers it when it has handlers, without trying it first.
    void setShortcut(const QString& name, const QKeySequence& sequence);
    void clearShortcut(const QString& name);

    // For the settings' recorder. While it records, the name's registration is withdrawn,
    // so the keys reach the recorder and the current shortcut can be recorded again.
    void beginRecording(const QString& name);
    void endRecording(const QString& name);
    // Tries `combination` with the system and stores it only when the system takes it (or
    // it is this name's already); anything else leaves the stored shortcut as it was and
    // says why. Ends a recording for the name.
    KeyGrabber::GrabResult record(const QString& name, QKeyCombination combination);

    // Whether the name's shortcut is registered with the system right now.
    bool isRegistered(const QString& name) const;
    // Why the system refused the name's stored shortcut the last time it was tried;
    // absent when it did not.
    std::optional<KeyGrabber::GrabResult> refusal(const QString& name) const;

private:
    struct Refusal {
        QKeyCombination combination;
        KeyGrabber::GrabResult reason;
    };
    struct Entry {
        std::vector<Handler> keyDown;
        std::vector<Handler> keyUp;
        bool disabled = false;
        bool recording = false;
        std::optional<QKeyCombination> registered;
        std::optional<Refusal> refused;  // tried once; again only for a new shortcut
    };

    std::string settingsKey(const QString& name) const;
    void update(const QString& name);
    void withdraw(Entry& entry);
    void deliver(QKeyCombination combination, bool down);

    SettingsStore& settings_;
    KeyGrabber& grabber_;
    std::map<QString, Entry> entries_;
};

}  // namespace velory::app
