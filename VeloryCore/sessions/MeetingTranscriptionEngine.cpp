#include "VeloryCore/sessions/MeetingTranscriptionEngine.h"

#include "VeloryCore/audio/AudioBufferConverter.h"
#include "VeloryCore/domain/HallucinationFilter.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/IcuText.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/LocalWhisperError.h"
#include "VeloryCore/transcription/TranscriptionProvider.h"

#include <algorithm>
#include <cmath>

namespace velory {

namespace {

bool isEmptyResult(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LocalWhisperError& e) {
        return e.kind() == LocalWhisperError::Kind::emptyResult;
    } catch (...) {
        return false;
    }
}

// A refusal the service marked as final (a spent quota): asking again cannot help. An
// HTTP failure without a service code, or with a passing one, may heal.
bool isFinalRefusal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GroqAPIError& e) {
        const std::optional<ProxyErrorCode> code = e.proxyErrorCode();
        return code && code->isFinal();
    } catch (...) {
        return false;
    }
}

}  // namespace

MeetingTranscriptionEngine::EngineError::EngineError(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)) {}

MeetingTranscriptionEngine::EngineError MeetingTranscriptionEngine::EngineError::providerFailed(std::string message) {
    const std::string description = "Transcription failed: " + message;
    return {Kind::providerFailed, std::move(message), description};
}

MeetingTranscriptionEngine::EngineError MeetingTranscriptionEngine::EngineError::alreadyRunning() {
    return {Kind::alreadyRunning, {}, "Transcription engine is already running."};
}

MeetingTranscriptionEngine::EngineError MeetingTranscriptionEngine::EngineError::notRunning() {
    return {Kind::notRunning, {}, "Transcription engine is not running."};
}

MeetingTranscriptionEngine::MeetingTranscriptionEngine(std::shared_ptr<TranscriptionProvider> provider,
                                                       WhisperConfiguration config, Clock::Duration retryDelay,
                                                       Clock& clock)
    : provider_(std::move(provider)), config_(std::move(config)), retryDelay_(retryDelay), clock_(clock) {}

MeetingTranscriptionEngine::~MeetingTranscriptionEngine() { stop(); }

void MeetingTranscriptionEngine::start() {
    std::lock_guard lifecycle(lifecycleMutex_);
    {
        std::lock_guard lock(mutex_);
        if (isRunning_) throw EngineError::alreadyRunning();
    }
    // A stop() made from a callback left its worker to end by itself.
    if (worker_.joinable()) worker_.join();

    std::stop_source runStop;
    std::uint64_t generation = 0;
    std::optional<std::stop_source> change;
    {
        std::lock_guard lock(mutex_);
        pendingChunks_.clear();
        hasChunkInFlight_ = false;
        lastTranscribedText_.clear();
        drainCancelled_ = false;
        isRunning_ = true;
        generation = ++generation_;
        runStop_ = runStop;
        change = takeChangeLocked();
    }
    if (change) change->request_stop();
    worker_ = std::jthread([this, generation, token = runStop.get_token()] { run(token, generation); });
}

std::pair<std::stop_source, std::optional<std::stop_source>> MeetingTranscriptionEngine::retireRunLocked() {
    isRunning_ = false;
    pendingChunks_.clear();
    hasChunkInFlight_ = false;
    ++generation_;
    return {runStop_, takeChangeLocked()};
}

void MeetingTranscriptionEngine::stop() {
    std::unique_lock lifecycle(lifecycleMutex_, std::defer_lock);
    bool onWorker = false;
    std::pair<std::stop_source, std::optional<std::stop_source>> retired;
    {
        std::lock_guard lock(mutex_);
        onWorker = workerThread_ == std::this_thread::get_id();
    }
    // On the worker (a callback stopping the engine) the lifecycle lock may be held by a
    // stop() on another thread that is joining this very worker.
    if (!onWorker) lifecycle.lock();
    {
        std::lock_guard lock(mutex_);
        retired = retireRunLocked();
    }
    // Outside the lock: a stop request runs the provider's stop callbacks synchronously.
    retired.first.request_stop();
    if (retired.second) retired.second->request_stop();
    if (!onWorker && worker_.joinable()) worker_.join();
}

