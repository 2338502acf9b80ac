// ctest-qt-platform: offscreen
// The audio tab over the simulated sound server: the picker's rows and the "default"
// fallback entry, the level test's two states (start, stop, leaving the page) with the
// level sampled on the manual clock, the bar's tint at its edge, and the permission row.
#include "velory/settings/AudioSettingsView.h"

#include "velory/app/AppState.h"
#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "velory/settings/SettingsView.h"
#include "velory/settings/TintedProgressBar.h"
#include "tests/fakes/app/FakeDesktop.h"
#include "tests/ui/SettingsTesting.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace velory::app {
namespace {

using test::processEventsUntil;
using test::SettingsRig;
using namespace std::chrono_literals;

// Exercises the audio page by clicking its real widgets while a simulated sound server, a manual
// clock and a fake trust port stand behind it. AudioTab registers the sources, starts the app
// state and shows the view, in that order, so the page has its devices at its first appearance.
// Starting and stopping the level test finish asynchronously, so the checks on streams come after
// a wait. The level moves only as hear() delivers a buffer and then advances the clock past
// sampling intervals.
class AudioTab {
public:
    explicit AudioTab(bool withMicrophone = true) : english_(QLocale::English) {
        if (withMicrophone) {
            // The number and the name serve different purposes: choosing this device puts the id,
            // as a string such as "7", into AppState, while the settings keep the name, such as
            // "usb-mic".
            rig.app.audio().addSource({4, "test-mic", "Test Microphone", false, {16000, 1, SampleLayout::interleaved}});
            rig.app.audio().addSource({7, "usb-mic", "USB Microphone", false, {16000, 1, SampleLayout::interleaved}});
            rig.app.audio().setDefaultSource("test-mic");
        }
        rig.start();
        view = std::make_unique<AudioSettingsView>(rig.state(), &trust);
        view->show();
    }
    // The view goes first, while the rig and the trust port it was given still exist. Settling
    // afterwards lets work it left on the pool end before the rig is destroyed.
    ~AudioTab() {
        view.reset();
        settle();
    }
    MicrophoneLevelTest& test() { return view->levelTest(); }
    // Waiting for the pool comes first, so that results the workers post to this thread are
    // already queued when the events are processed.
    void settle() { rig.app.services.pool->waitForDone(); QCoreApplication::processEvents(); }
    // Plays one of the engine's buffers of a constant `rms` into the open stream (the level
    // is measured per buffer) and samples it.
    void hear(float rms) {
        // The click only begins the start. Until its pending work ends there may be no open stream
        // to take the buffer. A failed ASSERT here leaves hear() alone, not the calling test.
        processEventsUntil([&] { return test().pendingWork() == 0; });
        ASSERT_TRUE(rig.app.audio().deliver(std::vector<float>(AudioCaptureEngine::kBufferFrames, rms)));
        // Maps −60 dBFS to 0 and 0 dBFS to 1. An rms of 0.5 is about −6.02 dB, giving 53.98 / 60 =
        // 0.90; 0.2 is about −13.98 dB, giving 0.77. The rms must be above zero, as its logarithm
        // is infinite otherwise.
        const double expected = (20.0 * std::log10(rms) + 60.0) / 60.0;
        processEventsUntil([&] {
            // Each poll moves the clock by one interval, which wakes the sampler. Without it the
            // sampler would sleep on and the expected level would not arrive.
            rig.app.clock().advance(MicrophoneLevelTest::kSampleInterval);
            return std::abs(test().inputLevel() - expected) < 0.01;
        });
    }
    // The engine's stop ends on the pool, and the cancelled sampling sleep ends by a queued
    // resumption: the stop may finish before that resumption has run, so both are awaited.
    // A sampling that went on sleeping after the stop would keep a sleep pending for ever.
    void waitForTheStop() {
        processEventsUntil(
            [&] { return test().pendingWork() == 0 && rig.app.services.taskClock->pendingSleeps() == 0; },
            "the engine's stop and the end of the level sampling");
    }
    // Looks at each entry's open flag because the list's length alone does not tell whether a
    // stream is still running.
    bool streamOpen() {
        for (const auto& stream : rig.app.audio().openedStreams())
            if (stream.open) return true;
        return false;
    }

