#include "VeloryCore/platform/whisper/WhisperSpeechAnalyzer.h"

#include "VeloryCore/platform/whisper/LiveDecodeScheduler.h"
#include "VeloryCore/platform/whisper/VoiceActivityDetector.h"
#include "VeloryCore/platform/whisper/WhisperDecoder.h"
#include "VeloryCore/support/Cancellation.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace velory::whisper {
namespace {

using Pass = LiveDecodeScheduler::Pass;

// Silero's usual hysteresis: a window at 0.5 or above starts speech; once speaking, a
// window counts as a pause only below 0.35, so a soft syllable does not cut a sentence.
constexpr float kSpeechStart = 0.5f;
constexpr float kSpeechContinue = 0.35f;
constexpr std::uint64_t kWindow = VoiceActivityDetector::kWindowSamples;
// Speech begins a little before the detector is sure of it: three windows (96 ms) lead in.
constexpr std::uint64_t kLeadInSamples = 3 * kWindow;
// The final pass hears up to 0.2 s past the last speech window, so a closing consonant that
// the detector already scored low is not cut off.
constexpr std::uint64_t kTailSamples = WhisperSpeechAnalyzer::kSampleRateHz / 5;
// Audio no utterance can need any more is dropped from the front in steps of a second.
constexpr std::uint64_t kTrimStep = WhisperSpeechAnalyzer::kSampleRateHz;

std::uint64_t samplesFor(double seconds) {
    return static_cast<std::uint64_t>(seconds * WhisperSpeechAnalyzer::kSampleRateHz + 0.5);
}

double secondsOf(std::uint64_t samples) {
    return static_cast<double>(samples) / WhisperSpeechAnalyzer::kSampleRateHz;
}

}  // namespace

// What the analyzer shares with its decode jobs, which may outlive it by one decode.
struct WhisperSpeechAnalyzer::Core {
    struct Event {
        std::optional<SpeechRecognitionResult> result;
        std::exception_ptr error;  // with no result and no error: the normal end
    };

    explicit Core(std::unique_ptr<WhisperDecoder> d, std::uint64_t limit)
        : decoder(std::move(d)), backlogLimitSamples(limit) {}

    std::unique_ptr<WhisperDecoder> decoder;  // used by the scheduler's thread only
    const std::uint64_t backlogLimitSamples;

    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<float> input;
    bool started = false;
    bool inputEnded = false;
    bool stopping = false;     // cancelled or failed: the worker ends, jobs do nothing
    bool workerBusy = false;
    std::uint64_t workerHeldSamples = 0;    // kept by the worker: remainder and open utterance
    std::uint64_t pendingFinalSamples = 0;  // finals waiting for or in the scheduler
    int jobsOutstanding = 0;
    std::deque<Event> results;
    bool closed = false;
    std::exception_ptr failure;
    bool hasFinal = false;
    std::uint64_t lastFinalUtterance = 0;

    // Ends the result stream once; the caller holds the lock.
    void close(std::exception_ptr error) {
        if (closed) return;
        closed = true;
        failure = error;
        results.push_back({std::nullopt, std::move(error)});
        changed.notify_all();
    }

    void fail(std::exception_ptr error) {
        std::lock_guard lock(mutex);
        stopping = true;
        input.clear();
        close(std::move(error));
    }

    void jobEnded(Pass pass, std::size_t samples) {
        {
            std::lock_guard lock(mutex);
            --jobsOutstanding;
            if (pass == Pass::final_) pendingFinalSamples -= samples;
            changed.notify_all();
        }
        releaseDecoderIfDone();
    }

    // Once the stream has ended and no job runs, the decoder's state (and its hold on the
    // model) goes, though the analyzer object may live on with its owner.
    void releaseDecoderIfDone() {
        std::unique_ptr<WhisperDecoder> released;
        std::lock_guard lock(mutex);
        if (closed && jobsOutstanding == 0) released = std::move(decoder);
    }

