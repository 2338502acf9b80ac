// ctest-qt-platform: offscreen
// The setup window driven through its real widgets on an AppState with a real settings file
// and models folder: the steps and dots per mode, the navigation buttons and their enabling,
// finishing, the trust polling on the manual clock, the permission pages, and the key page
// with its saves, including a refused write of the secret store.
#include "tests/ui/setup/SetupTesting.h"

#include "velory/ui/DesignTokens.h"
#include "velory/app/Keychain.h"
#include "velory/app/WindowManager.h"
#include "velory/ui/SegmentedPicker.h"
#include "velory/setup/ModelDownloadPage.h"
#include "velory/setup/SetupPages.h"
#include "tests/ui/TranslationViewsTesting.h"

#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/net/ServiceEndpoints.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velory::app {
namespace {

using namespace std::chrono_literals;
using test::processEventsUntil;
using test::SetupRig;
using enum SetupStep;

// One flag per dot, in the dots' order, so a single vector comparison checks the number of dots
// and which one is current. With four steps and the second showing, the result is {false, true,
// false, false}.
std::vector<bool> dotStates(const SetupView& view) {
    std::vector<bool> states;
    for (const PageDot* dot : view.dots()) states.push_back(dot->isCurrent());
    return states;
}

// Reads the account straight from the secret store instead of through AppState's getters, so a
// test can tell a key that was persisted from one that is merely held in memory. An absent item
// gives nullopt, which stays distinct from an item with no bytes.
std::optional<std::string> stored(SetupRig& rig, std::string_view account) {
    auto data = loadKeychainItem(*rig.app.services.secrets, account);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

// Presses next (or start) until the view shows `step`.
void goTo(SetupView& view, SetupStep step) {
    // Presses go forward, so a target behind the current step is not found. The bound keeps the
    // loop finite for a step the mode lacks: cloud's five steps need at most four presses from
    // welcome, and a fifth would already press done on the last page.
    for (std::size_t presses = 0; presses < view.steps().size() && view.currentSetupStep() != step; ++presses) {
        // Checked before each press because a click on a disabled button changes nothing. Without
        // it the loop would run out of presses and report a missing step instead of the page that
        // blocked the way.
        ASSERT_TRUE(view.trailingButton()->isEnabled()) << "stuck before the step";
        QTest::mouseClick(view.trailingButton(), Qt::LeftButton);
    }
    // A failed ASSERT leaves this helper and not the test that called it, so the caller runs on
    // from whatever step was reached. Read this failure first when several follow one another.
    ASSERT_EQ(view.currentSetupStep(), step) << "the mode has no such step";
}

// Covers both directions of the link between picker and state: a click on a segment must reach
// AppState, the settings file, the hint and the dots, and a change made on AppState must come back
// to the picker.
TEST(SetupView, DotsAndStepsFollowTheModePickedOnTheWelcomePage) {
    test::ScopedLanguage english(QLocale::English);
    SetupRig rig;
    rig.start(TranscriptionMode::local);
    SetupView& view = rig.open();
    // Local mode has four dots because it has no key step: welcome, microphone, accessibility and
    // model download.
    EXPECT_EQ(dotStates(view), (std::vector<bool>{true, false, false, false}));

    // Segments in the order local, proxy, cloud.
    SegmentedPicker* picker = view.welcomePage()->modePicker();
    // Fatal, unlike the checks after it, because the next lines index the segments up to 2.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->button(0)->text(), qtTrId("setup.mode_local"));
    EXPECT_EQ(picker->button(1)->text(), qtTrId("setup.mode_proxy"));
    EXPECT_EQ(picker->button(2)->text(), qtTrId("setup.mode_cloud"));
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(view.welcomePage()->modeHint()->text(), qtTrId("setup.mode_local_hint"));

    QTest::mouseClick(picker->button(2), Qt::LeftButton);
    EXPECT_EQ(rig.state().selectedMode(), TranscriptionMode::cloud);
    // Looks up the setting by its raw key and compares the raw text, so renaming the key or the
    // stored value of a mode fails here even if AppState still reads back what it wrote.
    EXPECT_EQ(rig.app.settings().get<std::string>("transcriptionMode"), "cloud");
    // The extra dot is cloud's key step. It is inserted after the current page, so the first dot
    // stays current.
    EXPECT_EQ(dotStates(view), (std::vector<bool>{true, false, false, false, false})) << "five dots at once";
    EXPECT_EQ(view.welcomePage()->modeHint()->text(), qtTrId("setup.mode_cloud_hint"));
    EXPECT_TRUE(view.welcomePage()->modeHint()->wordWrap());

    QTest::mouseClick(picker->button(1), Qt::LeftButton);
    EXPECT_EQ(view.welcomePage()->modeHint()->text(), qtTrId("setup.mode_proxy_hint"));
    EXPECT_EQ(view.steps(), (std::vector<SetupStep>{welcome, microphone, accessibility, apiKey, modelDownload}));

    // A mode chosen elsewhere moves the picker too.
    rig.state().setSelectedMode(TranscriptionMode::local);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(view.dots().size(), 4u);
}

// A build without the proxy service lists its mode, disabled, says why, and starts setup on
// the user's own key even though a fresh install stores the proxy mode.
TEST(SetupView, WithoutAProxyServiceItsModeIsShownUnavailableAndSetupStartsOnCloud) {
    test::ScopedLanguage english(QLocale::English);
    // Passing false leaves the environment variable alone but does not unset it. A rig built
    // earlier in the same process may have set it, which is why the next line asks the endpoint
    // itself and skips when a service is already configured.
    SetupRig rig(/*proxyService=*/false);
    if (ProxyAPI::isConfigured()) GTEST_SKIP() << "this process was given a proxy service already";
    rig.start(TranscriptionMode::proxy);
    SetupView& view = rig.open();
    SegmentedPicker* picker = view.welcomePage()->modePicker();
    EXPECT_FALSE(picker->button(1)->isEnabled());
    EXPECT_EQ(picker->button(1)->toolTip(), qtTrId("mode.proxy_unavailable"));
    ASSERT_TRUE(view.welcomePage()->unavailableModeReason());
    EXPECT_TRUE(view.welcomePage()->unavailableModeReason()->isVisible());
    // The rig stored proxy just above, so cloud here, and in the settings file below, shows that
    // the replacement was written back and is not just what the picker displays.
    EXPECT_EQ(rig.state().selectedMode(), TranscriptionMode::cloud);
    EXPECT_EQ(rig.app.settings().get<std::string>("transcriptionMode"), "cloud");
    // Index 2 is the cloud segment, in the order local, proxy, cloud.
    EXPECT_EQ(picker->currentIndex(), 2);
    EXPECT_EQ(view.steps(), (std::vector<SetupStep>{welcome, microphone, accessibility, apiKey, modelDownload}));
    QTest::mouseClick(picker->button(1), Qt::LeftButton);
    EXPECT_EQ(rig.state().selectedMode(), TranscriptionMode::cloud) << "a disabled segment cannot be chosen";
}

// Walks all five cloud steps forward once and compares the whole navigation bar with a table at
// each stop, then takes one step back from the end.
TEST(SetupView, NavigationButtonsAndTheirLabels) {
    test::ScopedLanguage english(QLocale::English);
    SetupRig rig;
    rig.start(TranscriptionMode::cloud);
    // The key is stored before the view opens so that next is enabled on the key page and done on
    // the last page. The rig's defaults, an authorized microphone and a trusted process, open the
    // other two pages.
    rig.state().setApiKey("gsk_stored_key");
    SetupView& view = rig.open();

    struct Expected {
        SetupStep step;
        bool back;
        const char* trailingKey;
        QWidget* page;
    };
    // The row's position is also the expected step index: row 3 is the key page, so currentStep()
    // must be 3 and the fourth dot must be lit. Rows therefore have to stay in the order of the
    // steps.
    const std::vector<Expected> walk{
        {welcome, false, "setup.start", view.welcomePage()},
        {microphone, true, "setup.next", view.microphonePage()},
        {accessibility, true, "setup.next", view.accessibilityPage()},
        {apiKey, true, "setup.next", view.apiKeyPage()},
        {modelDownload, true, "setup.done", view.modelPage()},
    };
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const Expected& e = walk[i];
        EXPECT_EQ(view.currentSetupStep(), e.step);
        EXPECT_EQ(view.currentStep(), static_cast<int>(i));
        EXPECT_EQ(view.currentPage(), e.page);
        EXPECT_EQ(view.backButton()->isVisible(), e.back) << i;
        EXPECT_EQ(view.trailingButton()->text(), qtTrId(e.trailingKey)) << i;
        // qtTrId returns the id itself when no translation is found, so the comparison above would
        // pass with the raw key on both sides. This line catches a label that has no text.
        EXPECT_NE(view.trailingButton()->text(), QString::fromLatin1(e.trailingKey)) << "the key has a text";
        EXPECT_TRUE(view.trailingButton()->isEnabled()) << i;
        // Compares addresses, so it checks which design token the button uses and not merely its
        // colour. Another token with an equal colour would fail.
        EXPECT_EQ(&view.trailingButton()->colorToken(), &tokens::accent());
        std::vector<bool> dots(walk.size(), false);
        dots[i] = true;
        EXPECT_EQ(dotStates(view), dots);
        // The last row is not pressed, because there the button is done and would finish setup
        // instead of turning a page.
        if (i + 1 < walk.size()) QTest::mouseClick(view.trailingButton(), Qt::LeftButton);
    }
    EXPECT_EQ(view.backButton()->text(), qtTrId("setup.back"));
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    EXPECT_EQ(view.currentSetupStep(), apiKey);
    // Lets the page change started by the click on back come to rest before the rig takes the view
    // down.
    processEventsUntil([&] { return !view.isAnimating(); });
}

// canProceed and canFinish with the real AppState: its stored keys and the models folder.
TEST(SetupView, NextAndDoneFollowPermissionsKeysAndTheModel) {
    struct Case {
        const char* name;
        TranscriptionMode mode;
        SetupStep step;
        bool micAuthorized;
        bool trusted;
        bool groqKey;
        bool serviceKey;
        bool modelOnDisk;
        bool enabled;
    };
    // The disabled key and model rows hold the other things a user might have, to show that they
    // do not count. "cloud without a Groq key" has a service key and the model and is still
    // blocked, and "local done without the model" has both keys. The enabled rows hold as little
    // as will do.
    const std::vector<Case> cases{
        {"microphone refused", TranscriptionMode::local, microphone, false, true, false, false, false, false},
        {"microphone authorized", TranscriptionMode::local, microphone, true, false, false, false, false, true},
        {"untrusted", TranscriptionMode::local, accessibility, true, false, false, false, false, false},
        {"trusted", TranscriptionMode::local, accessibility, true, true, false, false, false, true},
        {"cloud without a Groq key", TranscriptionMode::cloud, apiKey, true, true, false, true, true, false},
        {"cloud with a Groq key", TranscriptionMode::cloud, apiKey, true, true, true, false, false, true},
        {"proxy without a service key", TranscriptionMode::proxy, apiKey, true, true, true, false, true, false},
        {"proxy with a service key", TranscriptionMode::proxy, apiKey, true, true, false, true, false, true},
        {"local done without the model", TranscriptionMode::local, modelDownload, true, true, true, true, false, false},
        {"local done with the model", TranscriptionMode::local, modelDownload, true, true, false, false, true, true},
        {"cloud done without a key", TranscriptionMode::cloud, modelDownload, true, true, false, true, true, false},
        {"cloud done with a key", TranscriptionMode::cloud, modelDownload, true, true, true, false, false, true},
        {"proxy done without a key", TranscriptionMode::proxy, modelDownload, true, true, true, false, true, false},
        {"proxy done with a key", TranscriptionMode::proxy, modelDownload, true, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case, so that keys, permissions, the model file and the current
        // step of one row cannot carry over into the next.
        SetupRig rig;
        AppState& state = rig.start(c.mode);
        if (c.modelOnDisk) rig.putModelOnDisk();
        // Walk there with everything granted, then take away what the case lacks.
        if (c.groqKey || c.step != apiKey) state.setApiKey("gsk_walk");
        // A case at the key step gets just the keys its row lists, since reaching that page needs
        // none. Cases at other steps get both, because next on the key page would stop the walk:
        // "cloud done without a key" passes with gsk_walk and loses it below.
        if (c.serviceKey || c.step != apiKey) state.setServiceKey("svc_walk");
        SetupView& view = rig.open();
        goTo(view, c.step);
        // Set after the walk, since a refused microphone or a missing trust would have stopped
        // goTo on the way to a later step.
        rig.microphone->authorization =
            c.micAuthorized ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
        rig.trust.trusted = c.trusted;
        if (!c.groqKey) state.setApiKey("");
        if (!c.serviceKey) state.setServiceKey("");
        // The fakes are plain fields and tell nobody when they change, so the view has to be asked
        // to read them again. Without this call the button would still show the permissions seen
        // during the walk.
        view.refreshPermissionStates();
        const bool done = c.step == modelDownload;
        // The rule and the button are checked separately, here and on the next line, so a failure
        // tells a wrong decision from a button that was not updated. The last step asks canFinish,
        // the other steps canProceed.
        EXPECT_EQ(done ? view.canFinish() : view.canProceed(), c.enabled) << c.name;
        EXPECT_EQ(view.trailingButton()->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(&view.trailingButton()->colorToken(), c.enabled ? &tokens::accent() : &tokens::hairline()) << c.name;
    }
}

TEST(SetupView, DoneWritesTheFlagAndClosesTheWindowTheCloseButtonWritesNothing) {
    // Both ways of closing end with a hidden window, so the stored flag is what tells them apart.
    // The second pass closes from the welcome page without walking.
    for (const bool viaDone : {true, false}) {
        SetupRig rig;
        AppState& state = rig.start(TranscriptionMode::cloud);
        state.setApiKey("gsk_done");
        WindowManager windows;
        // The lambda holds the rig by reference. The rig is declared before the window manager, so
        // it is destroyed after it and outlives the factory.
        windows.setContentFactory(WindowKind::setup, [&rig](AppState& appState) -> QWidget* {
            return new SetupView(appState, rig.trust, &rig.opener, &rig.settingsLink);
        });
        windows.showSetup(state);
        ManagedWindow* window = windows.window(WindowKind::setup);
        ASSERT_TRUE(window && window->isVisible());
        auto* view = window->findChild<SetupView*>();
        ASSERT_TRUE(view);
        if (viaDone) {
            goTo(*view, modelDownload);
            QTest::mouseClick(view->trailingButton(), Qt::LeftButton);
        } else {
            window->close();
        }
        EXPECT_FALSE(window->isVisible()) << viaDone;
        // nullopt means that the setting was not written at all, which is stricter than reading
        // false. The explicit optional gives both branches of the conditional a common type; a
        // bare true and nullopt would not compile.
        EXPECT_EQ(rig.app.settings().get<bool>(AppState::kHasCompletedSetupKey),
                  viaDone ? std::optional<bool>(true) : std::nullopt);
    }
}

TEST(SetupView, TrustedAtOpenStopsThePollingAtItsFirstFiring) {
    SetupRig rig;
    rig.start(TranscriptionMode::local);
    SetupView& view = rig.open();
    EXPECT_FALSE(view.isPollingAccessibility()) << "nothing polls before the page shows";
    goTo(view, accessibility);
    EXPECT_TRUE(view.accessibilityGranted());
    EXPECT_TRUE(view.trailingButton()->isEnabled()) << "complete at once";
    // Trust is already known here, yet a poller has started: showing the page starts one in either
    // case, and its first look ends it.
    EXPECT_TRUE(view.isPollingAccessibility());
    EXPECT_EQ(rig.state().taskClock().pendingSleeps(), 1);
    // Stops one millisecond short of the two second interval, so the poller must still be asleep.
    // The single millisecond below completes 2000 ms and fires it, which pins the interval from
    // both sides.
    rig.app.clock().advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.isPollingAccessibility());
    rig.app.clock().advance(1ms);
    processEventsUntil([&] { return !view.isPollingAccessibility(); });
    // The flag and the sleeping task are separate things, so the test also waits until no sleep is
    // left on the clock.
    processEventsUntil([&] { return rig.state().taskClock().pendingSleeps() == 0; });
}

// One long sequence on a single view: a poll that finds nothing, leaving the page, coming back
// twice, the grant, and hiding. Each part starts from the sleepers the last one left, so the waits
// on pendingSleeps() between them are part of the order.
TEST(SetupView, PollingUntrustedFollowsTheStepAndOnePollerAtATime) {
    SetupRig rig;
    rig.start(TranscriptionMode::local);
    rig.trust.trusted = false;
    SetupView& view = rig.open();
    goTo(view, accessibility);
    ASSERT_TRUE(view.isPollingAccessibility());
    EXPECT_FALSE(view.trailingButton()->isEnabled());
    EXPECT_TRUE(view.accessibilityPage()->actionButton()->isVisible());
    EXPECT_TRUE(view.accessibilityPage()->hint()->isVisible()) << "the restart hint";

    // Still untrusted at a firing: polling goes on.
    const int reads = rig.trust.reads;
    rig.app.clock().advance(2s);
    // A poll that finds no trust changes nothing visible, so the test waits for the read counter
    // to rise. Checking at once could pass simply because the poll had not run yet.
    processEventsUntil([&] { return rig.trust.reads > reads; });
    EXPECT_TRUE(view.isPollingAccessibility());
    EXPECT_FALSE(view.accessibilityGranted());
    // Waits until the poller sleeps again before the clock moves on, so that the next advance has
    // a sleep to end.
    processEventsUntil([&] { return rig.state().taskClock().pendingSleeps() == 1; });

    // Leaving the step stops it at the next firing, not before.
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    // Going back does not interrupt the sleep in progress, so the view still counts as polling.
    // The poller notices that the page is gone when it wakes after the next two seconds.
    EXPECT_TRUE(view.isPollingAccessibility());
    rig.app.clock().advance(2s);
    processEventsUntil([&] { return !view.isPollingAccessibility(); });
    processEventsUntil([&] { return rig.state().taskClock().pendingSleeps() == 0; });

    // Coming back starts a poller, and coming back again replaces it: one sleeper only.
    QTest::mouseClick(view.trailingButton(), Qt::LeftButton);
    EXPECT_TRUE(view.isPollingAccessibility());
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    QTest::mouseClick(view.trailingButton(), Qt::LeftButton);
    // The replaced poller's sleep goes away through the event loop, so the count may need a few
    // turns to settle. If the old poller lived on beside the new one, the count would stay at 2.
    processEventsUntil([&] { return rig.state().taskClock().pendingSleeps() == 1; });
    EXPECT_TRUE(view.isPollingAccessibility());

    // The grant arrives while the page shows: the next firing sees it and stops.
    rig.trust.trusted = true;
    rig.app.clock().advance(2s);
    processEventsUntil([&] { return !view.isPollingAccessibility(); });
    EXPECT_TRUE(view.accessibilityGranted());
    EXPECT_TRUE(view.trailingButton()->isEnabled());
    EXPECT_TRUE(view.accessibilityPage()->badge()->isVisible());
    EXPECT_FALSE(view.accessibilityPage()->actionButton()->isVisible());

    // Hiding the view stops polling at once.
    rig.trust.trusted = false;
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    QTest::mouseClick(view.trailingButton(), Qt::LeftButton);
    EXPECT_TRUE(view.isPollingAccessibility());
    // Unlike leaving the step, hiding ends the polling without waiting for a firing. The clock is
    // not advanced after this, so the wait below also shows that the sleep was cancelled and did
    // not run out.
    view.hide();
    EXPECT_FALSE(view.isPollingAccessibility());
    processEventsUntil([&] { return rig.state().taskClock().pendingSleeps() == 0; });
}

// The view sits on cloud's last index, 4, when the mode changes to one whose last index is 3.
// Keeping the old number would point past the end of the steps, the dots and the pages.
TEST(SetupView, AModeChangeInAnotherWindowLeavesAValidStep) {
    SetupRig rig;
    AppState& state = rig.start(TranscriptionMode::cloud);
    // Needed for the walk to get past the key page. It no longer matters after the switch, where
    // done depends on the model instead.
    state.setApiKey("gsk_key");
    SetupView& view = rig.open();
    goTo(view, modelDownload);
    ASSERT_EQ(view.currentStep(), 4);
    state.setSelectedMode(TranscriptionMode::local);  // four steps now
    EXPECT_EQ(view.currentStep(), 3);
    EXPECT_EQ(view.currentSetupStep(), modelDownload);
    EXPECT_EQ(view.currentPage(), view.modelPage());
    EXPECT_EQ(dotStates(view), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(view.trailingButton()->text(), qtTrId("setup.done"));
    EXPECT_FALSE(view.trailingButton()->isEnabled()) << "local mode has no model yet";
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    // Back from the model page leads to accessibility because local mode has no key step between
    // the two.
    EXPECT_EQ(view.currentSetupStep(), accessibility);
}

TEST(SetupView, MicrophonePage) {
    test::ScopedLanguage english(QLocale::English);
    {
        // Already authorized when the view comes into view: the badge and no button.
        SetupRig rig;
        rig.start(TranscriptionMode::local);
        SetupView& view = rig.open();
        goTo(view, microphone);
        EXPECT_TRUE(view.micPermissionGranted());
        EXPECT_TRUE(view.microphonePage()->badge()->isVisible());
        EXPECT_FALSE(view.microphonePage()->actionButton()->isVisible());
        EXPECT_EQ(view.microphonePage()->statusIcon()->shownSymbol(), QStringLiteral("checkmark"));
    }
    {
        // Asked, answered later from another thread after the user went back: still stored.
        SetupRig rig;
        rig.start(TranscriptionMode::local);
        // Set before the view opens, so its first reading of the permission is already the
        // undecided one and the page offers the button instead of the badge.
        rig.microphone->authorization = MicrophoneAuthorization::notDetermined;
        // The fake now holds back its reply and leaves the callback in pending, which lets the
        // test move to another page before answering.
        rig.microphone->deferred = true;
        SetupView& view = rig.open();
        goTo(view, microphone);
        EXPECT_FALSE(view.trailingButton()->isEnabled());
        EXPECT_EQ(view.microphonePage()->statusIcon()->shownSymbol(), QStringLiteral("mic.fill"));
        ActionPill* grant = view.microphonePage()->actionButton();
        ASSERT_TRUE(grant->isVisible());
        EXPECT_EQ(grant->text(), QStringLiteral("ALLOW MICROPHONE"));
        QTest::mouseClick(grant, Qt::LeftButton);
        EXPECT_EQ(rig.microphone->requests, 1);
        QTest::mouseClick(view.backButton(), Qt::LeftButton);
        // The callback is copied into the thread, so the thread does not touch the fake. Joining
        // means the callback has returned, but the view may take the result in through its event
        // loop, hence the wait that follows.
        std::thread answer([pending = rig.microphone->pending] { pending(true); });
        answer.join();
        processEventsUntil([&] { return view.micPermissionGranted(); });
        QTest::mouseClick(view.trailingButton(), Qt::LeftButton);
        EXPECT_EQ(view.currentSetupStep(), microphone);
        EXPECT_TRUE(view.microphonePage()->badge()->isVisible());
        EXPECT_TRUE(view.trailingButton()->isEnabled());
    }
    {
        // Refused: the button stays and next stays disabled.
        SetupRig rig;
        rig.start(TranscriptionMode::local);
        rig.microphone->authorization = MicrophoneAuthorization::notDetermined;
        rig.microphone->grant = false;
        SetupView& view = rig.open();
        goTo(view, microphone);
        QTest::mouseClick(view.microphonePage()->actionButton(), Qt::LeftButton);
        processEventsUntil([&] { return rig.microphone->requests == 1; });
        // Nothing visible should happen after a refusal, so there is no condition to wait for. A
        // few turns of the event loop give a reply wrongly taken as a grant the chance to show up
        // before the checks.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(view.micPermissionGranted());
        EXPECT_TRUE(view.microphonePage()->actionButton()->isVisible());
        EXPECT_FALSE(view.trailingButton()->isEnabled());
    }
}

TEST(SetupView, AccessibilityButtonAsksTheDesktopOrOpensItsSettings) {
    test::ScopedLanguage english(QLocale::English);
    // A desktop that prompts by itself (the portal's consent) is asked, and no settings
    // program is started over its prompt; elsewhere the settings program is.
    for (const bool prompts : {false, true}) {
        SetupRig rig;
        rig.start(TranscriptionMode::local);
        rig.trust.trusted = false;
        rig.trust.prompts = prompts;
        SetupView& view = rig.open();
        goTo(view, accessibility);
        ActionPill* open = view.accessibilityPage()->actionButton();
        EXPECT_EQ(open->text(), QStringLiteral("OPEN SETTINGS"));
        QTest::mouseClick(open, Qt::LeftButton);
        // The desktop is asked once in both cases. What depends on the prompt is the settings
        // program alone: 1 request without a prompt, 0 with one.
        EXPECT_EQ(rig.trust.requests, 1) << prompts;
        EXPECT_EQ(rig.settingsLink.accessibilityRequests, prompts ? 0 : 1) << prompts;
        EXPECT_FALSE(view.accessibilityGranted()) << "asking grants nothing by itself";
    }
}

TEST(SetupView, PillsAreUpperCaseByTheLocalesRules) {
    for (const QLocale::Language language : {QLocale::English, QLocale::Japanese}) {
        test::ScopedLanguage scoped(language);
        SetupRig rig;
        rig.start(TranscriptionMode::cloud);
        SetupView& view = rig.open();
        // The view stays on the welcome page, so these pills are read from pages that have not
        // been shown. Their texts must be set when the pages are built and not when they first
        // appear.
        const std::vector<std::pair<ActionPill*, const char*>> pills{
            {view.microphonePage()->actionButton(), "setup.grant_permission"},
            {view.accessibilityPage()->actionButton(), "setup.open_system_settings"},
            {view.apiKeyPage()->cloud().save, "setup.save"},
            {view.modelPage()->downloadButton(), "model.download"},
        };
        for (const auto& [pill, key] : pills) {
            // Compares with the translation put in upper case by the current default locale. The
            // next line checks with rules that ignore the locale, so it also fails if lower case
            // letters are left over.
            EXPECT_EQ(pill->text(), QLocale().toUpper(qtTrId(key))) << key;
            EXPECT_EQ(pill->text(), pill->text().toUpper()) << key;
        }
    }
}

TEST(SetupView, CloudKeysSaveTrimmedAndOnlyWhatWasTyped) {
    SetupRig rig;
    AppState& state = rig.start(TranscriptionMode::cloud);
    // Stored before the page opens and not typed anywhere, so that the first save can show that an
    // empty OpenAI field does not overwrite it.
    state.setOpenaiApiKey("sk-kept");
    SetupView& view = rig.open();
    goTo(view, apiKey);
    ApiKeyPage& page = *view.apiKeyPage();
    ASSERT_EQ(page.currentForm(), page.cloud().page);
    EXPECT_TRUE(page.groqField()->text().isEmpty()) << "fields start empty";
    EXPECT_EQ(page.groqField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(page.cloud().badge->isVisible());

    // White space alone: save disabled and drawn at half opacity.
    QTest::keyClicks(page.groqField(), "   ");
    EXPECT_FALSE(page.cloud().save->isEnabled());
    EXPECT_DOUBLE_EQ(page.cloud().save->drawnOpacity(), 0.5);
    EXPECT_FALSE(view.trailingButton()->isEnabled()) << "typing without saving does not count";

    // White space on both sides, including a line break as a pasted key may carry. The stored
    // value must be the bare gsk_padded_key, while the field is left as it is.
    page.groqField()->setText(QStringLiteral("  gsk_padded_key \n"));
    EXPECT_TRUE(page.cloud().save->isEnabled());
    EXPECT_DOUBLE_EQ(page.cloud().save->drawnOpacity(), 1.0);
    EXPECT_FALSE(view.trailingButton()->isEnabled());
    // Runs pending layout work before save's position is measured. The same is done after the
    // badge appears, since otherwise a shift caused by the badge might not have happened yet when
    // the two positions are compared.
    QCoreApplication::processEvents();
    const QPoint saveBefore = page.cloud().save->mapTo(&view, QPoint());
    QTest::mouseClick(page.cloud().save, Qt::LeftButton);

    EXPECT_EQ(state.apiKey(), "gsk_padded_key");
    EXPECT_EQ(stored(rig, kGroqAccount), "gsk_padded_key");
    EXPECT_EQ(page.groqField()->text(), QStringLiteral("  gsk_padded_key \n")) << "the field keeps what was typed";
    EXPECT_EQ(state.openaiApiKey(), "sk-kept") << "an empty OpenAI field leaves the stored key";
    EXPECT_EQ(stored(rig, kOpenAIAccount), "sk-kept");
    EXPECT_TRUE(page.cloud().badge->isVisible());
    EXPECT_LT(page.cloud().badge->x(), page.cloud().save->x()) << "the badge sits left of save";
    QCoreApplication::processEvents();
    EXPECT_EQ(page.cloud().save->mapTo(&view, QPoint()), saveBefore) << "save keeps its place beside the badge";
    // One pixel of tolerance covers the rounding of the two integer centres when a width is even
    // or odd.
    EXPECT_NEAR(page.cloud().save->mapTo(&view, page.cloud().save->rect().center()).x(), view.width() / 2, 1)
        << "in the middle of the window";
    EXPECT_EQ(page.cloud().icon->shownSymbol(), QStringLiteral("checkmark"));
    EXPECT_TRUE(view.trailingButton()->isEnabled());

    // Both fields filled: both stored.
    page.openAIField()->setText(QStringLiteral(" sk-new "));
    QTest::mouseClick(page.cloud().save, Qt::LeftButton);
    EXPECT_EQ(state.openaiApiKey(), "sk-new");

    // The console link opens Groq's key page.
    QTest::mouseClick(page.consoleLink(), Qt::LeftButton);
    // Fatal because the next line reads the first entry. It also shows that one click opens one
    // address.
    ASSERT_EQ(rig.opener.opened.size(), 1u);
    EXPECT_EQ(rig.opener.opened[0], QUrl(QString::fromLatin1(ApiKeyPage::kKeyConsoleAddress)));

    // Leaving and coming back keeps the typed text.
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    QTest::mouseClick(view.trailingButton(), Qt::LeftButton);
    EXPECT_EQ(page.openAIField()->text(), QStringLiteral(" sk-new "));
}

TEST(SetupView, TheModelPageSharesTheOtherPagesSurfaceAndMargins) {
    SetupRig rig;
    rig.start(TranscriptionMode::local);
    SetupView& view = rig.open();
    ModelDownloadPage& model = *view.modelPage();
    ASSERT_NE(model.widget(), nullptr);
    // The content widget and the viewport around it can each paint a background of their own, so
    // both have to be off for the window's surface to be seen.
    EXPECT_FALSE(model.widget()->autoFillBackground()) << "the window's surface shows through, as on every page";
    EXPECT_FALSE(model.viewport()->autoFillBackground());
    const QMargins shared(SetupPage::kSideMargin, SetupPage::kVerticalMargin, SetupPage::kSideMargin,
                          SetupPage::kVerticalMargin);
    EXPECT_EQ(model.widget()->layout()->contentsMargins(), shared);
    EXPECT_EQ(view.apiKeyPage()->cloud().page->layout()->contentsMargins(), shared);
}

TEST(SetupView, AProxySetupNeedsItsServiceKeyToFinish) {
    SetupRig rig;
    AppState& state = rig.start(TranscriptionMode::proxy);
    SetupView& view = rig.open();
    goTo(view, apiKey);
    ApiKeyPage& page = *view.apiKeyPage();
    ASSERT_EQ(page.currentForm(), page.proxy().page);
    EXPECT_FALSE(page.proxy().page->isAncestorOf(page.consoleLink())) << "no console link for the service key";
    EXPECT_FALSE(view.trailingButton()->isEnabled());

    // Without a key the model step cannot be reached, and done there stays off.
    state.setServiceKey("svc_temporary");
    // The temporary key is set on AppState and not typed, so this press works just because the
    // view follows the stored keys and not the text in its field.
    QTest::mouseClick(view.trailingButton(), Qt::LeftButton);
    ASSERT_EQ(view.currentSetupStep(), modelDownload);
    state.setServiceKey("");
    // Done goes off as soon as the key is taken away, with no call to refreshPermissionStates():
    // key changes reach the view from AppState by themselves, unlike changes to the permission
    // fakes.
    EXPECT_FALSE(view.trailingButton()->isEnabled());
    EXPECT_FALSE(view.canFinish());
    QTest::mouseClick(view.backButton(), Qt::LeftButton);

    page.serviceField()->setText(QStringLiteral(" svc_typed "));
    QTest::mouseClick(page.proxy().save, Qt::LeftButton);
    EXPECT_EQ(state.serviceKey(), "svc_typed");
    EXPECT_EQ(stored(rig, kServiceKeyAccount), "svc_typed");
    EXPECT_TRUE(page.proxy().badge->isVisible());
    QTest::mouseClick(view.trailingButton(), Qt::LeftButton);
    EXPECT_TRUE(view.trailingButton()->isEnabled());
    QTest::mouseClick(view.trailingButton(), Qt::LeftButton);
    // The first press after saving went from the key page to the model page; the second pressed
    // done there and wrote this flag. No model was put on disk, so proxy mode can finish without
    // one.
    EXPECT_EQ(rig.app.settings().get<bool>(AppState::kHasCompletedSetupKey), true);
}

TEST(SetupView, ARefusedKeyWriteLeavesNextDisabledAndSaysWhy) {
    test::ScopedLanguage english(QLocale::English);
    struct Case {
        TranscriptionMode mode;
        std::string_view account;
    };
    // Both key forms go through the same steps. The Groq and service keys live in different
    // accounts and widgets, so each pass picks its own field, form and getter.
    for (const Case& c : {Case{TranscriptionMode::cloud, kGroqAccount}, Case{TranscriptionMode::proxy, kServiceKeyAccount}}) {
        SetupRig rig;
        auto logs = std::make_shared<log::CaptureLogSink>();
        // The sink is registered with the log for the whole process, so it is removed at the end
        // of each pass. It is added before anything else runs, so that the search for the key
        // covers everything logged from the start.
        log::addSink(logs);
        AppState& state = rig.start(c.mode);
        SetupView& view = rig.open();
        goTo(view, apiKey);
        ApiKeyPage& page = *view.apiKeyPage();
        const bool cloud = c.mode == TranscriptionMode::cloud;
        QLineEdit* field = cloud ? page.groqField() : page.serviceField();
        const ApiKeyPage::Form& form = cloud ? page.cloud() : page.proxy();
        const std::string secret = "gsk_refused_secret_4c2b";
        // Refuses one store, so the first click on save fails and the second, with the same text
        // still in the field, succeeds.
        rig.app.secrets().refuseStores(1);
        field->setText(QString::fromStdString(secret));
        QTest::mouseClick(form.save, Qt::LeftButton);

        // The key must be absent from AppState as well as from the store. Keeping it in memory
        // would enable next for a key that was not saved.
        EXPECT_TRUE(cloud ? state.apiKey().empty() : state.serviceKey().empty()) << c.mode.rawValue();
        EXPECT_FALSE(stored(rig, c.account));
        EXPECT_FALSE(view.trailingButton()->isEnabled());
        EXPECT_FALSE(form.badge->isVisible());
        EXPECT_TRUE(form.error->isVisible());
        EXPECT_FALSE(form.error->text().isEmpty());
        EXPECT_EQ(&form.error->colorToken(), &tokens::danger());
        // The key is a distinctive text, so finding it in the message here, or in the captured log
        // below, can mean just one thing: the failure path repeated what the user typed.
        EXPECT_FALSE(form.error->text().contains(QString::fromStdString(secret)));
        EXPECT_FALSE(logs->contains(secret));

        // The next save goes through and clears the message.
        QTest::mouseClick(form.save, Qt::LeftButton);
        EXPECT_TRUE(view.trailingButton()->isEnabled()) << c.mode.rawValue();
        EXPECT_FALSE(form.error->isVisible());
        log::removeSink(logs);
    }
}

TEST(SetupView, AKeyHoldingTheMaskCharacterIsRefusedWithAMessage) {
    test::ScopedLanguage english(QLocale::English);
    for (const TranscriptionMode mode : {TranscriptionMode::cloud, TranscriptionMode::proxy}) {
        // Adds the mode to the failure messages of this pass, since the checks below are the same
        // for both modes.
        SCOPED_TRACE(mode.rawValue());
        SetupRig rig;
        AppState& state = rig.start(mode);
        SetupView& view = rig.open();
        goTo(view, apiKey);
        ApiKeyPage& page = *view.apiKeyPage();
        const bool cloud = mode == TranscriptionMode::cloud;
        QLineEdit* field = cloud ? page.groqField() : page.serviceField();
        const ApiKeyPage::Form& form = cloud ? page.cloud() : page.proxy();
        // Four bullets (U+2022) followed by ordinary letters: one part that is not the mask does
        // not make the text acceptable. It is not white space, so save is enabled and the refusal
        // comes from the save itself.
        field->setText(QStringLiteral("\u2022\u2022\u2022\u2022key"));
        QTest::mouseClick(form.save, Qt::LeftButton);
        EXPECT_TRUE(cloud ? state.apiKey().empty() : state.serviceKey().empty());
        EXPECT_FALSE(stored(rig, cloud ? kGroqAccount : kServiceKeyAccount));
        EXPECT_TRUE(form.error->isVisible());
        EXPECT_EQ(form.error->text(), qtTrId("api.key_holds_mask"));
        EXPECT_FALSE(view.trailingButton()->isEnabled());

        field->setText(QStringLiteral("key_without_it"));
        QTest::mouseClick(form.save, Qt::LeftButton);
        EXPECT_EQ(cloud ? state.apiKey() : state.serviceKey(), "key_without_it");
        EXPECT_FALSE(form.error->isVisible());
    }
}

TEST(SetupView, TheKeyboardAccessPageSaysWhatPushToTalkNeedsInAWaylandSession) {
    SetupRig rig;
    rig.start(TranscriptionMode::local);
    SetupView& view = rig.open();
    AccessibilityPage& page = *view.accessibilityPage();
    // The note does not exist until a route is shown on the page. Afterwards it is kept and hidden
    // when there is nothing to say, which is why the loop below expects a pointer even for key
    // grabs.
    EXPECT_EQ(page.pushToTalkNote(), nullptr) << "X11 needs nothing more";
    using Kind = PushToTalkRoute::Kind;
    struct Case {
        Kind route;
        const char* note;  // null: none shown
    };
    // The same page takes all four routes in turn, so the order matters: the text changes from
    // portal to command, key grabs hide the note, and command again shows that a hidden note comes
    // back with its text.
    for (const Case& c : {Case{Kind::portal, "setup.push_to_talk_wayland_portal"},
                          Case{Kind::command, "setup.push_to_talk_wayland_command"}, Case{Kind::keyGrabs, nullptr},
                          Case{Kind::command, "setup.push_to_talk_wayland_command"}}) {
        page.showPushToTalkRoute(c.route);
        // A Qt widget counts as visible only while its parents are, so the page must be showing
        // before the note is checked. The first pass walks there; in later ones the view is
        // already on the step and nothing is pressed.
        goTo(view, accessibility);
        ASSERT_NE(page.pushToTalkNote(), nullptr);
        EXPECT_EQ(page.pushToTalkNote()->isVisible(), c.note != nullptr);
        if (c.note) {
            EXPECT_EQ(page.pushToTalkNote()->text(), qtTrId(c.note));
        }
    }
}

}  // namespace
}  // namespace velory::app