void MeetingTranscriptionEngine::enqueue(Chunk chunk, Channel channel) {
    std::optional<std::stop_source> change;
    {
        std::lock_guard lock(mutex_);
        if (!isRunning_) return;
        pendingChunks_.emplace_back(std::move(chunk), channel);
        change = takeChangeLocked();
    }
    if (change) change->request_stop();
}

void MeetingTranscriptionEngine::drain(const std::function<void(int)>& onProgress, std::stop_token stop) {
    std::optional<int> reported;
    for (;;) {
        int remaining = 0;
        bool ended = false;
        std::stop_token wake;
        std::stop_source wakeSource;
        {
            std::lock_guard lock(mutex_);
            remaining = static_cast<int>(pendingChunks_.size()) + (hasChunkInFlight_ ? 1 : 0);
            ended = drainCancelled_ || !isRunning_;
            wake = watchChangesLocked();
            wakeSource = changed_;
        }
        if (reported != remaining) {
            reported = remaining;
            if (onProgress) onProgress(remaining);
        }
        if (remaining == 0 || ended || stop.stop_requested()) return;
        // The caller's stop request wakes the wait too (and, harmlessly, other waiters).
        std::stop_callback onCallerStop(stop, [wakeSource]() mutable { wakeSource.request_stop(); });
        clock_.sleepFor(kDrainPollInterval, wake);
    }
}

void MeetingTranscriptionEngine::cancelDrain() {
    std::optional<std::stop_source> change;
    {
        std::lock_guard lock(mutex_);
        drainCancelled_ = true;
        change = takeChangeLocked();
    }
    if (change) change->request_stop();
}

int MeetingTranscriptionEngine::remainingChunkCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(pendingChunks_.size()) + (hasChunkInFlight_ ? 1 : 0);
}

bool MeetingTranscriptionEngine::isRunning() const {
    std::lock_guard lock(mutex_);
    return isRunning_;
}

std::stop_token MeetingTranscriptionEngine::watchChangesLocked() {
    // A source fired by a drain's caller is still current; a waiter needs a fresh one.
    if (changed_.stop_requested()) changed_ = std::stop_source();
    changeWatched_ = true;
    return changed_.get_token();
}

std::optional<std::stop_source> MeetingTranscriptionEngine::takeChangeLocked() {
    if (!changeWatched_) return std::nullopt;
    changeWatched_ = false;
    return std::exchange(changed_, std::stop_source());
}

void MeetingTranscriptionEngine::run(std::stop_token stop, std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        workerThread_ = std::this_thread::get_id();
    }
    while (!stop.stop_requested()) {
        std::optional<Item> item;
        std::stop_token wake;
        {
            std::lock_guard lock(mutex_);
            if (generation_ != generation) break;
            if (!pendingChunks_.empty()) {
                hasChunkInFlight_ = true;
                item = std::move(pendingChunks_.front());
                pendingChunks_.pop_front();
            } else {
                wake = watchChangesLocked();
            }
        }
        if (!item) {
            // An interrupted or finished wait is the same: look at the queue again.
            clock_.sleepFor(kIdlePollInterval, wake);
            continue;
        }
        processChunk(*item, stop, generation);
        std::optional<std::stop_source> change;
        {
            std::lock_guard lock(mutex_);
            if (generation_ == generation) hasChunkInFlight_ = false;
            change = takeChangeLocked();
        }
        if (change) change->request_stop();
    }
    std::lock_guard lock(mutex_);
    if (workerThread_ == std::this_thread::get_id()) workerThread_ = {};
}

