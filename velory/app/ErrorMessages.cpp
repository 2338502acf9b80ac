/*
 * Turns a failure into one localized text by narrowing down what it is: its type first, then its
 * kind or code, with a general text as the last resort. A dictation failure arrives as an
 * exception pointer and is rethrown so that catch clauses can sort it; a GroqAPIError found there
 * goes on to apiErrorMessage. Other failures go through userFacingMessage, whose pointer form
 * unwraps the exception and hands it to the reference form, which tests the types one after
 * another. Nothing is kept between calls.
 */
#include "velory/app/ErrorMessages.h"

#include "VeloryCore/audio/AudioCaptureEngine.h"
#include "VeloryCore/audio/SystemAudioCapture.h"
#include "VeloryCore/sessions/SpeakerDiarizationService.h"
#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/net/DeadlineExceededError.h"
#include "VeloryCore/transcription/net/NetworkError.h"

namespace velory::app {

QString apiErrorMessage(const GroqAPIError& error, TranscriptionMode mode) {
    // Codes other than these two fall through to the kind and status below, so a new code still
    // gets a text.
    if (const auto code = error.proxyErrorCode()) {
        if (*code == ProxyErrorCode::quotaExceeded) return qtTrId("error.proxy_quota_exceeded");
        if (*code == ProxyErrorCode::rateLimited) return qtTrId("error.rate_limited");
    }
    // Only httpError goes on to the status code; the other two kinds are settled here, whatever
    // status they carry.
    switch (error.kind()) {
    case GroqAPIError::Kind::decodingFailed: return qtTrId("error.api_decoding_failed");
    case GroqAPIError::Kind::invalidResponse: return qtTrId("error.api_invalid_response");
    case GroqAPIError::Kind::httpError: break;
    }
    // A 413 gets its own text, while a 500 matches no case and ends up as the number in the
    // general HTTP text.
    switch (error.statusCode()) {
    case 401:
    case 403:
        return mode == TranscriptionMode::proxy ? qtTrId(kServiceKeyRejectedKey) : qtTrId("error.api_key_rejected");
    case 413: return qtTrId("error.recording_too_long");
    case 429: return qtTrId("error.rate_limited");
    default: break;
    }
    // The key holds its format; the translated text is the format the number goes into.
    return qtTrId("error.api_http %lld").replace(QStringLiteral("%lld"), QString::number(error.statusCode()));
}

QString transcriptionFailureMessage(const std::exception_ptr& error, TranscriptionMode mode,
                                    std::chrono::seconds limit) {
    try {
        // The pointer must hold an exception, since rethrow_exception requires one; unlike
        // userFacingMessage, this function does not test for null.
        std::rethrow_exception(error);
    } catch (const GroqAPIError& apiError) {
        return apiErrorMessage(apiError, mode);
    } catch (const DeadlineExceededError&) {
        //% "The transcription service did not answer within %n seconds."
        return qtTrId("error.transcription_timeout", static_cast<int>(limit.count()));
    } catch (const NetworkError& network) {
        switch (network.kind()) {
        case NetworkErrorKind::notConnected:
        case NetworkErrorKind::cannotFindHost:
        case NetworkErrorKind::cannotConnectToHost:
        case NetworkErrorKind::dnsLookupFailed:
            //% "The transcription service could not be reached. Check the network connection."
            return qtTrId("error.service_unreachable");
        case NetworkErrorKind::timedOut:
            //% "The transcription service stopped responding."
            return qtTrId("error.service_not_responding");
        case NetworkErrorKind::connectionLost:
            //% "The connection to the transcription service broke off."
            return qtTrId("error.connection_lost");
        // Leaves the switch and the handler, and so gets the generic text at the end, as an
        // exception of an unlisted type does.
        case NetworkErrorKind::other: break;
        }
    } catch (...) {
    }
    return qtTrId("error.generic");
}

QString userFacingMessage(const std::exception& error) {
    if (const auto* capture = dynamic_cast<const AudioCaptureError*>(&error)) {
        // Busy needs both the failed engine start and the server's code; the unreachable server
        // below counts for every kind. A capture error that fits neither runs on to the redacted
        // description.
        if (capture->kind() == AudioCaptureError::engineStartFailed &&
            capture->serverErrorCode() == AudioBackendError::serverBusy)
            return qtTrId("error.audio_device_busy");
        if (capture->serverErrorCode() == AudioBackendError::serverUnreachable) return qtTrId("error.no_sound_server");
    }
    if (const auto* backend = dynamic_cast<const AudioBackendError*>(&error); backend && backend->isNoSoundServer())
        return qtTrId("error.no_sound_server");
    if (const auto* system = dynamic_cast<const SystemAudioCapture::CaptureError*>(&error);
        system && system->kind() == SystemAudioCapture::CaptureError::noSoundServer)
        return qtTrId("error.no_sound_server");
    if (const auto* labelling = dynamic_cast<const SpeakerLabellingError*>(&error))
        return labelling->kind() == SpeakerLabellingError::Kind::modelUnavailable
                   ? qtTrId("meeting.saved_without_speakers_model")
                   : qtTrId("meeting.saved_without_speakers_failed");
    // The description can hold whatever the thrower put in it, so it passes the redactor before it
    // reaches the screen.
    return QString::fromStdString(SecretRedactor::redact(error.what()));
}

QString userFacingMessage(const std::exception_ptr& error) {
    // Must come before the rethrow, which is undefined for a null pointer.
    if (!error) return qtTrId("error.generic");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        // Caught by reference, the error keeps its real type, which the dynamic_casts in the other
        // overload depend on.
        return userFacingMessage(failure);
    } catch (...) {
        // Something not derived from std::exception has no description to show.
        return qtTrId("error.generic");
    }
}

}  // namespace velory::app