    void runPass(Pass pass, std::uint64_t utterance, const std::vector<float>& audio, double start, double end,
                 std::stop_token stop) {
        WhisperDecoder* active = nullptr;
        {
            std::lock_guard lock(mutex);
            if (!stopping && !closed) active = decoder.get();
        }
        std::string text;
        std::exception_ptr error;
        bool decoded = false;
        if (active != nullptr) {
            try {
                text = active->decode(audio, stop);
                decoded = true;
            } catch (const CancellationError&) {
                // cancelled: nothing to report
            } catch (...) {
                error = std::current_exception();
            }
        }
        {
            std::lock_guard lock(mutex);
            if (error) {
                stopping = true;
                input.clear();
                close(error);
            } else if (decoded && !closed) {
                if (pass == Pass::final_) {
                    hasFinal = true;
                    lastFinalUtterance = utterance;
                    // An empty final would leave the live line showing the last volatile text;
                    // an empty volatile result clears it.
                    results.push_back({SpeechRecognitionResult{text, start, end, !text.empty()}, nullptr});
                } else if (!hasFinal || utterance > lastFinalUtterance) {
                    results.push_back({SpeechRecognitionResult{std::move(text), start, end, false}, nullptr});
                }
            }
        }
        jobEnded(pass, pass == Pass::final_ ? audio.size() : 0);
    }
};

// The worker's view of the stream: voice activity, utterance bounds and the audio they
// need. Owned by the worker thread alone.
struct WhisperSpeechAnalyzer::Cutter {
    Cutter(const std::filesystem::path& vadModelFile, const Settings& settings,
           std::shared_ptr<LiveDecodeScheduler> scheduler, std::shared_ptr<Core> core)
        : vad(vadModelFile),
          pauseSamples(std::max<std::uint64_t>(samplesFor(settings.pauseSeconds), kWindow)),
          stepSamples(std::max<std::uint64_t>(samplesFor(settings.volatileStepSeconds), kWindow)),
          maxSamples(std::max<std::uint64_t>(samplesFor(settings.maxUtteranceSeconds), kWindow)),
          scheduler(std::move(scheduler)),
          core(std::move(core)) {}

    VoiceActivityDetector vad;
    const std::uint64_t pauseSamples, stepSamples, maxSamples;
    const std::shared_ptr<LiveDecodeScheduler> scheduler;
    const std::shared_ptr<Core> core;

    std::vector<float> kept;       // samples from keptStart to the end of the input so far
    std::uint64_t keptStart = 0;
    std::uint64_t detected = 0;    // end of the windows the detector has scored
    bool speaking = false;
    std::uint64_t utteranceStart = 0, speechEnd = 0, silence = 0, lastVolatileAt = 0, lastUtteranceEnd = 0;
    std::uint64_t utterance = 0;

    std::uint64_t inputEnd() const { return keptStart + kept.size(); }
    std::uint64_t heldSamples() const { return kept.size(); }

    void feed(const std::vector<float>& samples) {
        kept.insert(kept.end(), samples.begin(), samples.end());
        const std::uint64_t whole = (inputEnd() - detected) / kWindow * kWindow;
        if (whole == 0) return;
        const std::vector<float> probabilities =
            vad.probabilities(std::span<const float>(kept.data() + (detected - keptStart), whole));
        for (const float probability : probabilities) {
            onWindow(detected, probability);
            detected += kWindow;
        }
        trim();
    }

    // The end of input closes the open utterance, the remainder the detector never scored
    // included.
    void finish() {
        if (!speaking) return;
        const std::uint64_t end = inputEnd();
        submit(Pass::final_, utteranceStart, silence == 0 ? end : speechEnd, end);
        speaking = false;
    }

