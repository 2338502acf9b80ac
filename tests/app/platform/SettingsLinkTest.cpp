#include "velory/platform/SettingsLink.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velory::app {
namespace {

TEST(SettingsLink, ProgramsFollowTheCurrentDesktopList) {
    struct Case {
        QString desktop;
        std::vector<SettingsProgram> programs;
    };
    const SettingsProgram gnome{"gnome-control-center", {"universal-access"}};
    for (const Case& c : std::vector<Case>{
             {"GNOME", {gnome}},
             // Most specific first; a desktop named twice gives its programs once.
             {"ubuntu:GNOME", {gnome}},
             {"Budgie:GNOME", {{"budgie-control-center", {"universal-access"}}, gnome}},
             {"kde", {{"systemsettings", {"kcm_access"}}, {"systemsettings5", {"kcm_access"}}}},
             {"XFCE", {{"xfce4-accessibility-settings", {}}}},
             {"", {}},
             {"::", {}},
             {"sway", {}},
         }) {
        EXPECT_EQ(accessibilitySettingsPrograms(c.desktop), c.programs) << c.desktop.toStdString();
    }
}

// The desktop link starts the first program of the list that is installed, with its arguments
// as they stand, and says so; with none installed it reports that nothing started.
TEST(SettingsLink, StartsTheFirstInstalledProgramWithoutAShell) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString marker = bin.filePath("started");
    // Only the second KDE candidate is installed.
    QFile script(bin.filePath("systemsettings5"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '%1.part' && /bin/mv '%1.part' '%1'\n")
                     .arg(marker)
                     .toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("PATH", bin.path().toUtf8());
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    DesktopSettingsLink link;
    const bool started = link.openAccessibilitySettings();
    qputenv("XDG_CURRENT_DESKTOP", "sway");
    const bool startedUnknown = link.openAccessibilitySettings();
    qputenv("PATH", oldPath);
    qputenv("XDG_CURRENT_DESKTOP", oldDesktop);

    EXPECT_TRUE(started);
    EXPECT_FALSE(startedUnknown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker); }, 30000));
    QFile written(marker);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), (bin.filePath("systemsettings5") + "|kcm_access|").toUtf8());
}

}  // namespace
}  // namespace velory::app
