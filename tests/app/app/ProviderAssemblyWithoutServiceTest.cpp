// A build that names no service host (this test program sets no service address): the
// service's providers fail at once with ServiceNotConfiguredError instead of a network
// error, its correction is never asked, and warming skips it.
#include "velory/app/AppState.h"

#include "tests/fixtures/EventWaiting.h"
#include "tests/app/AppStateTesting.h"

#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/transcription/ServiceNotConfiguredError.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"
#include "VeloryCore/transcription/net/ConnectionWarmer.h"
#include "VeloryCore/transcription/net/ServiceEndpoints.h"

#include <QCoroTask>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using test::TestApp;
using namespace std::chrono_literals;

TEST(ProviderAssemblyWithoutService, TheServiceFailsAtOnceAndIsNeitherCorrectingNorWarmed) {
    ::unsetenv("VELORY_PROXY_BASE_URL");
    ASSERT_FALSE(ProxyAPI::isConfigured()) << "this build names a service host";
    TestApp app;
    app.settings().set("transcriptionMode", std::string("proxy"));
    app.settings().set("offlineFallbackEnabled", false);
    AppState& state = app.start();
    state.setServiceKey("svc-test-service-key");

    const std::vector<std::uint8_t> wav = AudioBufferConverter::wavData(std::vector<float>(1600, 0.0f));
    for (const auto& provider : {state.makeProxyTranscriptionProvider(), state.makeSessionTranscriptionProvider()})
        EXPECT_THROW(provider->transcribe(wav, state.sessionWhisperConfiguration(), {}), ServiceNotConfiguredError);

    // Correction through the service fails the same way; the dictation keeps its text.
    state.setCorrectionEnabled(true);
    state.setCorrectionEngine(CorrectionEngine::cloud);
    const std::string text = "Please keep this sentence as it is.";
    EXPECT_EQ(velory::test::waitForTask(state.correctText(text, 8s, std::nullopt)), text);

    state.prewarmConnections();  // nothing to warm, and nothing fails
    state.connectionWarmer().waitUntilIdle();
    app.services.pool->waitForDone();
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace velory::app
