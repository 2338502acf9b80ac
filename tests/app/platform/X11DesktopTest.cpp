// ctest-labels: integration
// ctest-resource-lock: x11-input
// The X11 backends against the test session's Xvfb, with xdotool holding keys and the
// paste target program as another application.
#include "tests/app/DesktopTesting.h"
#include "velory/platform/PlatformServices.h"
#include "velory/platform/x11/X11AccessibilityTrust.h"
#include "velory/platform/x11/X11ActiveApplication.h"
#include "velory/platform/x11/X11Display.h"
#include "velory/platform/x11/X11KeyboardLanguage.h"
#include "velory/platform/x11/X11ModifierState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace velory::app::x11 {
namespace {

using test::xdotool;

TEST(X11AccessibilityTrust, TrustedOnlyWhereTheServerOffersXTest) {
    auto display = openDisplay();
    ASSERT_TRUE(display) << "the test session runs Xvfb";
    EXPECT_TRUE(X11AccessibilityTrust(display.get()).isTrusted());

    // A second server that lacks the extension shows that trust depends on what the server offers,
    // not merely on having a connection. bareDisplay is declared after the server and so is closed
    // before the server goes away.
    test::XvfbWithoutXTest bare;
    auto bareDisplay = openDisplay(bare.display());
    ASSERT_TRUE(bareDisplay) << bare.display();
    EXPECT_FALSE(X11AccessibilityTrust(bareDisplay.get()).isTrusted());

    // A null display is a valid argument and means no trust.
    EXPECT_FALSE(X11AccessibilityTrust(nullptr).isTrusted()) << "no X display";
}

struct HeldKeysCase {
    const char* keys;  // xdotool key names, held together
    // What modifiersReleased() has to answer while the keys are down, not whether the keys were
    // let go.
    bool released;
};

class X11ModifierStateTest : public ::testing::TestWithParam<HeldKeysCase> {};

TEST_P(X11ModifierStateTest, ShiftControlAndAltCountSuperDoesNot) {
    auto display = openDisplay();
    ASSERT_TRUE(display);
    X11ModifierState state(display.get());
    // A key still held from earlier would make the case's own reading meaningless, so the test
    // stops here.
    ASSERT_TRUE(state.modifiersReleased()) << "nothing is held before the case";

    // A case may name several keys: "Super_R shift" becomes the two arguments Super_R and shift
    // after keydown.
    const QStringList keys = QString::fromLatin1(GetParam().keys).split(u' ');
    xdotool(QStringList{QStringLiteral("keydown")} + keys);
    // The answer has to be taken between keydown and keyup, because it describes the server's
    // state at that moment. It is kept in a variable and judged after the keys are up again.
    const bool released = state.modifiersReleased();
    xdotool(QStringList{QStringLiteral("keyup")} + keys);

    EXPECT_EQ(released, GetParam().released) << GetParam().keys;
    EXPECT_TRUE(state.modifiersReleased()) << "all let go";
}

// Super counts as released because the right Super key is itself the push-to-talk key. "Super_R
// shift" checks that a held Super does not hide another modifier, and "a" that an ordinary key
// does not count as one.
INSTANTIATE_TEST_SUITE_P(HeldKeys, X11ModifierStateTest,
                         ::testing::Values(HeldKeysCase{"shift", false}, HeldKeysCase{"Control_L", false},
                                           HeldKeysCase{"Control_R", false}, HeldKeysCase{"alt", false},
                                           HeldKeysCase{"Super_R", true}, HeldKeysCase{"Super_L", true},
                                           HeldKeysCase{"Super_R shift", false}, HeldKeysCase{"a", true}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "Super_R shift" becomes "Super_R_shift".
                             std::string name = info.param.keys;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(X11ActiveApplication, NamesTheClassOfTheFocusedTargetProgram) {
    auto display = openDisplay();
    ASSERT_TRUE(display);
    X11ActiveApplication active(display.get());
    {
        // The target must be running and hold the focus while name() asks the server; the block
        // closes it straight afterwards.
        test::PasteTarget target;
        EXPECT_EQ(active.name(), std::optional<QString>(QStringLiteral("velory-paste-target")));
    }
}

TEST(X11KeyboardLanguage, ReadsTheServersOwnGroupName) {
    auto display = openDisplay();
    ASSERT_TRUE(display);
    X11KeyboardLanguage language(display.get());
    const auto layout = language.activeLayoutName();
    ASSERT_TRUE(layout.has_value());
    // Xvfb starts with the US layout of the stock keymap.
    EXPECT_EQ(*layout, QStringLiteral("English (US)"));
    // The same backend turns the layout's name into a language code, here "English (US)" into
    // "en".
    EXPECT_EQ(language.currentKeyboardLanguage(), std::optional<QString>(QStringLiteral("en")));
}

TEST(PlatformServices, BuildsTheX11BackendsOnAnX11DesktopAndRefusesWithoutOne) {
    {
        // The block ends these services, and the monitor before them, while DISPLAY is still set.
        // The second set below is then built from the changed environment.
        PlatformServices services;
        EXPECT_TRUE(services.accessibilityTrust().isTrusted());
        EXPECT_TRUE(services.modifierState().modifiersReleased());
        EXPECT_EQ(services.keyboardLanguage().currentKeyboardLanguage(), std::optional<QString>(QStringLiteral("en")));
        auto monitor = services.makeModifierKeyMonitor();
        EXPECT_TRUE(monitor->start([](bool) {}));
        EXPECT_EQ(services.desktopSession().kind, DesktopSession::Kind::x11);
        EXPECT_EQ(services.pushToTalkRoute().kind, PushToTalkRoute::Kind::keyGrabs);
    }
    // A session without an X display (Wayland without XWayland): nothing can be pasted
    // or watched, and the text stays on the clipboard.
    const QByteArray display = qgetenv("DISPLAY");
    // This changes the environment of the whole process, so the value is put back at the end for
    // the tests that follow.
    qunsetenv("DISPLAY");
    {
        PlatformServices services;
        EXPECT_FALSE(services.accessibilityTrust().isTrusted());
        // Without a display the backends still exist and can be called: each reports that it can
        // do nothing, as a false, a nullopt or an unavailable result.
        EXPECT_FALSE(services.keystrokeInjector().postPaste());
        EXPECT_EQ(services.activeApplication().name(), std::nullopt);
        EXPECT_EQ(services.keyGrabber().grab(QKeyCombination(Qt::ControlModifier, Qt::Key_D)),
                  KeyGrabber::GrabResult::unavailable);
        // Only the command can report the push-to-talk key then, where it reaches this
        // instance (another instance on the bus may hold the command's name).
        EXPECT_EQ(services.makeModifierKeyMonitor()->start([](bool) {}), services.takesPushToTalkCommand());
        EXPECT_EQ(services.desktopSession().kind, DesktopSession::Kind::none);
    }
    qputenv("DISPLAY", display);
}

}  // namespace
}  // namespace velory::app::x11
