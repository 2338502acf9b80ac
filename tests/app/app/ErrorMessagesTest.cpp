// The texts a user sees for a failed request and for any other error. No translator is
// installed here, so a message is its "error." key (with its number filled in).
#include "velory/app/ErrorMessages.h"

#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "VeloryCore/audio/SystemAudioCapture.h"
#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"
#include "VeloryCore/sessions/SpeakerDiarizationService.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/net/DeadlineExceededError.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "velory/app/Translations.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velory::app {
namespace {

// Wraps a code in the JSON body of a refused request: quota_exceeded becomes
// {"error":"refused","code":"quota_exceeded"}. The code goes in without escaping, so it must hold
// no quotes or backslashes.
std::string codeBody(std::string_view code) { return std::string(R"({"error":"refused","code":")") + std::string(code) + "\"}"; }

// Each row states an error, the mode it happened in and the exact text expected. Pairs of rows fix
// the precedence: a 429 with an empty body reads as rate limited, but the same 429 carrying
// quota_exceeded reads as an exhausted quota, and a 500 carrying rate_limited loses its number
// altogether.
TEST(ApiErrorMessage, FollowsTheServiceCodeThenTheFailureKindThenTheStatus) {
    struct Case {
        GroqAPIError error;
        TranscriptionMode mode;
        std::string expected;
    };
    const std::vector<Case> cases{
        // A refused key: whose key depends on the mode.
        {GroqAPIError::httpError(401, "bad key"), TranscriptionMode::cloud, "error.api_key_rejected"},
        {GroqAPIError::httpError(403, "bad key"), TranscriptionMode::local, "error.api_key_rejected"},
        {GroqAPIError::httpError(401, "bad key"), TranscriptionMode::proxy, kServiceKeyRejectedKey},
        {GroqAPIError::httpError(403, ""), TranscriptionMode::proxy, kServiceKeyRejectedKey},
        // Statuses with a message of their own, whatever the mode.
        {GroqAPIError::httpError(413, ""), TranscriptionMode::proxy, "error.recording_too_long"},
        {GroqAPIError::httpError(413, ""), TranscriptionMode::cloud, "error.recording_too_long"},
        {GroqAPIError::httpError(429, ""), TranscriptionMode::cloud, "error.rate_limited"},
        // Any other status: the generic message with its number.
        {GroqAPIError::httpError(502, "Bad gateway"), TranscriptionMode::cloud, "error.api_http 502"},
        {GroqAPIError::httpError(500, ""), TranscriptionMode::proxy, "error.api_http 500"},
        // The service's code wins over the status.
        {GroqAPIError::httpError(402, codeBody("quota_exceeded")), TranscriptionMode::proxy,
         "error.proxy_quota_exceeded"},
        {GroqAPIError::httpError(429, codeBody("quota_exceeded")), TranscriptionMode::proxy,
         "error.proxy_quota_exceeded"},
        {GroqAPIError::httpError(500, codeBody("rate_limited")), TranscriptionMode::proxy, "error.rate_limited"},
        // Codes this message does not tell apart count as none.
        {GroqAPIError::httpError(403, codeBody("correction_quota_exceeded")), TranscriptionMode::proxy,
         kServiceKeyRejectedKey},
        {GroqAPIError::httpError(400, codeBody("unsupported_model")), TranscriptionMode::proxy, "error.api_http 400"},
        {GroqAPIError::httpError(503, codeBody("something_new")), TranscriptionMode::proxy, "error.api_http 503"},
        // Failures that are not a status.
        {GroqAPIError::decodingFailed("unexpected token at 0"), TranscriptionMode::cloud, "error.api_decoding_failed"},
        {GroqAPIError::invalidResponse(), TranscriptionMode::proxy, "error.api_invalid_response"},
    };
    // Expectations rather than assertions, so one wrong row does not hide the rows after it; the
    // error text and the mode tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(apiErrorMessage(c.error, c.mode).toStdString(), c.expected)
            << c.error.what() << " in " << c.mode.rawValue();
}

// What a real capture start throws when the sound server refuses the source with `code`.
AudioCaptureError captureStartFailure(int code) {
    // Declared before the engine that uses it, so it is destroyed after the engine.
    SimulatedAudioBackend backend;
    backend.addSource({3, "mic", "Built-in Microphone", false, {48000, 2, SampleLayout::interleaved}});
    // With a default source in place, the start fails on the refused open and not on a missing
    // microphone.
    backend.setDefaultSource("mic");
    AudioCaptureEngine engine(backend);
    // The message says "busy" whatever code the caller passes. Only the number differs between two
    // failures made here, which lets a test show that the number decides and the wording does not.
    backend.failOpens(1, "Could not record from mic: Device or resource busy", code);
    try {
        engine.start();
    } catch (const AudioCaptureError& error) {
        // Returned by value: the caught object may be gone once the handler is left, so a
        // reference to it would dangle.
        return error;
    }
    // Records the failure without leaving the function, which the fatal gtest macros could not do
    // here because they need a void return type. A value still has to be returned after it.
    ADD_FAILURE() << "the capture started";
    return AudioCaptureError(AudioCaptureError::notRecording);
}

// The failures travel as exception_ptr, so unrelated types fit in one table, even a plain int that
// has no what(). Whatever has no message of its own, such as that int or a model that is not
// loaded, must end at error.generic.
TEST(TranscriptionFailureMessage, NamesTheCauseOfEachNetworkFailure) {
    struct Case {
        std::exception_ptr error;
        std::string expected;
    };
    // The second argument is the same 7 in each row, so the kind alone accounts for the different
    // messages.
    const auto network = [](NetworkErrorKind kind) { return std::make_exception_ptr(NetworkError(kind, 7)); };
    const std::vector<Case> cases{
        // The service could not be reached: no route, no name, nobody listening.
        {network(NetworkErrorKind::notConnected), "error.service_unreachable"},
        {network(NetworkErrorKind::cannotFindHost), "error.service_unreachable"},
        {network(NetworkErrorKind::dnsLookupFailed), "error.service_unreachable"},
        {network(NetworkErrorKind::cannotConnectToHost), "error.service_unreachable"},
        // It went quiet, or the connection broke off.
        {network(NetworkErrorKind::timedOut), "error.service_not_responding"},
        {network(NetworkErrorKind::connectionLost), "error.connection_lost"},
        {network(NetworkErrorKind::other), "error.generic"},
        // No answer within the dictation's limit.
        {std::make_exception_ptr(DeadlineExceededError()), "error.transcription_timeout"},
        // The service answered: the key was rejected, or it failed.
        {std::make_exception_ptr(GroqAPIError::httpError(401, "")), "error.api_key_rejected"},
        {std::make_exception_ptr(GroqAPIError::httpError(500, "")), "error.api_http 500"},
        {std::make_exception_ptr(LocalWhisperError::modelNotLoaded()), "error.generic"},
        {std::make_exception_ptr(42), "error.generic"},
    };
    // The mode stays cloud, which is why the 401 row expects error.api_key_rejected and not the
    // service key's message. The 60 seconds leave no trace in the bare timeout key; the next test
    // checks the number with real translations.
    for (const Case& c : cases)
        EXPECT_EQ(transcriptionFailureMessage(c.error, TranscriptionMode::cloud, std::chrono::seconds(60)).toStdString(),
                  c.expected);
}

// The deadline error is built without a limit, so the number in the sentence can come only from
// the duration passed beside it: the same error reads "60 seconds" or "1 second" depending on that
// argument.
TEST(TranscriptionFailureMessage, SaysTheLimitInTheUsersLanguage) {
    // One exception_ptr serves all the calls below, since reading a message from it does not use
    // it up.
    const auto deadline = std::make_exception_ptr(DeadlineExceededError());
    {
        // The inner block ends this object's life before the Japanese one is created, so the two
        // languages are never installed together.
        InstalledTranslations english(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(transcriptionFailureMessage(deadline, TranscriptionMode::proxy, std::chrono::seconds(60)),
                  QStringLiteral("The transcription service did not answer within 60 seconds."));
        // A limit of one must pick the singular form, "1 second", and not just put the number into
        // the plural sentence.
        EXPECT_EQ(transcriptionFailureMessage(deadline, TranscriptionMode::proxy, std::chrono::seconds(1)),
                  QStringLiteral("The transcription service did not answer within 1 second."));
        // Takes the same 60 seconds, but an unreachable service has nothing to do with the limit,
        // so the sentence leaves it out.
        EXPECT_EQ(transcriptionFailureMessage(std::make_exception_ptr(NetworkError(NetworkErrorKind::cannotConnectToHost, 7)),
                                              TranscriptionMode::proxy, std::chrono::seconds(60)),
                  QStringLiteral("The transcription service could not be reached. Check the network connection."));
    }
    // A local object, so it ends with this test; the tests that follow expect bare keys again.
    InstalledTranslations japanese(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(transcriptionFailureMessage(deadline, TranscriptionMode::proxy, std::chrono::seconds(60)),
              QStringLiteral("文字起こしサービスが60秒以内に応答しませんでした。"));
}

// The busy message needs two things at once: the error type of a capture start and the server's
// busy code. The cases after the first pair each take one of them away and must fall back to the
// error's own text.
TEST(UserFacingMessage, TellsABusyDeviceOnlyByTheSoundServersCodeOnACaptureStart) {
    const AudioCaptureError busy = captureStartFailure(AudioBackendError::serverBusy);
    // Checks the premise first: if the engine dropped the code on the way up, the message below
    // would be wrong for a reason outside userFacingMessage.
    EXPECT_EQ(busy.serverErrorCode(), AudioBackendError::serverBusy) << "the engine keeps the server's code";
    EXPECT_EQ(userFacingMessage(busy).toStdString(), "error.audio_device_busy");
    // The same error as an exception_ptr must give the same text as when passed directly.
    EXPECT_EQ(userFacingMessage(std::make_exception_ptr(busy)).toStdString(), "error.audio_device_busy");

    // Another code of the server, and the same number on other error types, show the
    // error's own description.
    const AudioCaptureError refused = captureStartFailure(AudioBackendError::serverBusy + 1);
    // One number above the busy code with the same backend message, so a match on the words
    // "resource busy" would be caught here.
    EXPECT_EQ(userFacingMessage(refused).toStdString(), refused.what());
    const AudioBackendError backendBusy("busy", AudioBackendError::serverBusy);
    EXPECT_EQ(userFacingMessage(backendBusy).toStdString(), "busy");
    const WhisperEngineError engineBusy("The decode failed.", AudioBackendError::serverBusy);
    EXPECT_EQ(userFacingMessage(engineBusy).toStdString(), "The decode failed.");
}

// Whichever capture found no sound server (a dictation's, a meeting's system audio, a
// monologue's microphone), the user reads that the server is what is missing.
TEST(UserFacingMessage, NamesAMissingSoundServerWhicheverCaptureFoundIt) {
    // Microphone, sink and monitor are all set up before the server stops, so the missing server
    // is the only thing that can make the captures fail.
    SimulatedAudioBackend backend;
    backend.addSource({3, "mic", "Microphone", false, AudioFormat{16000, 1, SampleLayout::interleaved}});
    backend.setDefaultSource("mic");
    // The sink added next repeats this name as its monitor, so the two strings must stay equal.
    backend.addSource({1, "speakers.monitor", "Monitor", true, AudioFormat{16000, 1, SampleLayout::interleaved}});
    backend.addSink({0, "speakers", "speakers.monitor"});
    backend.setDefaultSink("speakers");
    backend.stopServer();

    AudioCaptureEngine dictation(backend);
    std::exception_ptr dictationFailure;
    try {
        dictation.start();
    } catch (...) {
        // Keeps the exception alive beyond the handler with its real type, so the test need not
        // know which type each capture throws.
        dictationFailure = std::current_exception();
    }
    EXPECT_EQ(userFacingMessage(dictationFailure).toStdString(), "error.no_sound_server");

    // Started again further down, once the server is back, so a failed start must leave it able to
    // start anew.
    SystemAudioCapture system(backend);
    std::exception_ptr systemFailure;
    try {
        system.start(SystemAudioCapture::CaptureSource::allAudio());
    } catch (...) {
        systemFailure = std::current_exception();
    }
    EXPECT_EQ(userFacingMessage(systemFailure).toStdString(), "error.no_sound_server");
    EXPECT_EQ(userFacingMessage(AudioBackendError::noSoundServer()).toStdString(), "error.no_sound_server");

    // With the server there, a missing sink is still what it was.
    backend.startServer();
    // Clears only the default; the sink itself stays registered. The failure must then keep its
    // own description and not be taken for a missing server.
    backend.setDefaultSink(std::nullopt);
    try {
        system.start(SystemAudioCapture::CaptureSource::allAudio());
        ADD_FAILURE() << "started without a sink";
    } catch (const SystemAudioCapture::CaptureError& error) {
        // Only CaptureError is caught. Another exception type would leave the test body, and gtest
        // would report it as a failure.
        EXPECT_EQ(userFacingMessage(error).toStdString(), "No shareable content available.");
    }
}

// The kind alone picks the message. The detail text, such as "could not resolve host", must not
// reach the user.
TEST(UserFacingMessage, AMeetingKeptWithoutSpeakerLabelsSaysWhy) {
    using Kind = SpeakerLabellingError::Kind;
    EXPECT_EQ(userFacingMessage(SpeakerLabellingError(Kind::modelUnavailable, "could not resolve host")).toStdString(),
              "meeting.saved_without_speakers_model");
    EXPECT_EQ(userFacingMessage(SpeakerLabellingError(Kind::failed, "cancelled")).toStdString(),
              "meeting.saved_without_speakers_failed");
}

// Only the sensitive part is replaced and the words around it stay readable: "Bearer" goes
// together with its token, while the header name before it remains. A URL disappears with its
// query, and a home path down to the file name. The last row guards against masking too much.
TEST(UserFacingMessage, MasksKeysTokensUrlsAndHomePathsInTheDescription) {
    struct Case {
        std::string description;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"Upload failed for gsk_abcdefghijklmnopqrstuvwxyz0123456789", "Upload failed for [REDACTED]"},
        {"Authorization: Bearer abc.def-ghi_123 refused", "Authorization: [REDACTED] refused"},
        {"Could not reach https://api.example.com/v1/chat?x=1", "Could not reach [PATH]"},
        {"Could not open /home/alice/.local/share/velory/transcripts.db", "Could not open [PATH]"},
        {"The request timed out.", "The request timed out."},
    };
    for (const Case& c : cases) {
        // A plain runtime_error has no message of its own here, so its description is what gets
        // shown, after masking.
        const std::runtime_error error(c.description);
        EXPECT_EQ(userFacingMessage(error).toStdString(), c.expected) << c.description;
    }
}

}  // namespace
}  // namespace velory::app
