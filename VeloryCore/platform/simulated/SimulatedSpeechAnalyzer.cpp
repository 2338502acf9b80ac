#include "VeloryCore/platform/simulated/SimulatedSpeechAnalyzer.h"

#include "VeloryCore/support/Cancellation.h"

namespace velory {

SimulatedSpeechAnalyzer::SimulatedSpeechAnalyzer(std::string localeIdentifier)
    : localeIdentifier_(std::move(localeIdentifier)) {}

void SimulatedSpeechAnalyzer::start(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    starting_ = true;
    changed_.notify_all();
    if (!changed_.wait(lock, stop, [&] { return !startHeld_; })) throw CancellationError();
    if (startFailure_) std::rethrow_exception(startFailure_);
    started_ = true;
    changed_.notify_all();
}

void SimulatedSpeechAnalyzer::append(std::vector<float> samples) {
    std::lock_guard lock(mutex_);
    if (inputEnded_ || cancelled_) return;
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    changed_.notify_all();
}

void SimulatedSpeechAnalyzer::endInput() {
    std::lock_guard lock(mutex_);
    inputEnded_ = true;
    changed_.notify_all();
}

void SimulatedSpeechAnalyzer::finalizeThroughEndOfInput() {
    std::unique_lock lock(mutex_);
    if (finalizeFailure_) std::rethrow_exception(finalizeFailure_);
    finalized_ = true;
    changed_.notify_all();
    if (closed_) return;
    for (SpeechRecognitionResult& result : finalResults_) events_.push_back({std::move(result), nullptr});
    finalResults_.clear();
    pushEnd(lock, nullptr);
}

void SimulatedSpeechAnalyzer::cancelAndFinishNow() {
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    events_.clear();
    closed_ = false;
    pushEnd(lock, nullptr);
}

std::optional<SpeechRecognitionResult> SimulatedSpeechAnalyzer::nextResult(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return !events_.empty(); })) throw CancellationError();
    Event& front = events_.front();
    if (front.result) {
        SpeechRecognitionResult result = std::move(*front.result);
        events_.pop_front();
        changed_.notify_all();
        return result;
    }
    // The end stays queued: every later read sees the same end.
    std::exception_ptr error = front.error;
    drained_ = true;
    changed_.notify_all();
    if (error) std::rethrow_exception(error);
    return std::nullopt;
}

void SimulatedSpeechAnalyzer::emit(SpeechRecognitionResult result) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    events_.push_back({std::move(result), nullptr});
    changed_.notify_all();
}

void SimulatedSpeechAnalyzer::endResults() {
    std::unique_lock lock(mutex_);
    if (!closed_) pushEnd(lock, nullptr);
}

void SimulatedSpeechAnalyzer::failResults(std::exception_ptr error) {
    std::unique_lock lock(mutex_);
    if (!closed_) pushEnd(lock, std::move(error));
}

void SimulatedSpeechAnalyzer::pushEnd(std::unique_lock<std::mutex>&, std::exception_ptr error) {
    events_.push_back({std::nullopt, std::move(error)});
    closed_ = true;
    drained_ = false;
    changed_.notify_all();
}

void SimulatedSpeechAnalyzer::setStartFailure(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    startFailure_ = std::move(error);
}

void SimulatedSpeechAnalyzer::setFinalResults(std::vector<SpeechRecognitionResult> results) {
    std::lock_guard lock(mutex_);
    finalResults_ = std::move(results);
}

void SimulatedSpeechAnalyzer::setFinalizeFailure(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    finalizeFailure_ = std::move(error);
}

void SimulatedSpeechAnalyzer::holdStart() {
    std::lock_guard lock(mutex_);
    startHeld_ = true;
}

void SimulatedSpeechAnalyzer::releaseStart() {
    std::lock_guard lock(mutex_);
    startHeld_ = false;
    changed_.notify_all();
}

std::vector<float> SimulatedSpeechAnalyzer::receivedSamples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

bool SimulatedSpeechAnalyzer::waitForSamples(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return samples_.size() >= count; });
}

bool SimulatedSpeechAnalyzer::waitUntilStarting() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return starting_; });
}

bool SimulatedSpeechAnalyzer::waitUntilDrained() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return closed_ && drained_; });
}

bool SimulatedSpeechAnalyzer::waitUntilFinalized() const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return finalized_; });
}

bool SimulatedSpeechAnalyzer::isStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

bool SimulatedSpeechAnalyzer::inputEnded() const {
    std::lock_guard lock(mutex_);
    return inputEnded_;
}

bool SimulatedSpeechAnalyzer::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool SimulatedSpeechAnalyzer::isFinalized() const {
    std::lock_guard lock(mutex_);
    return finalized_;
}

}  // namespace velory