    SettingsRig rig;
    test::ScopedLanguage english_;
    velory::test::FakeAccessibilityTrust trust{true};
    std::unique_ptr<AudioSettingsView> view;
};

TEST(AudioTab, ThePickerListsTheSourcesAndStoresTheChoice) {
    AudioTab tab;
    QComboBox* picker = tab.view->picker();
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), qtTrId("audio.system_default"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Test Microphone"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("USB Microphone"));
    EXPECT_EQ(picker->currentIndex(), 0) << "nothing chosen";

    // Setting the index in code does not emit activated, which Qt reserves for a user's choice, so
    // the signal is emitted by hand.
    picker->setCurrentIndex(2);
    Q_EMIT picker->activated(2);
    EXPECT_EQ(tab.rig.state().selectedMicDeviceID(), std::optional<std::string>("7"));
    EXPECT_EQ(tab.rig.app.settings().get<std::string>("micDeviceUID"), std::optional<std::string>("usb-mic"));
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    EXPECT_EQ(tab.rig.state().selectedMicDeviceID(), std::nullopt);
    EXPECT_FALSE(tab.rig.app.settings().get<std::string>("micDeviceUID").has_value());
}

TEST(AudioTab, WithoutAnInputTheFallbackEntryStoresDefault) {
    EXPECT_EQ(AudioSettingsView::pickerDevices({}).size(), 1u);
    AudioTab tab(false);
    QComboBox* picker = tab.view->picker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(1), qtTrId("audio.default_mic_fallback"));
    ASSERT_EQ(tab.view->availableDevices().size(), 1u);
    EXPECT_EQ(tab.view->availableDevices()[0].id, "default");
    EXPECT_TRUE(tab.view->availableDevices()[0].isDefault);
    // A saved device is planted first, so its absence at the end shows that the choice removed it.
    tab.rig.app.settings().set("micDeviceUID", std::string("old-mic"));
    picker->setCurrentIndex(1);
    Q_EMIT picker->activated(1);
    EXPECT_EQ(tab.rig.state().selectedMicDeviceID(), std::optional<std::string>("default"));
    EXPECT_FALSE(tab.rig.app.settings().get<std::string>("micDeviceUID").has_value()) << "no saved device";
}

TEST(AudioTab, TheBarTurnsDangerAboveEightTenths) {
    struct Case {
        double level;
        const ColorToken* tint;
    };
    // The edge itself, 0.8 or −12 dBFS, still belongs to the accent colour. Addresses are
    // compared, so the very token object must be returned.
    for (const Case& c : {Case{0.0, &tokens::accent()}, Case{0.8, &tokens::accent()}, Case{0.81, &tokens::danger()},
                          Case{1.0, &tokens::danger()}})
        EXPECT_EQ(&MicrophoneLevelTest::barTint(c.level), c.tint) << c.level;
}

TEST(AudioTab, StartThenStopReturnsToIdleAndTheLevelIsSampledMeanwhile) {
    AudioTab tab;
    // A chosen device does not redirect the test: it meters the default source.
    tab.rig.state().setSelectedMicDeviceID("7");
    QTest::mouseClick(tab.view->testButton(), Qt::LeftButton);
    EXPECT_TRUE(tab.test().isTesting());
    EXPECT_EQ(tab.view->testButton()->text(), qtTrId("audio.stop"));
    EXPECT_EQ(tab.view->testButton()->tint(), &TintedButton::prominentDanger);
    tab.hear(0.5f);  // −6 dBFS: 0.9
    ASSERT_EQ(tab.rig.app.audio().openedStreams().size(), 1u);
    EXPECT_EQ(tab.rig.app.audio().openedStreams()[0].sourceName, "test-mic");
    EXPECT_EQ(&tab.view->levelBar()->tint(), &tokens::danger());
    EXPECT_EQ(tab.view->levelBar()->tintColor(), tokens::danger().resolve(appearanceOf(*tab.view)));
    tab.hear(0.2f);  // −14 dBFS: 0.77
    EXPECT_EQ(&tab.view->levelBar()->tint(), &tokens::accent());
    EXPECT_GT(tab.view->levelBar()->value(), 0);

    QTest::mouseClick(tab.view->testButton(), Qt::LeftButton);
    // The test pumps no events between the click and these checks: the visible state resets at
    // once, and only the closing of the stream has to be awaited.
    EXPECT_FALSE(tab.test().isTesting());
    EXPECT_FALSE(tab.test().hasEngine());
    EXPECT_FALSE(tab.test().isSampling());
    EXPECT_EQ(tab.test().inputLevel(), 0.0);
    EXPECT_EQ(tab.view->levelBar()->value(), 0);
    EXPECT_EQ(tab.view->testButton()->text(), qtTrId("audio.mic_test"));
    EXPECT_EQ(tab.view->testButton()->tint(), &TintedButton::prominent);
    tab.waitForTheStop();
    EXPECT_FALSE(tab.streamOpen()) << "the stream is closed";
}