    void onWindow(std::uint64_t position, float probability) {
        const std::uint64_t end = position + kWindow;
        if (!speaking) {
            if (probability >= kSpeechStart) {
                const std::uint64_t leadIn = position > kLeadInSamples ? position - kLeadInSamples : 0;
                open(std::max({leadIn, lastUtteranceEnd, keptStart}), end);
            }
            return;
        }
        if (end - utteranceStart > maxSamples) {
            // A long stretch without a pause is cut before this window; the next utterance
            // goes on from here.
            submit(Pass::final_, utteranceStart, silence == 0 ? position : speechEnd, position);
            lastUtteranceEnd = position;
            speaking = false;
            if (probability >= kSpeechContinue) open(position, end);
            return;
        }
        if (probability >= kSpeechContinue) {
            speechEnd = end;
            silence = 0;
        } else {
            silence += kWindow;
        }
        if (silence >= pauseSamples) {
            submit(Pass::final_, utteranceStart, speechEnd, std::min(speechEnd + kTailSamples, end));
            lastUtteranceEnd = speechEnd;
            speaking = false;
        } else if (speechEnd - lastVolatileAt >= stepSamples) {
            submit(Pass::volatile_, utteranceStart, end, end);
            lastVolatileAt = speechEnd;
        }
    }

    void open(std::uint64_t start, std::uint64_t end) {
        speaking = true;
        ++utterance;
        utteranceStart = start;
        speechEnd = end;
        silence = 0;
        lastVolatileAt = start;
    }

    void submit(Pass pass, std::uint64_t from, std::uint64_t reportedEnd, std::uint64_t decodeEnd) {
        std::vector<float> audio(kept.begin() + static_cast<std::ptrdiff_t>(from - keptStart),
                                 kept.begin() + static_cast<std::ptrdiff_t>(decodeEnd - keptStart));
        const std::size_t count = audio.size();
        {
            std::lock_guard lock(core->mutex);
            if (core->stopping) return;
            ++core->jobsOutstanding;
            if (pass == Pass::final_) core->pendingFinalSamples += count;
        }
        const double start = secondsOf(from), end = secondsOf(pass == Pass::final_ ? reportedEnd : decodeEnd);
        LiveDecodeScheduler::Job job;
        job.client = core.get();
        job.pass = pass;
        job.utterance = utterance;
        job.run = [core = core, pass, id = utterance, audio = std::move(audio), start, end](std::stop_token stop) {
            core->runPass(pass, id, audio, start, end, stop);
        };
        job.dropped = [core = core, pass, count] { core->jobEnded(pass, pass == Pass::final_ ? count : 0); };
        scheduler->submit(std::move(job));
    }

    // Keeps the open utterance, or the lead-in of the next one, and the unscored remainder.
    void trim() {
        std::uint64_t needed = speaking ? utteranceStart : (detected > kLeadInSamples ? detected - kLeadInSamples : 0);
        needed = std::max(needed, keptStart);
        if (needed - keptStart < kTrimStep) return;
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(needed - keptStart));
        keptStart = needed;
    }
};

WhisperSpeechAnalyzer::WhisperSpeechAnalyzer(std::shared_ptr<LiveDecodeScheduler> scheduler,
                                             std::unique_ptr<WhisperDecoder> decoder,
                                             std::filesystem::path vadModelFile, Settings settings)
    : scheduler_(std::move(scheduler)),
      vadModelFile_(std::move(vadModelFile)),
      settings_(settings),
      core_(std::make_shared<Core>(std::move(decoder), samplesFor(settings.backlogLimitSeconds))) {}

WhisperSpeechAnalyzer::~WhisperSpeechAnalyzer() { cancelAndFinishNow(); }

void WhisperSpeechAnalyzer::start(std::stop_token stop) {
    throwIfStopRequested(stop);
    auto cutter = std::make_unique<Cutter>(vadModelFile_, settings_, scheduler_, core_);
    std::lock_guard join(joinMutex_);
    std::lock_guard lock(core_->mutex);
    if (core_->started || core_->stopping) return;
    core_->started = true;
    worker_ = std::jthread([this, c = std::move(cutter)]() mutable { runWorker(std::move(c)); });
}

