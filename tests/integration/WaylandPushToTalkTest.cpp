// ctest-labels: app
// ctest-qt-platform: offscreen
// The application as it starts in a Wayland session whose desktop offers the portal's global
// shortcuts: the real binary, on a private session bus where a portal of our own answers
// (GlobalShortcutsPortal), with a recorded push-to-talk shortcut and an on-device model. It
// tells the portal its id, binds the recorded shortcut as the preferred trigger, and a press
// of the bound shortcut starts a recording.
#include "tests/fixtures/AppBinary.h"
#include "tests/fixtures/EventWaiting.h"
#include "tests/fixtures/GlobalShortcutsPortal.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyWhisperModel.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace velory {
namespace {

using test::GlobalShortcutsPortal;
using test::PrivateBus;
using test::processEventsUntil;

TEST(WaylandPushToTalk, TheRecordedShortcutIsBoundThroughThePortalAndItsPressRecords) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test: the recording needs the sound server";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    GlobalShortcutsPortal portal(bus, 1);
    ASSERT_TRUE(portal.isRegistered());

    test::TempDir home;
    const std::filesystem::path config = home / "config" / "velory";
    std::filesystem::create_directories(config);
    std::ofstream(config / "velory.conf") << "hasCompletedSetup=true\n"
                                             "transcriptionMode=\"local\"\n"
                                             "whisperModelVariant=\"openai_whisper-tiny\"\n"
                                             "shortcut_pushToTalk=\"Ctrl+Alt+D\"\n";
    const std::filesystem::path models = home / "data" / "velory" / "Models" / "openai_whisper-tiny";
    std::filesystem::create_directories(models);
    test::TinyWhisperModel::write(models / "ggml-model.bin");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A Wayland session without XWayland; Qt itself draws offscreen.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-velory-test"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString((home / "home").string()));
    for (const char* folder : {"config", "data", "cache"})
        environment.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(folder).toUpper()),
                           QString::fromStdString((home / folder).string()));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&app, &QProcess::readyRead, [&] { output += app.readAll(); });
    app.start(QString::fromUtf8(test::appBinary()), {});
    ASSERT_TRUE(app.waitForStarted());
    const auto running = [&] {
        if (app.state() != QProcess::Running) throw std::runtime_error("velory ended:\n" + output.toStdString());
    };

    processEventsUntil([&] {
        running();
        return !portal.binds.empty();
    }, "the application's BindShortcuts");
    EXPECT_EQ(portal.registeredIds, std::vector<QString>{QStringLiteral("com.zem.velory2")});
    EXPECT_EQ(portal.calls.front(), QStringLiteral("Register"));
    EXPECT_EQ(portal.binds[0].id, QStringLiteral("push-to-talk"));
    EXPECT_EQ(portal.binds[0].preferredTrigger, QStringLiteral("CTRL+ALT+d"));
    EXPECT_EQ(portal.binds[0].description, QStringLiteral("Push to talk (hold to dictate)"));

    // Sent after the bind's Response from the same connection, so it reaches the application
    // after the binding, as a desktop's press does.
    portal.press(QStringLiteral("push-to-talk"), true);
    processEventsUntil([&] {
        running();
        return output.contains("PTT mic start");
    }, "the recording started by the press");
    portal.press(QStringLiteral("push-to-talk"), false);

    app.terminate();
    processEventsUntil([&] { return app.state() == QProcess::NotRunning; }, "velory to end");
    EXPECT_FALSE(output.contains("ERROR: AddressSanitizer")) << output.toStdString();
}

}  // namespace
}  // namespace velory
