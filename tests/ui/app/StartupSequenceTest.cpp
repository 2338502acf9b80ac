// ctest-qt-platform: offscreen
// The start-up work on the manual clock: the deferred setup before the setup check, the
// setup check as a table of launches, quitting before the hotkey manager exists, and the
// live speech locales sorted by their display names.
#include "velory/app/StartupSequence.h"

#include "velory/tasks/TaskClock.h"

#include "VeloryCore/transcription/net/ConnectionWarmer.h"

#include "VeloryCore/platform/simulated/SimulatedSpeechRecognitionService.h"
#include "VeloryCore/transcription/ModelManager.h"
#include "velory/app/Keychain.h"

#include "tests/fixtures/LoopbackHttpServer.h"
#include "tests/fixtures/TinyWhisperModel.h"
#include "tests/ui/ShellTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace velory::app {
namespace {

using test::TestShell;
using namespace std::chrono_literals;

// Groq's API on loopback, installed before any test reads the endpoint: counts the HEAD
// requests of connection warming.
class GroqStandIn final : public ::testing::Environment {
public:
    void SetUp() override {
        server_.server().Get("/", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
        server_.server().set_logger([this](const httplib::Request& request, const httplib::Response&) {
            if (request.method == "HEAD") heads_.fetch_add(1);
        });
        server_.start();
        ::setenv("VELORY_GROQ_BASE_URL", server_.url().c_str(), 1);
    }
    int heads() const { return heads_.load(); }

private:
    velory::test::LoopbackHttpServer server_;
    std::atomic<int> heads_{0};
};
auto* const groqStandIn = static_cast<GroqStandIn*>(::testing::AddGlobalTestEnvironment(new GroqStandIn));

SimulatedSpeechRecognitionService& speech(TestShell& shell) {
    return static_cast<SimulatedSpeechRecognitionService&>(*shell.app.services.speechRecognition);
}

// Advances the manual clock to just before the setup check and then onto it; true when the
// setup window came up at the check (and not before).
bool setupOpensAtTwoSeconds(TestShell& shell) {
    TaskClock& clock = shell.state().taskClock();
    EXPECT_EQ(clock.pendingSleeps(), 1) << "the setup check waits on the clock";
    shell.app.clock().advance(1999ms);
    TestShell::settle();
    EXPECT_EQ(shell.windows.window(WindowKind::setup), nullptr) << "nothing before 2 s";
    shell.app.clock().advance(1ms);
    test::processEventsUntil([&] { return clock.pendingSleeps() == 0; });
    TestShell::settle();
    ManagedWindow* setup = shell.windows.window(WindowKind::setup);
    return setup && setup->isVisible();
}

TEST(StartupSequence, DeferredSetupRunsOnTheNextTurnAndBeforeTheSetupCheck) {
    TestShell shell;
    shell.start();
    EXPECT_TRUE(shell.events.empty()) << "nothing runs inside the initializer";
    TestShell::settle();
    EXPECT_EQ(shell.events, (std::vector<std::string>{"hotkeyManager"}));
    EXPECT_NE(shell.state().hotkeyManager(), nullptr);
    EXPECT_TRUE(setupOpensAtTwoSeconds(shell));
    EXPECT_EQ(shell.events, (std::vector<std::string>{"hotkeyManager", "setup"}));
}

// A launch's stored settings, credentials and model files, before the AppState reads them.
void localModelOnDisk(TestShell& shell) {
    const std::string variant = "openai_whisper-tiny";
    std::filesystem::create_directories(shell.app.folder() / "Models" / variant);
    std::ofstream(shell.app.folder() / "Models" / variant / "ggml-tiny.bin", std::ios::binary)
        << velory::test::TinyWhisperModel::bytes({});
    shell.app.settings().set("whisperModelVariant", variant);
    shell.app.settings().set("transcriptionMode", std::string("local"));
}

TEST(StartupSequence, SetupCheckTable) {
    struct Case {
        const char* name;
        bool completedSetup;
        std::function<void(TestShell&)> arrange;
        bool opens;
        int groqWarmUps = 0;
    };
    const std::vector<Case> cases = {
        {"first launch, proxy, no keys: nothing warmed", false, [](TestShell&) {}, true},
        {"setup done, cloud, empty Groq key", true,
         [](TestShell& s) { s.app.settings().set("transcriptionMode", std::string("cloud")); }, true},
        {"setup done, cloud, a Groq key", true,
         [](TestShell& s) {
             s.app.settings().set("transcriptionMode", std::string("cloud"));
             const std::string key = "gsk-test-key";
             s.app.secrets().store(std::string(kKeychainService), std::string(kGroqAccount),
                                   std::vector<std::uint8_t>(key.begin(), key.end()));
         },
         false, 1},
        {"setup done, local, model downloaded", true, localModelOnDisk, false},
        {"setup not done, local, model downloaded", false, localModelOnDisk, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestShell shell;
        shell.app.settings().set(AppState::kHasCompletedSetupKey, c.completedSetup);
        c.arrange(shell);
        const int headsBefore = groqStandIn->heads();
        shell.start();
        TestShell::settle();
        // The deferred setup and its warm-up's request may still be on their way on a busy
        // machine: a case that expects a warm-up waits for it to reach the stand-in.
        if (c.groqWarmUps > 0)
            test::processEventsUntil([&] { return groqStandIn->heads() - headsBefore >= c.groqWarmUps; },
                                     "the deferred setup's warm-up");
        shell.state().connectionWarmer().waitUntilIdle();
        EXPECT_EQ(groqStandIn->heads() - headsBefore, c.groqWarmUps) << "the deferred setup's warm-up";
        EXPECT_EQ(setupOpensAtTwoSeconds(shell), c.opens);
        if (c.opens) {
            EXPECT_EQ(shell.windows.activationPolicy(), ActivationPolicy::regular);
        }
    }
}

TEST(StartupSequence, NothingRunsForAnAppStateThatIsGone) {
    TestShell shell;
    shell.start();
    shell.stop();  // before the next turn and before 2 s
    TestShell::settle();
    EXPECT_TRUE(shell.events.empty());
    EXPECT_EQ(shell.windows.window(WindowKind::setup), nullptr);
}

TEST(StartupSequence, MicrophoneIsAskedOnlyWhenNeverAsked) {
    for (const auto authorization : {MicrophoneAuthorization::notDetermined, MicrophoneAuthorization::denied,
                                     MicrophoneAuthorization::authorized}) {
        TestShell shell;
        shell.microphone->authorization = authorization;
        shell.start();
        TestShell::settle();
        EXPECT_EQ(shell.microphone->requests, authorization == MicrophoneAuthorization::notDetermined ? 1 : 0);
    }
}

TEST(StartupSequence, LocaleSort) {
    const QLocale english(QStringLiteral("en_US"));
    ASSERT_EQ(StartupSequence::displayName("hzz", english), QStringLiteral("hzz")) << "a language ICU has no name for";
    EXPECT_EQ(StartupSequence::displayName("de-DE", english), QStringLiteral("German (Germany)"));
    EXPECT_EQ(StartupSequence::displayName("de-DE", QLocale(QStringLiteral("ja_JP"))), QStringLiteral("ドイツ語 (ドイツ)"));

    struct Case {
        const char* name;
        std::vector<std::string> identifiers;
        std::vector<std::string> sorted;
    };
    const Case cases[] = {
        {"by display name", {"ja-JP", "fr-FR", "en-US", "de-DE"}, {"en-US", "fr-FR", "de-DE", "ja-JP"}},
        // Private-use tags have no name: their BCP 47 text is their name.
        {"2 before 10", {"x-item10", "x-item2", "x-item1"}, {"und-x-item1", "und-x-item2", "und-x-item10"}},
        {"no name: by the identifier among the names", {"ja-JP", "hzz", "de-DE"}, {"de-DE", "hzz", "ja-JP"}},
        {"underscores become BCP 47", {"fr_CA", "en_GB"}, {"en-GB", "fr-CA"}},
        {"stable for equal names", {"en-US", "en-us"}, {"en-US", "en-US"}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(StartupSequence::sortedByDisplayName(c.identifiers, english), c.sorted) << c.name;
}

TEST(StartupSequence, LocaleRefreshFillsTheListOffTheGuiThread) {
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    {
        TestShell shell;
        speech(shell).setSupportedLocales({"ja-JP", "en-US", "de-DE"});
        shell.start();
        test::processEventsUntil([&] { return !shell.state().appleSupportedLocaleIDs().empty(); });
        EXPECT_EQ(shell.state().appleSupportedLocaleIDs(), (std::vector<std::string>{"en-US", "de-DE", "ja-JP"}));
    }
    {
        TestShell shell;
        speech(shell).setAvailable(false);
        speech(shell).setSupportedLocales({"ja-JP"});
        shell.start();
        // Unavailable: the refresh ends before it hands anything to the pool.
        shell.app.services.pool->waitForDone();
        TestShell::settle();
        EXPECT_TRUE(shell.state().appleSupportedLocaleIDs().empty());
    }
    QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace velory::app
