#include "VeloryCore/transcription/AppleSpeechTranscriber.h"

#include "VeloryCore/platform/SpeechRecognitionService.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/transcription/SpeechLocale.h"
#include "VeloryCore/transcription/SpeechLocaleReservations.h"

#include <algorithm>
#include <utility>

namespace velory {

namespace {

using Kind = AppleSpeechTranscriber::TranscriberError::Kind;

std::string describe(Kind kind, const std::string& locale) {
    switch (kind) {
        case Kind::assetNotInstalled: return "Speech model for " + locale + " is not downloaded.";
        case Kind::unsupportedLocale: return "Locale " + locale + " is not supported by Apple speech recognition.";
        case Kind::reservationFailed:
            return "Could not reserve the speech model for " + locale + " (too many active locales).";
        case Kind::audioFormatUnavailable: return "No compatible audio format for the speech analyzer.";
        case Kind::notStarted: return "Transcriber has not been started.";
        case Kind::alreadyStarted: return "Transcriber is already running.";
        case Kind::restartsExhausted: return "Speech recognition stopped and could not be restarted.";
    }
    return {};
}

bool contains(const std::vector<std::string>& identifiers, const std::string& wanted) {
    return std::ranges::find(identifiers, wanted) != identifiers.end();
}

}  // namespace

AppleSpeechTranscriber::TranscriberError::TranscriberError(Kind kind, const std::string& locale)
    : std::runtime_error(describe(kind, locale)), kind_(kind), locale_(locale) {}

AppleSpeechTranscriber::AppleSpeechTranscriber(std::string locale, std::shared_ptr<SpeechRecognitionService> service,
                                               std::shared_ptr<SpeechLocaleReservations> reservations)
    : locale_(std::move(locale)),
      bcp47Identifier_(SpeechLocale::bcp47Identifier(locale_)),
      service_(std::move(service)),
      reservations_(std::move(reservations)) {}

AppleSpeechTranscriber::~AppleSpeechTranscriber() {
    cancel();
    if (worker_.joinable()) worker_.join();
    std::lock_guard lock(cleanupMutex_);
    cleanups_.clear();  // joins
}

void AppleSpeechTranscriber::start() {
    {
        std::lock_guard lock(mutex_);
        if (state_.analyzer || state_.isStarting) throw TranscriberError(Kind::alreadyStarted);
        state_.isStarting = true;
    }
    struct StartingGuard {
        AppleSpeechTranscriber& owner;
        ~StartingGuard() {
            std::lock_guard lock(owner.mutex_);
            owner.state_.isStarting = false;
        }
    } startingGuard{*this};

    if (!contains(service_->supportedLocales(), bcp47Identifier_))
        throw TranscriberError(Kind::unsupportedLocale, locale_);
    if (!contains(service_->installedLocales(), bcp47Identifier_))
        throw TranscriberError(Kind::assetNotInstalled, locale_);
    bool holdsModel = false;
    {
        std::lock_guard lock(mutex_);
        holdsModel = state_.didReserveLocale;
    }
    // A start() that failed after reserving keeps its use of the model; a retry must not
    // add a second one that nothing would ever release.
    if (!holdsModel) {
        if (!reservations_->acquire(bcp47Identifier_)) throw TranscriberError(Kind::reservationFailed, locale_);
        std::lock_guard lock(mutex_);
        state_.didReserveLocale = true;
    }

    std::shared_ptr<SpeechAnalyzer> analyzer = makeAnalyzer();
    {
        std::lock_guard lock(mutex_);
        state_.analyzer = analyzer;
        state_.input = analyzer;
    }
    // A failure leaves the analyzer stored; cancel() or the destructor cleans up.
    analyzer->start(stop_.get_token());

    std::lock_guard lock(mutex_);
    // Cancelled while starting: what is stored now is cleaned up by the destructor.
    if (state_.analyzer != analyzer || stop_.stop_requested()) throw CancellationError();
    state_.workerRunning = true;
    worker_ = std::jthread([this, analyzer] { runWorker(analyzer); });
}

std::shared_ptr<SpeechAnalyzer> AppleSpeechTranscriber::makeAnalyzer() {
    std::shared_ptr<SpeechAnalyzer> analyzer = service_->makeAnalyzer(bcp47Identifier_);
    if (!analyzer) throw TranscriberError(Kind::audioFormatUnavailable);
    return analyzer;
}

void AppleSpeechTranscriber::append(std::span<const float> samples) {
    if (samples.empty()) return;
    std::shared_ptr<SpeechAnalyzer> input;
    {
        std::lock_guard lock(mutex_);
        if (state_.input) {
            input = state_.input;
        } else if (state_.restarting) {
            state_.pendingAudio.insert(state_.pendingAudio.end(), samples.begin(), samples.end());
        } else {
            return;
        }
        state_.acceptedSamples += samples.size();
    }
    if (input) input->append(std::vector<float>(samples.begin(), samples.end()));
}

void AppleSpeechTranscriber::runWorker(std::shared_ptr<SpeechAnalyzer> analyzer) {
    const std::stop_token stop = stop_.get_token();
    std::uint64_t baseSamples = 0;
    for (;;) {
        std::exception_ptr failure = readResults(*analyzer, baseSamples, stop);
        if (stop.stop_requested()) break;  // cancelled: end silently

        bool restarting = false;
        bool finishing = false;
        {
            std::lock_guard lock(mutex_);
            finishing = state_.isFinishing;
            if (!finishing && state_.restartCount < kMaxRestarts) {
                ++state_.restartCount;
                restarting = true;
                state_.restarting = true;
                baseSamples = state_.acceptedSamples;
            }
            // The ended analyzer takes no more audio: until the next one runs, audio waits.
            state_.input.reset();
        }
        if (!restarting) {
            if (failure) {
                onError(failure);
            } else if (!finishing) {
                onError(std::make_exception_ptr(TranscriberError(Kind::restartsExhausted, locale_)));
            }
            break;
        }
        std::shared_ptr<SpeechAnalyzer> next = restart(stop);
        if (!next) break;
        analyzer = std::move(next);
    }

    if (stop.stop_requested()) analyzer->cancelAndFinishNow();
    {
        std::lock_guard lock(mutex_);
        state_.workerRunning = false;
    }
    workerEnded_.notify_all();
}

std::shared_ptr<SpeechAnalyzer> AppleSpeechTranscriber::restart(std::stop_token stop) {
    auto abandon = [this] {
        std::lock_guard lock(mutex_);
        state_.restarting = false;
        state_.pendingAudio.clear();
    };

    std::shared_ptr<SpeechAnalyzer> next;
    try {
        next = makeAnalyzer();
        next->start(stop);
    } catch (...) {
        abandon();
        if (next && stop.stop_requested()) next->cancelAndFinishNow();
        if (!stop.stop_requested()) onError(std::current_exception());
        return nullptr;
    }

    // Hand over the audio kept meanwhile, in order, before new audio may go straight in.
    bool finishing = false;
    for (;;) {
        std::vector<float> batch;
        {
            std::lock_guard lock(mutex_);
            if (stop.stop_requested()) break;
            if (state_.pendingAudio.empty()) {
                state_.restarting = false;
                state_.analyzer = next;
                finishing = state_.isFinishing;
                if (!finishing) state_.input = next;
                break;
            }
            batch.swap(state_.pendingAudio);
        }
        next->append(std::move(batch));
    }
    if (stop.stop_requested()) {
        abandon();
        next->cancelAndFinishNow();
        return nullptr;
    }
    if (finishing) {
        // finish() came while the restart was prepared and is waiting for this worker:
        // finalise here so the kept audio is transcribed too.
        next->endInput();
        try {
            next->finalizeThroughEndOfInput();
        } catch (...) {
            std::lock_guard lock(mutex_);
            state_.finishFailure = std::current_exception();
            return nullptr;
        }
    }
    return next;
}

std::exception_ptr AppleSpeechTranscriber::readResults(SpeechAnalyzer& analyzer, std::uint64_t baseSamples,
                                                       std::stop_token stop) {
    try {
        while (std::optional<SpeechRecognitionResult> result = analyzer.nextResult(stop)) {
            if (stop.stop_requested()) return nullptr;
            deliver(*result, baseSamples);
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void AppleSpeechTranscriber::deliver(const SpeechRecognitionResult& result, std::uint64_t baseSamples) {
    if (!result.startSeconds || !result.endSeconds) return;
    // Each analyzer counts from its own first sample; shift onto the session's time line.
    const double base = static_cast<double>(baseSamples) / kSampleRateHz;
    onUpdate(StreamingTranscriptionUpdate{
        result.isFinal ? StreamingTranscriptionUpdate::Phase::final_ : StreamingTranscriptionUpdate::Phase::volatile_,
        result.text, base + *result.startSeconds, base + *result.endSeconds});
}

void AppleSpeechTranscriber::finish() {
    std::shared_ptr<SpeechAnalyzer> analyzer;
    {
        std::lock_guard lock(mutex_);
        analyzer = state_.analyzer;
        state_.input.reset();
        state_.isFinishing = true;
    }
    if (!analyzer) throw TranscriberError(Kind::notStarted);

    analyzer->endInput();
    analyzer->finalizeThroughEndOfInput();

    bool reserved = false;
    {
        std::unique_lock lock(mutex_);
        workerEnded_.wait(lock, [&] { return !state_.workerRunning; });
        if (std::exception_ptr failure = std::exchange(state_.finishFailure, nullptr)) std::rethrow_exception(failure);
        state_.analyzer.reset();
        state_.pendingAudio.clear();
        reserved = std::exchange(state_.didReserveLocale, false);
    }
    if (reserved) reservations_->release(bcp47Identifier_);
}

void AppleSpeechTranscriber::cancel() {
    std::shared_ptr<SpeechAnalyzer> analyzer;
    bool reserved = false;
    bool active = false;
    {
        std::lock_guard lock(mutex_);
        analyzer = std::move(state_.analyzer);
        reserved = std::exchange(state_.didReserveLocale, false);
        active = state_.workerRunning || state_.isStarting || analyzer;
        state_.input.reset();
        state_.restarting = false;
        state_.pendingAudio.clear();
        state_.isFinishing = true;
    }
    // Ends the worker, and a start() that waits for the platform. An engine that never
    // started stays untouched.
    if (active) stop_.request_stop();
    if (!analyzer && !reserved) return;

    // The caller does not wait for the platform: the analyzer is cancelled and the model
    // released on a thread of our own, joined at destruction.
    std::jthread cleanup([analyzer, reserved, reservations = reservations_, id = bcp47Identifier_] {
        if (analyzer) analyzer->cancelAndFinishNow();
        if (reserved) reservations->release(id);
    });
    std::lock_guard lock(cleanupMutex_);
    cleanups_.push_back(std::move(cleanup));
}

}  // namespace velory
