// SettingsLink: the port through which the application opens the desktop's own settings at
// the place where the user grants what the app needs outside its own windows (keyboard and
// accessibility access). The desktop backend starts the settings program of the running
// desktop, chosen from XDG_CURRENT_DESKTOP, directly (no shell); tests record the requests.
// Callers do not look at the result: the desktop may well have no such pane. GUI thread.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace velory::app {

class SettingsLink {
public:
    virtual ~SettingsLink() = default;
    // False when nothing could be started.
    virtual bool openAccessibilitySettings() = 0;
};

// A program and its arguments, started as they stand.
struct SettingsProgram {
    QString program;
    QStringList arguments;
    bool operator==(const SettingsProgram&) const = default;
};

// The settings programs to try, in order, for XDG_CURRENT_DESKTOP's value (a colon-separated
// list of names, most specific first). Empty for a desktop we know no program of.
std::vector<SettingsProgram> accessibilitySettingsPrograms(const QString& currentDesktop);

class DesktopSettingsLink final : public SettingsLink {
public:
    bool openAccessibilitySettings() override;
};

}  // namespace velory::app
