// SimulatedSpeechAnalyzer: a scripted analyzer for tests. The test emits results, ends or
// fails the result stream, scripts the last results that finalisation delivers, and can
// hold start() to catch the transcriber mid-restart; it reads back every sample the
// analyzer received. All members are thread-safe; waits give up after `kWaitLimit` so a
// broken caller fails a test instead of hanging it.
#pragma once

#include "VeloryCore/platform/SpeechRecognitionService.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>

namespace velory {

class SimulatedSpeechAnalyzer final : public SpeechAnalyzer {
public:
    static constexpr std::chrono::seconds kWaitLimit{120};

    explicit SimulatedSpeechAnalyzer(std::string localeIdentifier);

    void start(std::stop_token stop) override;
    void append(std::vector<float> samples) override;
    void endInput() override;
    void finalizeThroughEndOfInput() override;
    void cancelAndFinishNow() override;
    std::optional<SpeechRecognitionResult> nextResult(std::stop_token stop) override;

    // Script. Results and ends queue in order; nothing queues after an end or a failure.
    void emit(SpeechRecognitionResult result);
    void endResults();
    void failResults(std::exception_ptr error);
    void setStartFailure(std::exception_ptr error);
    void setFinalResults(std::vector<SpeechRecognitionResult> results);
    void setFinalizeFailure(std::exception_ptr error);
    // While held, start() blocks (until released or stopped).
    void holdStart();
    void releaseStart();

    // Observation.
    const std::string& localeIdentifier() const { return localeIdentifier_; }
    std::vector<float> receivedSamples() const;
    bool waitForSamples(std::size_t count) const;
    bool waitUntilStarting() const;  // start() has been entered
    bool isStarted() const;
    bool inputEnded() const;
    bool isCancelled() const;
    bool isFinalized() const;
    bool waitUntilFinalized() const;
    // Whether every queued event has been read (the stream's end included).
    bool waitUntilDrained() const;

private:
    struct Event {
        std::optional<SpeechRecognitionResult> result;
        std::exception_ptr error;  // with no result and no error: the normal end
    };

    void pushEnd(std::unique_lock<std::mutex>& lock, std::exception_ptr error);

    const std::string localeIdentifier_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::deque<Event> events_;
    bool closed_ = false;
    std::vector<float> samples_;
    std::vector<SpeechRecognitionResult> finalResults_;
    std::exception_ptr startFailure_;
    std::exception_ptr finalizeFailure_;
    bool startHeld_ = false;
    bool starting_ = false;
    bool started_ = false;
    bool inputEnded_ = false;
    bool cancelled_ = false;
    bool finalized_ = false;
    bool drained_ = false;
};

}  // namespace velory
