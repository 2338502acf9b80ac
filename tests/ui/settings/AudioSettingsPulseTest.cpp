// ctest-qt-platform: offscreen
// ctest-labels: integration
// ctest-resource-lock: pulse
// The audio tab on the tests' PulseAudio server: the picker lists its sources (and one more
// loaded with pactl when the tab is shown again), a tone above −12 dBFS played into
// "micsink" turns the bar to `danger` while another source is picked (the test meters the
// default source "testmic"), and after a stop or leaving the page none of our recording
// streams is left.
#include "velory/settings/AudioSettingsView.h"

#include "velory/app/AppState.h"
#include "velory/settings/TintedProgressBar.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/fixtures/PulseTestServer.h"
#include "tests/fixtures/TempDir.h"
#include "tests/ui/SettingsTesting.h"

#include "VeloryCore/platform/pulse/PulseAudioBackend.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace velory::app {
namespace {

using test::processEventsUntil;
using test::SettingsRig;

int pickerRow(QComboBox& picker, const QString& text) {
    for (int i = 0; i < picker.count(); ++i)
        if (picker.itemText(i) == text) return i;
    return -1;
}

TEST(AudioTabOnPulse, TheTestMetersTheDefaultSourceWhateverIsPickedAndLeavesNoStream) {
    if (!velory::test::pulseServerConfigured()) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
    test::ScopedLanguage english(QLocale::English);
    velory::test::TempDir dir;
    SettingsRig rig;
    rig.app.services.audio = std::make_shared<PulseAudioBackend>("velory-tests");
    AppState& state = rig.start();
    velory::test::FakeAccessibilityTrust trust(true);
    auto view = std::make_unique<AudioSettingsView>(state, &trust);
    view->show();
    QComboBox& picker = *view->picker();
    EXPECT_EQ(picker.itemText(0), qtTrId("audio.system_default"));
    const int testmic = pickerRow(picker, QStringLiteral("Test-Microphone"));
    EXPECT_GT(testmic, 0) << "the server's microphone is listed";
    EXPECT_EQ(pickerRow(picker, QStringLiteral("Other-Microphone")), -1);
    for (int i = 1; i < picker.count(); ++i)
        EXPECT_FALSE(picker.itemText(i).startsWith(QStringLiteral("Monitor of"))) << "no sink monitors";

    // A second source, picked when the tab is shown again.
    const std::uint32_t otherSink = velory::test::loadModule(
        "module-null-sink", "sink_name=othersink channels=1 sink_properties=device.description=Other-Feed");
    const std::uint32_t module = velory::test::loadModule(
        "module-remap-source",
        "source_name=othermic master=othersink.monitor channels=1 source_properties=device.description=Other-Microphone");
    view->hide();
    view->show();
    const int other = pickerRow(picker, QStringLiteral("Other-Microphone"));
    ASSERT_GT(other, 0);
    picker.setCurrentIndex(other);
    Q_EMIT picker.activated(other);
    ASSERT_TRUE(state.selectedMicDeviceID().has_value());
    EXPECT_EQ(state.settings().get<std::string>("micDeviceUID"), std::optional<std::string>("othermic"));

    // −6 dBFS RMS into the microphone's feed: only "testmic" hears it.
    const int outputsBefore = velory::test::sourceOutputsOfThisProcess();
    const auto tone = dir / "tone.wav";
    velory::test::writeToneWav(tone, 440.0, 30.0, 48000, 1, 0.7071);
    auto player = velory::test::play(tone, "micsink");
    QTest::mouseClick(view->testButton(), Qt::LeftButton);
    processEventsUntil([&] { return view->levelTest().pendingWork() == 0; });
    EXPECT_EQ(velory::test::sourceOutputsOfThisProcess(), outputsBefore + 1);
    processEventsUntil([&] {
        rig.app.clock().advance(MicrophoneLevelTest::kSampleInterval);
        return view->levelTest().inputLevel() > MicrophoneLevelTest::kDangerAbove;
    });
    EXPECT_EQ(&view->levelBar()->tint(), &tokens::danger());

    // Stopped with the button: no stream of ours is left.
    QTest::mouseClick(view->testButton(), Qt::LeftButton);
    processEventsUntil([&] { return view->levelTest().pendingWork() == 0; });
    EXPECT_EQ(velory::test::sourceOutputsOfThisProcess(), outputsBefore);

    // Left during a test: likewise.
    QTest::mouseClick(view->testButton(), Qt::LeftButton);
    processEventsUntil([&] { return view->levelTest().pendingWork() == 0; });
    EXPECT_EQ(velory::test::sourceOutputsOfThisProcess(), outputsBefore + 1);
    view->hide();
    EXPECT_FALSE(view->levelTest().isTesting());
    processEventsUntil([&] { return view->levelTest().pendingWork() == 0; });
    EXPECT_EQ(velory::test::sourceOutputsOfThisProcess(), outputsBefore);

    player.reset();
    view.reset();
    state.setSelectedMicDeviceID(std::nullopt);
    velory::test::unloadModule(module);
    velory::test::unloadModule(otherSink);
}

}  // namespace
}  // namespace velory::app
