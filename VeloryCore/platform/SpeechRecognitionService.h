// SpeechRecognitionService: the port to the desktop's on-device dictation recogniser and
// its per-language speech models. The live transcriber and the speech asset manager see
// only this port; one place builds a backend (Linux or simulated) and shares it.
//
// Locales are named by their BCP-47 identifiers ("ja-JP"), listed in the platform's order.
// Audio handed to an analyzer is 16 kHz mono 32-bit float; a backend whose recogniser
// wants another format converts behind the port.
//
// Every member may be called from any thread. Members that talk to the platform block;
// those that can fail throw the platform's own errors (SpeechRecognitionServiceError or a
// backend's type).
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace velory {

// A failure reported by a backend itself (as opposed to one of its callers' errors).
class SpeechRecognitionServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One recognition result: the text of a stretch of audio, where that stretch lies on the
// analyzer's own time line (seconds from the first sample it received), and whether the
// recogniser may still revise it. A bound is absent when the platform gave no definite
// time for it.
struct SpeechRecognitionResult {
    std::string text;
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
    bool isFinal = false;

    bool operator==(const SpeechRecognitionResult&) const = default;
};

// One run of the recogniser for one locale, configured for volatile results, frequent
// finalisation and audio time ranges. Shared between the transcriber that drives it and the
// background clean-up that cancels it, hence held by shared_ptr.
class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;

    // Begins recognition on the analyzer's input. Blocks until it runs; throws on failure.
    virtual void start(std::stop_token stop) = 0;

    // Hands over 16 kHz mono float samples. Bounded work: queues and returns, never waits
    // for recognition. Called on the audio capture thread.
    virtual void append(std::vector<float> samples) = 0;

    // Declares that no more audio follows.
    virtual void endInput() = 0;

    // Blocks until the results for all input have been produced, then ends the result
    // stream. Returns at once when the stream has already ended. Throws when the
    // recogniser fails to finalise.
    virtual void finalizeThroughEndOfInput() = 0;

    // Stops at once and ends the result stream; results not yet read are dropped. Safe
    // more than once and after the stream ended.
    virtual void cancelAndFinishNow() = 0;

    // Blocks for the next result, in the order the recogniser produced them. Returns no
    // value when the stream ended normally; throws when it failed; throws
    // CancellationError when `stop` is requested while waiting.
    virtual std::optional<SpeechRecognitionResult> nextResult(std::stop_token stop) = 0;
};

// The download and installation of one locale's speech model; shared between the manager
// that waits for it and the loop that reads its progress.
class SpeechAssetInstallation {
public:
    virtual ~SpeechAssetInstallation() = default;

    // Fraction completed, 0 to 1; may be read from any thread while the download runs.
    virtual double fractionCompleted() const = 0;

    // Downloads and installs; blocks until done. Throws on failure, CancellationError when
    // `stop` is requested.
    virtual void downloadAndInstall(std::stop_token stop) = 0;
};

class SpeechRecognitionService {
public:
    virtual ~SpeechRecognitionService() = default;

    // Whether this desktop has a live dictation recogniser at all. When false, every list
    // is empty and the live engine is shown as unavailable.
    virtual bool isAvailable() const = 0;

    // The lists never throw: a platform that cannot answer lists nothing.
    virtual std::vector<std::string> supportedLocales() = 0;
    virtual std::vector<std::string> installedLocales() = 0;
    // Locales whose models this application holds reserved (kept loaded for recognition).
    virtual std::vector<std::string> reservedLocales() = 0;
    // True when reserved, false when the platform refuses (too many active locales);
    // throws when the request itself fails.
    virtual bool reserveLocale(const std::string& localeIdentifier) = 0;
    // Ends a reservation; the platform's answer is of no interest to callers.
    virtual void releaseLocale(const std::string& localeIdentifier) = 0;

    // The installation of the locale's dictation model, or nullptr when nothing needs
    // installing. Throws when the request cannot be made.
    virtual std::shared_ptr<SpeechAssetInstallation> assetInstallationRequest(
        const std::string& localeIdentifier) = 0;

    // A new analyzer for the locale, or nullptr when the recogniser offers no audio format
    // that 16 kHz mono float input can be converted to.
    virtual std::shared_ptr<SpeechAnalyzer> makeAnalyzer(const std::string& localeIdentifier) = 0;
};

}  // namespace velory
