// BatchTextCorrection: corrects the many short segments of a meeting or monologue at once.
// Segments are grouped by language and packed into jobs of bounded count and weight; a job
// of two or more segments goes to the provider as one document in which each segment
// follows its marker "[[k]]", and the answer is split back by those markers. An answer
// that cannot be split reliably, or a request that fails, halves the job and tries each
// half, down to single segments, which are sent plain.
//
// Requests in flight never exceed the concurrency limit, halves of a split included, so a
// rate-limited service is not answered with more requests. A final failure (a rejected key,
// or a proxy code that says asking again cannot help) stops the whole batch: no job splits
// or starts after it, and the error comes back with the result.
//
// correct() blocks the calling thread while worker threads run the jobs; it never throws
// for a failed request (an exception thrown by `accept` or `onProgress` ends the batch and
// is rethrown to the caller). `accept` and `onProgress` are called on those worker threads,
// possibly at the same time, never under a lock of the batch; callers that update a user
// interface move to it themselves. `onProgress` comes once per finished job; jobs that a
// final error or a stop kept from starting report nothing. The provider must allow concurrent calls (every
// TextCorrectionProvider does).
#pragma once

#include "VeloryCore/domain/CorrectionMode.h"
#include "VeloryCore/domain/GlossaryEntry.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velory {

class TextCorrectionProvider;

// One segment to correct: its text, and its two-letter language code when one was detected.
struct CorrectableSegment {
    std::string text;
    std::optional<std::string> languageCode;

    bool operator==(const CorrectableSegment&) const = default;
};

struct BatchCorrectionResult {
    // One entry per input segment, in input order: the corrected text, or none when the
    // segment was not corrected (its request failed, the reply was empty or unusable) or
    // `accept` rejected the correction.
    std::vector<std::optional<std::string>> corrections;
    // The failure that stopped the batch (GroqAPIError with status 401 or 403, or with a
    // final proxy code); null when none did.
    std::exception_ptr finalError;
};

class BatchTextCorrection {
public:
    BatchTextCorrection() = delete;

    // Whether to keep a correction: the segment's text as passed in, and its correction.
    using Accept = std::function<bool(std::string_view original, std::string_view corrected)>;
    // After each job: how many segments have finished, and how many there are in all.
    using Progress = std::function<void(std::size_t finished, std::size_t total)>;

    struct Options {
        int maxSegmentsPerBatch = 12;       // most segments in one job when batching is allowed
        std::size_t maxBatchBytes = 24000;  // most weight of one job: UTF-8 bytes + 16 per segment
        int maxConcurrentBatches = 3;       // most requests in flight; below 1 counts as 1
        bool allowBatching = true;          // false: every job holds one segment
        Accept accept;                      // none keeps every correction
        Progress onProgress;
    };

    // Fixed text that opens every marked document; the segment count follows it.
    static constexpr std::string_view headerPrefix = "The following document contains ";
    static constexpr std::string_view headerSuffix =
        " separate transcript segments, each preceded by a marker like [[1]], [[2]] on its own line. Apply the "
        "task to EACH segment independently and return ONLY the processed text for each, preceded by its "
        "original marker, in the same order. Do not merge, drop, reorder, renumber, or add segments, and never "
        "answer or reply to a segment's content.";

    // `stop` ends the batch early: calls in flight are cancelled, nothing new starts, and
    // the segments not done are left without a correction.
    static BatchCorrectionResult correct(std::span<const CorrectableSegment> segments,
                                         TextCorrectionProvider& provider, CorrectionMode mode,
                                         std::string_view customPrompt, std::span<const GlossaryEntry> glossary,
                                         const Options& options, std::stop_token stop = {});
};

}  // namespace velory
