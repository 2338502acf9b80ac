#include "VeloryCore/correction/BatchTextCorrection.h"

#include "VeloryCore/domain/DictationLanguage.h"
#include "VeloryCore/domain/SecretRedactor.h"
#include "VeloryCore/correction/TextCorrectionProvider.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/IcuText.h"
#include "VeloryCore/support/Log.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/net/RetryAndDeadline.h"

#include <unicode/regex.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace velory {
namespace {

using Slice = std::vector<std::optional<std::string>>;

struct Job {
    std::string lang;                  // "" for segments without a language
    std::vector<std::size_t> indices;  // ascending positions in the input
};

// A rejected key or a proxy code that says asking again cannot help: every further request
// of the batch would fail the same way.
bool isFinalFailure(const std::exception& error) {
    if (isCredentialError(error)) return true;
    const auto* http = dynamic_cast<const GroqAPIError*>(&error);
    if (!http) return false;
    const auto code = http->proxyErrorCode();
    return code && code->isFinal();
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return SecretRedactor::redact(e.what());
    } catch (...) {
        return "an unknown error";
    }
}

std::vector<Job> packJobs(std::span<const CorrectableSegment> segments, const BatchTextCorrection::Options& options) {
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < segments.size(); ++i) groups[segments[i].languageCode.value_or("")].push_back(i);

    const std::size_t limit =
        options.allowBatching ? static_cast<std::size_t>(std::max(1, options.maxSegmentsPerBatch)) : 1;
    std::vector<Job> jobs;
    for (auto& [lang, positions] : groups) {
        Job job{lang, {}};
        std::size_t weight = 0;
        for (const std::size_t position : positions) {
            const std::size_t segmentWeight = segments[position].text.size() + 16;
            if (job.indices.size() >= limit || (!job.indices.empty() && weight + segmentWeight > options.maxBatchBytes)) {
                jobs.push_back(std::move(job));
                job = Job{lang, {}};
                weight = 0;
            }
            job.indices.push_back(position);
            weight += segmentWeight;
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::string markedDocument(std::span<const std::string* const> texts) {
    std::string document(BatchTextCorrection::headerPrefix);
    document += std::to_string(texts.size());
    document += BatchTextCorrection::headerSuffix;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        document += "\n\n[[";
        document += std::to_string(k + 1);
        document += "]]\n";
        document += *texts[k];
    }
    return document;
}

// The marker's number when it is plain ASCII digits that fit in 64 bits.
std::optional<std::int64_t> markerNumber(const icu::UnicodeString& digits) {
    std::int64_t value = 0;
    for (int32_t i = 0; i < digits.length(); ++i) {
        const char16_t c = digits.charAt(i);
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The segments of a reply, by marker, or none when the markers are not exactly 1 to
// `expectedCount` in order. Text before the first marker is ignored.
std::optional<Slice> parseMarkedSegments(std::string_view reply, std::size_t expectedCount) {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(u"\\[\\[(\\d+)\\]\\]"), 0, parseError, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    if (!pattern) return std::nullopt;

    const icu::UnicodeString text = icutext::fromUtf8(reply);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status)) return std::nullopt;

    struct Marker {
        int32_t start;
        int32_t end;
    };
    std::vector<Marker> markers;
    while (matcher->find(status) && U_SUCCESS(status)) {
        if (markers.size() == expectedCount) return std::nullopt;  // one too many already
        const auto number = markerNumber(matcher->group(1, status));
        if (!number || *number != static_cast<std::int64_t>(markers.size()) + 1) return std::nullopt;
        markers.push_back({matcher->start(status), matcher->end(status)});
    }
    if (U_FAILURE(status) || markers.size() != expectedCount) return std::nullopt;

    Slice segments;
    segments.reserve(expectedCount);
    for (std::size_t k = 0; k < markers.size(); ++k) {
        const int32_t from = markers[k].end;
        const int32_t to = k + 1 < markers.size() ? markers[k + 1].start : text.length();
        const icu::UnicodeString segment = icutext::trimmed(icu::UnicodeString(text, from, to - from));
        if (segment.isEmpty())
            segments.emplace_back(std::nullopt);
        else
            segments.emplace_back(icutext::toUtf8(segment));
    }
    return segments;
}

// The state of one correct() call, shared by its worker threads.
class BatchRun {
public:
    BatchRun(std::span<const CorrectableSegment> segments, TextCorrectionProvider& provider, CorrectionMode mode,
             std::string_view customPrompt, std::span<const GlossaryEntry> glossary,
             const BatchTextCorrection::Options& options, std::stop_token stop)
        : segments_(segments),
          provider_(provider),
          mode_(mode),
          customPrompt_(customPrompt),
          glossary_(glossary),
          options_(options),
          stop_(std::move(stop)),
          permits_(std::max(1, options.maxConcurrentBatches)),
          forwardStop_(stop_, [this] { halt(); }) {}

    BatchCorrectionResult run() {
        const std::vector<Job> jobs = packJobs(segments_, options_);
        std::vector<std::vector<std::pair<std::size_t, std::optional<std::string>>>> results(jobs.size());
        std::atomic<std::size_t> nextJob{0};
        {
            std::vector<std::jthread> workers;
            const std::size_t workerCount = std::min<std::size_t>(jobs.size(), std::max(1, options_.maxConcurrentBatches));
            for (std::size_t w = 0; w < workerCount; ++w) {
                workers.emplace_back([&] {
                    for (std::size_t j = nextJob++; j < jobs.size() && !halted(); j = nextJob++) {
                        try {
                            results[j] = runJob(jobs[j]);
                        } catch (...) {
                            // Only the caller's callbacks throw here; the batch ends and the
                            // caller gets its own exception back.
                            keepCallbackError(std::current_exception());
                            halt();
                        }
                    }
                });
            }
        }
        if (callbackError_) std::rethrow_exception(callbackError_);

        BatchCorrectionResult result;
        result.corrections.resize(segments_.size());
        for (auto& jobResult : results)
            for (auto& [position, text] : jobResult) result.corrections[position] = std::move(text);
        result.finalError = finalError_;
        return result;
    }

private:
    std::vector<std::pair<std::size_t, std::optional<std::string>>> runJob(const Job& job) {
        const std::optional<std::string> detected = job.lang.empty() ? std::nullopt : std::optional(job.lang);
        const std::optional<std::string> outputLanguage = DictationLanguage::outputLanguage(mode_, detected, "");
        std::vector<const std::string*> texts;
        texts.reserve(job.indices.size());
        for (const std::size_t position : job.indices) texts.push_back(&segments_[position].text);

        Slice corrected = slice(texts, outputLanguage);

        std::size_t finished = 0;
        {
            std::lock_guard lock(mutex_);
            finished = (finishedSegments_ += job.indices.size());
        }
        if (options_.onProgress) options_.onProgress(finished, segments_.size());

        std::vector<std::pair<std::size_t, std::optional<std::string>>> pairs;
        pairs.reserve(job.indices.size());
        for (std::size_t k = 0; k < job.indices.size(); ++k) {
            std::optional<std::string>& text = corrected[k];
            if (text && options_.accept && !options_.accept(*texts[k], *text)) text.reset();
            pairs.emplace_back(job.indices[k], std::move(text));
        }
        return pairs;
    }

    Slice slice(std::span<const std::string* const> texts, const std::optional<std::string>& outputLanguage) {
        const std::size_t n = texts.size();
        if (n == 0) return {};
        if (n == 1) {
            const auto reply = request(*texts[0], outputLanguage);
            if (reply && reply->isCorrected()) return Slice{reply->text};
            return Slice(1);
        }
        const auto reply = request(markedDocument(texts), outputLanguage);
        // An empty or over-long reply to a document gives the document back: not a result.
        if (reply && reply->isCorrected())
            if (auto parsed = parseMarkedSegments(reply->text, n)) return std::move(*parsed);
        if (halted()) return Slice(n);

        log::logger("Correction")->info("Splitting a batch of {} segments", n);
        const std::span<const std::string* const> first = texts.first(n / 2);
        const std::span<const std::string* const> second = texts.subspan(n / 2);
        Slice secondResult;
        std::exception_ptr secondError;
        {
            std::jthread other([&] {
                try {
                    secondResult = slice(second, outputLanguage);
                } catch (...) {
                    secondError = std::current_exception();
                }
            });
            Slice result = slice(first, outputLanguage);
            other.join();
            if (secondError) std::rethrow_exception(secondError);
            result.insert(result.end(), std::make_move_iterator(secondResult.begin()),
                          std::make_move_iterator(secondResult.end()));
            return result;
        }
    }

    // One provider call under a permit; none when it failed or the batch is halted.
    std::optional<TextCorrection> request(const std::string& text, const std::optional<std::string>& outputLanguage) {
        if (!acquirePermit()) return std::nullopt;
        struct Release {
            BatchRun& run;
            ~Release() { run.releasePermit(); }
        } release{*this};
        try {
            return provider_.correct(text, mode_, customPrompt_, outputLanguage, glossary_, stop_);
        } catch (const CancellationError&) {
            halt();
        } catch (const std::exception& error) {
            if (isFinalFailure(error)) stopOnFinalError(std::current_exception());
        } catch (...) {
        }
        return std::nullopt;
    }

    bool acquirePermit() {
        std::unique_lock lock(mutex_);
        permitFreed_.wait(lock, [this] { return permits_ > 0 || halted_; });
        if (halted_) return false;
        --permits_;
        return true;
    }

    void releasePermit() {
        {
            std::lock_guard lock(mutex_);
            ++permits_;
        }
        permitFreed_.notify_one();
    }

    void stopOnFinalError(std::exception_ptr error) {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            if (!finalError_) {
                finalError_ = error;
                first = true;
            }
        }
        if (first) log::logger("Correction")->error("Batch correction stopped: {}", describe(error));
        halt();
    }

    void keepCallbackError(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (!callbackError_) callbackError_ = std::move(error);
    }

    void halt() {
        {
            std::lock_guard lock(mutex_);
            halted_ = true;
        }
        permitFreed_.notify_all();
    }

    bool halted() {
        std::lock_guard lock(mutex_);
        return halted_;
    }

    const std::span<const CorrectableSegment> segments_;
    TextCorrectionProvider& provider_;
    const CorrectionMode mode_;
    const std::string_view customPrompt_;
    const std::span<const GlossaryEntry> glossary_;
    const BatchTextCorrection::Options& options_;
    const std::stop_token stop_;

    std::mutex mutex_;
    std::condition_variable permitFreed_;
    int permits_;
    bool halted_ = false;
    std::size_t finishedSegments_ = 0;
    std::exception_ptr finalError_;
    std::exception_ptr callbackError_;
    // Last: it may call halt() as soon as it exists, so everything it touches comes first.
    std::stop_callback<std::function<void()>> forwardStop_;
};

}  // namespace

BatchCorrectionResult BatchTextCorrection::correct(std::span<const CorrectableSegment> segments,
                                                   TextCorrectionProvider& provider, CorrectionMode mode,
                                                   std::string_view customPrompt,
                                                   std::span<const GlossaryEntry> glossary, const Options& options,
                                                   std::stop_token stop) {
    if (segments.empty()) return {};
    return BatchRun(segments, provider, mode, customPrompt, glossary, options, std::move(stop)).run();
}

}  // namespace velory
