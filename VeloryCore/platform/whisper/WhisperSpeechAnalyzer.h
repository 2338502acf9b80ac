// WhisperSpeechAnalyzer: one run of the live recogniser for one transcriber, on whisper.cpp.
//
// append() copies the samples into a queue and returns: no whisper.cpp call, no wait. The
// analyzer's worker thread feeds the queue through its own Silero voice activity detector
// in whole 512-sample windows and cuts the stream into utterances: one ends after a pause
// (Settings::pauseSeconds of windows below the speech threshold) or when it reaches
// Settings::maxUtteranceSeconds, in which case the next one starts where it ended.
// While an utterance grows, each Settings::volatileStepSeconds of new speech submits a
// volatile pass over the utterance so far; its end submits the final pass. Both run on the
// service's LiveDecodeScheduler with this analyzer's own WhisperDecoder. Times on results
// count samples from the analyzer's first sample.
//
// Audio not yet decoded as final (the queue, the open utterance and the finals waiting for
// the scheduler) is capped at Settings::backlogLimitSeconds; past it the result stream
// fails with SpeechRecognitionServiceError. A failing decode fails the stream too.
//
// Every member may be called from any thread. Held by shared_ptr; the destructor cancels.
#pragma once

#include "VeloryCore/platform/SpeechRecognitionService.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace velory::whisper {

class LiveDecodeScheduler;
class WhisperDecoder;

class WhisperSpeechAnalyzer final : public SpeechAnalyzer {
public:
    struct Settings {
        double pauseSeconds = 0.4;
        double volatileStepSeconds = 1.0;
        double maxUtteranceSeconds = 25.0;
        double backlogLimitSeconds = 120.0;
        bool operator==(const Settings&) const = default;
    };

    static constexpr int kSampleRateHz = 16000;

    WhisperSpeechAnalyzer(std::shared_ptr<LiveDecodeScheduler> scheduler, std::unique_ptr<WhisperDecoder> decoder,
                          std::filesystem::path vadModelFile, Settings settings);
    ~WhisperSpeechAnalyzer() override;

    // Loads the voice activity model (throws SpeechRecognitionServiceError when it cannot)
    // and starts the worker.
    void start(std::stop_token stop) override;
    void append(std::vector<float> samples) override;
    void endInput() override;
    void finalizeThroughEndOfInput() override;
    void cancelAndFinishNow() override;
    std::optional<SpeechRecognitionResult> nextResult(std::stop_token stop) override;

    // Returns once nothing is queued, detected or decoding for this analyzer (or its
    // stream has ended). For tests and benchmarks that feed audio faster than real time.
    void waitUntilIdle();

private:
    struct Core;
    struct Cutter;

    void runWorker(std::unique_ptr<Cutter> cutter);
    void stopWorker();

    const std::shared_ptr<LiveDecodeScheduler> scheduler_;
    const std::filesystem::path vadModelFile_;
    const Settings settings_;
    const std::shared_ptr<Core> core_;
    std::mutex joinMutex_;  // guards worker_
    std::jthread worker_;
};

}  // namespace velory::whisper