TEST(AudioTab, LeavingThePageStopsTheTestAndAFailedStartShowsTheTestingStateAtZero) {
    AudioTab tab;
    QTest::mouseClick(tab.view->testButton(), Qt::LeftButton);
    tab.hear(0.5f);
    tab.view->hide();  // a tab switch or the window closing
    EXPECT_FALSE(tab.test().isTesting());
    EXPECT_FALSE(tab.test().hasEngine());
    tab.waitForTheStop();
    EXPECT_FALSE(tab.streamOpen());

    tab.view->show();
    // Just the next open fails. The page stays in its testing state with a level of zero, so the
    // second click below acts as a stop and brings it back to idle.
    tab.rig.app.audio().failOpens(1, "Device or resource busy");
    QTest::mouseClick(tab.view->testButton(), Qt::LeftButton);
    processEventsUntil([&] { return tab.test().pendingWork() == 0; });
    EXPECT_TRUE(tab.test().isTesting());
    EXPECT_EQ(tab.test().inputLevel(), 0.0);
    QTest::mouseClick(tab.view->testButton(), Qt::LeftButton);
    processEventsUntil([&] { return tab.test().pendingWork() == 0; });
    EXPECT_FALSE(tab.test().isTesting());
}

TEST(AudioTab, ThePermissionRowIsReadAtEachDrawAndItsRequestCallsThePort) {
    AudioTab tab;
    EXPECT_TRUE(tab.view->grantedMark()->isVisible());
    EXPECT_FALSE(tab.view->requestButton()->isVisible()) << "trusted: no request button";

    // Changing the fake sends no notice to the page, so hiding and showing it is what makes it
    // read the trust again.
    tab.trust.trusted = false;
    tab.view->hide();
    tab.view->show();
    EXPECT_FALSE(tab.view->grantedMark()->isVisible());
    ASSERT_TRUE(tab.view->requestButton()->isVisible());
    QTest::mouseClick(tab.view->requestButton(), Qt::LeftButton);
    EXPECT_EQ(tab.trust.requests, 1);
    EXPECT_TRUE(tab.view->requestButton()->isVisible()) << "nothing else changes";

    // A grant shows at the next redraw, here the one a level test's start causes.
    tab.trust.trusted = true;
    QTest::mouseClick(tab.view->testButton(), Qt::LeftButton);
    EXPECT_TRUE(tab.view->grantedMark()->isVisible());
    QTest::mouseClick(tab.view->testButton(), Qt::LeftButton);
}

TEST(AudioTab, IsTheAudioPageOfTheSettingsWindowWithTheDesktopsTrust) {
    SettingsRig rig;
    // Declared before the view, which holds its address, so it is destroyed after it.
    velory::test::FakeAccessibilityTrust trust(false);
    SettingsView view(rig.start(), SettingsDesktop{&trust, nullptr}, &rig.opener);
    auto* page = qobject_cast<AudioSettingsView*>(view.widget(3));
    ASSERT_NE(page, nullptr);
    view.show();
    view.setCurrentIndex(3);
    EXPECT_TRUE(page->requestButton()->isVisible());
    view.setCurrentIndex(0);
}

}  // namespace
}  // namespace velory::app
