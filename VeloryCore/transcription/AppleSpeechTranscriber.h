// AppleSpeechTranscriber: the live engine built on the desktop's on-device dictation
// recogniser (behind SpeechRecognitionService). It transcribes one channel in one
// language while it is recorded, reports volatile and final text with offsets from the
// start of the session, keeps the language's speech model reserved while it runs, and
// restarts the recogniser by itself (up to kMaxRestarts times in its life) when the
// results end unexpectedly. Audio appended while a restart is prepared is kept and handed
// to the new analyzer, whose offsets continue the session's time line.
//
// Ownership: created per session and channel by the window, shared with the pipeline
// (shared_ptr). It owns one worker thread that reads results and makes restarts, and the
// clean-up threads of cancel(); the destructor cancels and joins them. Never let the last
// reference go, nor call finish(), from inside onUpdate or onError.
//
// Threads: as StreamingTranscriptionEngine. One mutex guards the state; it is never held
// across a call into the platform or a callback.
#pragma once

#include "VeloryCore/transcription/StreamingTranscriptionEngine.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace velory {

class SpeechAnalyzer;
class SpeechLocaleReservations;
class SpeechRecognitionService;
struct SpeechRecognitionResult;

class AppleSpeechTranscriber final : public StreamingTranscriptionEngine {
public:
    class TranscriberError : public std::runtime_error {
    public:
        enum class Kind : std::uint8_t {
            assetNotInstalled,
            unsupportedLocale,
            reservationFailed,
            audioFormatUnavailable,
            notStarted,
            alreadyStarted,
            // The recogniser's results ended once more after the last allowed restart.
            restartsExhausted,
        };

        explicit TranscriberError(Kind kind, const std::string& locale = {});
        Kind kind() const { return kind_; }
        // The locale's identifier as given at creation, for the kinds that name one.
        const std::string& locale() const { return locale_; }

    private:
        Kind kind_;
        std::string locale_;
    };

    static constexpr int kMaxRestarts = 5;
    static constexpr double kSampleRateHz = 16000;

    // `locale` is the identifier from the settings ("ja_JP" or "ja-JP").
    AppleSpeechTranscriber(std::string locale, std::shared_ptr<SpeechRecognitionService> service,
                           std::shared_ptr<SpeechLocaleReservations> reservations);
    ~AppleSpeechTranscriber() override;

    const std::string& locale() const { return locale_; }

    void start() override;
    void append(std::span<const float> samples) override;
    void finish() override;
    void cancel() override;

private:
    struct State {
        std::shared_ptr<SpeechAnalyzer> analyzer;  // current analyzer, until finish() completes or cancel()
        std::shared_ptr<SpeechAnalyzer> input;     // where append() delivers; absent = not accepting
        bool restarting = false;                   // appended audio waits in pendingAudio
        std::vector<float> pendingAudio;
        std::uint64_t acceptedSamples = 0;         // the session's time line, in samples
        bool isStarting = false;
        bool workerRunning = false;
        std::exception_ptr finishFailure;          // finalising on finish()'s behalf failed
        bool didReserveLocale = false;             // holds a use of the locale's model
        bool isFinishing = false;                  // set by finish() and cancel(); never cleared
        int restartCount = 0;                      // never reset
    };

    std::shared_ptr<SpeechAnalyzer> makeAnalyzer();
    void runWorker(std::shared_ptr<SpeechAnalyzer> analyzer);
    // Reads results until the stream ends; returns its failure, if any.
    std::exception_ptr readResults(SpeechAnalyzer& analyzer, std::uint64_t baseSamples, std::stop_token stop);
    void deliver(const SpeechRecognitionResult& result, std::uint64_t baseSamples);
    // Builds and starts the next analyzer, then hands it the audio kept meanwhile.
    // Returns it, or nullptr when the worker should end.
    std::shared_ptr<SpeechAnalyzer> restart(std::stop_token stop);

    const std::string locale_;
    const std::string bcp47Identifier_;
    const std::shared_ptr<SpeechRecognitionService> service_;
    const std::shared_ptr<SpeechLocaleReservations> reservations_;

    mutable std::mutex mutex_;
    std::condition_variable workerEnded_;
    State state_;

    std::stop_source stop_;  // requested by cancel(): ends the worker
    std::mutex cleanupMutex_;
    std::vector<std::jthread> cleanups_;
    std::jthread worker_;
};

}  // namespace velory
