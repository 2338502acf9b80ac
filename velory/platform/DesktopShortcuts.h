// DesktopShortcuts: the push-to-talk shortcut where the desktop, not this application, owns
// the keyboard (a Wayland session): how the desktop says it is triggered, and the desktop's
// own page for changing it where it has one. The shortcut tab and the setup window show it.
// GUI thread.
#pragma once

#include <QObject>
#include <QString>

namespace velory::app {

class DesktopShortcuts : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DesktopShortcuts() override = default;

    // Whether the desktop took the shortcut: it fires, with whatever trigger the user gave it.
    virtual bool isBound() const = 0;
    // Whether the user turned the desktop's request down; a newly recorded shortcut asks again.
    virtual bool wasDeclined() const = 0;
    // The trigger as the desktop describes it ("Ctrl+Alt+D"); empty while nothing is bound or
    // when the desktop left the shortcut without a trigger.
    virtual QString triggerDescription() const = 0;
    // Whether the desktop has a page of its own for this application's shortcuts.
    virtual bool canConfigure() const = 0;
    // Opens that page; nothing when there is none.
    virtual void configure() = 0;
    // Asks the desktop again for the trigger (the user may have changed it in its settings).
    virtual void refresh() = 0;

Q_SIGNALS:
    // Any of the above changed.
    void changed();
};

// How push-to-talk reaches this application in the session it runs in, for the windows
// that explain it.
struct PushToTalkRoute {
    enum class Kind {
        keyGrabs,  // X11: the right Super key and the recorded shortcut work directly
        portal,    // Wayland: the recorded shortcut through the desktop's portal
        command,   // Wayland without the portal: `velory --push-to-talk press|release`
    };
    Kind kind = Kind::keyGrabs;
    DesktopShortcuts* desktopShortcuts = nullptr;  // with `portal`
};

}  // namespace velory::app