void MeetingTranscriptionEngine::processChunk(const Item& item, const std::stop_token& stop,
                                              std::uint64_t generation) {
    const auto& [chunk, channel] = item;
    const std::size_t byteCount = chunk.pcmData.size() * sizeof(float);
    if (byteCount > kMaxChunkBytes) {
        reportError(std::make_exception_ptr(
                        EngineError::providerFailed("Chunk too large: " + std::to_string(byteCount) + " bytes")),
                    stop);
        return;
    }
    if (chunk.pcmData.size() < kMinChunkSamples) return;
    const float threshold = channel == Channel::microphone ? kMicrophoneSilenceRMS : kSystemAudioSilenceRMS;
    if (rms(chunk.pcmData) < threshold) return;

    const std::vector<std::uint8_t> wav = AudioBufferConverter::wavData(std::span<const float>(chunk.pcmData));
    WhisperConfiguration request = config_;
    std::optional<std::string> previous;
    {
        std::lock_guard lock(mutex_);
        if (auto found = lastTranscribedText_.find(channel); found != lastTranscribedText_.end())
            previous = found->second;
    }
    if (previous) {
        const icu::UnicodeString text = icutext::fromUtf8(*previous);
        if (icutext::characterCount(text) >= kMinRememberedCharacters)
            request.prompt = config_.prompt + " " + icutext::toUtf8(icutext::lastCharacters(text, kPromptTailCharacters));
    }

    std::string raw;
    try {
        raw = transcribeWithRetry(wav, request, stop);
    } catch (...) {
        reportError(std::current_exception(), stop);
        return;
    }
    std::string cleaned = cleanResult(raw, config_.language);
    if (cleaned.empty()) return;
    if (icutext::characterCount(icutext::fromUtf8(cleaned)) >= kMinRememberedCharacters) {
        std::lock_guard lock(mutex_);
        if (generation_ == generation) lastTranscribedText_[channel] = cleaned;
    }
    // A result that arrives after stop() is dropped like a failure would be.
    if (stop.stop_requested()) return;
    onSegmentTranscribed(TranscribedSegment{chunk.index, chunk.startOffset, chunk.endOffset, std::move(cleaned),
                                            channel, std::nullopt});
}

std::string MeetingTranscriptionEngine::transcribeWithRetry(std::span<const std::uint8_t> wav,
                                                            const WhisperConfiguration& request,
                                                            const std::stop_token& stop) {
    std::exception_ptr first;
    try {
        return provider_->transcribe(wav, request, stop);
    } catch (...) {
        first = std::current_exception();
    }
    if (isEmptyResult(first)) return {};
    if (stop.stop_requested() || isFinalRefusal(first)) std::rethrow_exception(first);
    if (!clock_.sleepFor(retryDelay_, stop)) throw CancellationError();
    try {
        return provider_->transcribe(wav, request, stop);
    } catch (...) {
        // No speech is no failure, on the second attempt as on the first.
        if (isEmptyResult(std::current_exception())) return {};
        throw;
    }
}

void MeetingTranscriptionEngine::reportError(std::exception_ptr error, const std::stop_token& stop) {
    if (stop.stop_requested()) return;
    onError(std::move(error));
}

float MeetingTranscriptionEngine::rms(std::span<const float> samples) {
    if (samples.empty()) return 0.0f;
    double sum = 0.0;
    for (const float s : samples) sum += static_cast<double>(s) * static_cast<double>(s);
    return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

const std::array<std::string_view, 16>& MeetingTranscriptionEngine::promptEchoPhrases() {
    static constexpr std::array<std::string_view, 16> phrases{
        "音声入れます。",
        "音声入力を開始します。",
        "このように、音声入力を開始します。",
        "このように、音声入れます。",
        "はい。",
        "OK。",
        "OK.",
        "次回は、音声入力を開始します。",
        "Today is a beautiful day.",
        "Hello.",
        "こんにちは。",
        "これから、音声入力を開始します。",
        "今日は、とても良い天気ですね。",
        "やあ、今日はいい天気だね。",
        "と。",
        "さて。",
    };
    return phrases;
}

std::string MeetingTranscriptionEngine::cleanResult(std::string_view text, std::string_view language) {
    const std::string trimmed = icutext::toUtf8(icutext::trimmed(icutext::fromUtf8(text)));
    const auto& echoes = promptEchoPhrases();
    if (std::find(echoes.begin(), echoes.end(), trimmed) != echoes.end()) return {};
    return HallucinationFilter::filter(trimmed, language);
}

}  // namespace velory