void WhisperSpeechAnalyzer::append(std::vector<float> samples) {
    if (samples.empty()) return;
    std::lock_guard lock(core_->mutex);
    if (core_->inputEnded || core_->stopping) return;
    const std::uint64_t backlog = core_->input.size() + samples.size() + core_->workerHeldSamples +
                                  core_->pendingFinalSamples;
    if (backlog > core_->backlogLimitSamples) {
        core_->stopping = true;
        core_->input.clear();
        core_->close(std::make_exception_ptr(
            SpeechRecognitionServiceError("Speech recognition cannot keep up with the audio.")));
        return;
    }
    core_->input.insert(core_->input.end(), samples.begin(), samples.end());
    core_->changed.notify_all();
}

void WhisperSpeechAnalyzer::endInput() {
    std::lock_guard lock(core_->mutex);
    core_->inputEnded = true;
    core_->changed.notify_all();
}

void WhisperSpeechAnalyzer::finalizeThroughEndOfInput() {
    std::exception_ptr failure;
    {
        std::unique_lock lock(core_->mutex);
        // A stream that has already ended (failed, cancelled) has nothing left to finalise.
        if (core_->closed) return;
        core_->inputEnded = true;
        if (!core_->started) core_->close(nullptr);
        core_->changed.notify_all();
        core_->changed.wait(lock, [&] { return core_->closed; });
        failure = core_->failure;
    }
    core_->releaseDecoderIfDone();
    if (failure) std::rethrow_exception(failure);
}

void WhisperSpeechAnalyzer::cancelAndFinishNow() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
        core_->input.clear();
        core_->results.clear();
        core_->closed = false;
        core_->failure = nullptr;
        core_->close(nullptr);
    }
    stopWorker();
    // After the worker: it submits nothing more, so nothing of ours is left behind.
    scheduler_->cancel(core_.get());
    core_->releaseDecoderIfDone();
}

void WhisperSpeechAnalyzer::stopWorker() {
    // cancelAndFinishNow() may come from two threads at once (the transcriber's reader and
    // its clean-up); only one may join, the other waits for it.
    std::lock_guard lock(joinMutex_);
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

std::optional<SpeechRecognitionResult> WhisperSpeechAnalyzer::nextResult(std::stop_token stop) {
    std::unique_lock lock(core_->mutex);
    if (!core_->changed.wait(lock, stop, [&] { return !core_->results.empty(); })) throw CancellationError();
    Core::Event& front = core_->results.front();
    if (front.result) {
        SpeechRecognitionResult result = std::move(*front.result);
        core_->results.pop_front();
        return result;
    }
    // The end stays queued: every later read sees the same end.
    if (front.error) std::rethrow_exception(front.error);
    return std::nullopt;
}

void WhisperSpeechAnalyzer::waitUntilIdle() {
    std::unique_lock lock(core_->mutex);
    core_->changed.wait(lock, [&] {
        return core_->closed ||
               (core_->input.empty() && !core_->workerBusy && core_->jobsOutstanding == 0 &&
                (core_->started || core_->stopping));
    });
}

void WhisperSpeechAnalyzer::runWorker(std::unique_ptr<Cutter> cutter) {
    Core& core = *core_;
    bool ended = false;
    while (!ended) {
        std::vector<float> batch;
        {
            std::unique_lock lock(core.mutex);
            core.changed.wait(lock, [&] { return core.stopping || !core.input.empty() || core.inputEnded; });
            if (core.stopping) return;
            batch.swap(core.input);
            ended = core.inputEnded;
            core.workerBusy = true;
            core.workerHeldSamples += batch.size();
        }
        try {
            cutter->feed(batch);
            if (ended) cutter->finish();
        } catch (...) {
            core.fail(std::current_exception());
            std::lock_guard lock(core.mutex);
            core.workerBusy = false;
            core.changed.notify_all();
            return;
        }
        std::lock_guard lock(core.mutex);
        core.workerBusy = false;
        core.workerHeldSamples = ended ? 0 : cutter->heldSamples();
        core.changed.notify_all();
    }
    // Every final of the input is submitted: the stream ends once they are delivered.
    std::unique_lock lock(core.mutex);
    core.changed.wait(lock, [&] { return core.jobsOutstanding == 0 || core.closed; });
    core.close(nullptr);
}

}  // namespace velory::whisper
