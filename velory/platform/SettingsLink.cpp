#include "velory/platform/SettingsLink.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace velory::app {

namespace {

struct DesktopEntry {
    const char* name;  // as XDG_CURRENT_DESKTOP spells it, compared without case
    std::vector<SettingsProgram> programs;
};

const std::vector<DesktopEntry>& desktopEntries() {
    static const std::vector<DesktopEntry> entries{
        {"GNOME", {{"gnome-control-center", {"universal-access"}}}},
        {"Unity", {{"gnome-control-center", {"universal-access"}}}},
        {"Budgie", {{"budgie-control-center", {"universal-access"}}, {"gnome-control-center", {"universal-access"}}}},
        {"X-Cinnamon", {{"cinnamon-settings", {"universal-access"}}}},
        // Plasma 6 names the program without the version suffix Plasma 5 had.
        {"KDE", {{"systemsettings", {"kcm_access"}}, {"systemsettings5", {"kcm_access"}}}},
        {"XFCE", {{"xfce4-accessibility-settings", {}}}},
        {"MATE", {{"mate-at-properties", {}}, {"mate-control-center", {}}}},
        {"LXQt", {{"lxqt-config", {}}}},
    };
    return entries;
}

}  // namespace

std::vector<SettingsProgram> accessibilitySettingsPrograms(const QString& currentDesktop) {
    std::vector<SettingsProgram> programs;
    for (const QString& name : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        for (const DesktopEntry& entry : desktopEntries()) {
            if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) != 0)
                continue;
            for (const SettingsProgram& program : entry.programs)
                if (std::find(programs.begin(), programs.end(), program) == programs.end())
                    programs.push_back(program);
        }
    }
    return programs;
}

bool DesktopSettingsLink::openAccessibilitySettings() {
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    for (const SettingsProgram& candidate : accessibilitySettingsPrograms(desktop)) {
        const QString path = QStandardPaths::findExecutable(candidate.program);
        if (!path.isEmpty() && QProcess::startDetached(path, candidate.arguments))
            return true;
    }
    return false;
}

}  // namespace velory::app
