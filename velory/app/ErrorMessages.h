// The texts a user sees for a failure: apiErrorMessage explains a failed request to a cloud
// transcription service (Groq, OpenAI or the velory service); userFacingMessage is the
// general fallback for any other error. Both return the localized text of an "error." key
// (the key itself when no translation is loaded), except that userFacingMessage shows an
// error's own description, with anything secret or personal masked, when no key fits.
//
// Pure functions; callable from any thread once the translators are installed.
#pragma once

#include "velory/app/TranscriptionMode.h"

#include <QString>

#include <chrono>
#include <exception>

namespace velory {
class GroqAPIError;
}

namespace velory::app {

// The two "error." keys of the service key: none stored (proxy mode's preflight and the
// popover), and refused by the service (HTTP 401 or 403 in proxy mode).
inline constexpr const char* kServiceKeyMissingKey = "error.service_key_missing";
inline constexpr const char* kServiceKeyRejectedKey = "error.service_key_rejected";

// The proxy service's code wins over the status; `mode` tells whose key was refused.
QString apiErrorMessage(const GroqAPIError& error, TranscriptionMode mode);

// The message of a failed dictation transcription, naming its cause: a service that could
// not be reached, one that did not answer within `limit` (the dictation's deadline), a
// connection that broke off or stalled, a rejected key or a failed service
// (apiErrorMessage). Anything else gets "error.generic".
QString transcriptionFailureMessage(const std::exception_ptr& error, TranscriptionMode mode,
                                    std::chrono::seconds limit);

// "error.audio_device_busy" for a capture start the sound server refused as busy;
// "error.no_sound_server" for any start that failed because no sound server runs; the
// "meeting.saved_without_speakers_..." texts for a meeting kept without speaker labels;
// otherwise the error's description, redacted.
QString userFacingMessage(const std::exception& error);
QString userFacingMessage(const std::exception_ptr& error);

}  // namespace velory::app
