// ctest-labels: concurrency
// Batch correction over a scripted provider: how segments are packed into jobs, how
// replies are split back, when a job is halved, and what stops a batch.
#include "VeloryCore/correction/BatchTextCorrection.h"
#include "VeloryCore/correction/TextCorrectionProvider.h"
#include "VeloryCore/correction/TruncatedCompletionError.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "tests/fixtures/MarkedDocuments.h"
#include "tests/fixtures/TextRulesWarmUp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace velory {
namespace {

using test::markedReply;
using test::segmentsOf;
using test::upper;
using test::upperCorrections;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;
using Corrections = std::vector<std::optional<std::string>>;

// A provider whose answers the test scripts. By default it "corrects" by writing capitals,
// answering a marked document with every marker in order.
class ScriptedProvider final : public TextCorrectionProvider {
public:
    // What one request carried. The text is an owned copy because correct() receives only a view,
    // which need not outlive the call.
    struct Call {
        std::string text;
        std::optional<std::string> outputLanguage;
    };
    // The call's number (from 0) and its text.
    using Script = std::function<TextCorrection(int call, const std::string& text)>;

    // The reply takes the form of the request: a bare text comes back bare, a marked document is
    // split, capitalised and put together again with its markers so that it can be split back. It
    // is static so that scripts can fall back on it after their own first answer.
    static TextCorrection capitals(const std::string& text) {
        if (!test::isMarkedDocument(text)) return {upper(text), CorrectionOutcome::corrected};
        std::vector<std::string> segments = segmentsOf(text);
        for (std::string& segment : segments) segment = upper(segment);
        return {markedReply(segments), CorrectionOutcome::corrected};
    }

    // Set the script before a batch starts: correct() reads script_ without the lock.
    void setScript(Script script) { script_ = std::move(script); }

    TextCorrection correct(std::string_view text, CorrectionMode, std::string_view,
                           const std::optional<std::string>& outputLanguage, std::span<const GlossaryEntry>,
                           std::stop_token) override {
        int number = 0;
        {
            // One lock covers the number, the record and the in-flight count, so number is also
            // the call's index in calls_, even when several jobs arrive at once.
            std::lock_guard lock(mutex_);
            number = static_cast<int>(calls_.size());
            calls_.push_back({std::string(text), outputLanguage});
            maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        }
        // Counts the call out on every way out of correct(). Many scripts throw, and a plain
        // decrement after the script would be skipped then, leaving inFlight_ too high for the
        // calls that follow.
        struct Leave {
            ScriptedProvider& self;
            ~Leave() {
                std::lock_guard lock(self.mutex_);
                --self.inFlight_;
            }
        } leave{*this};
        // The script runs outside the lock. If mutex_ were held here, calls could never overlap,
        // maxInFlight() could not rise above 1, and a script that waits for another call would
        // wait forever.
        return script_ ? script_(number, std::string(text)) : capitals(std::string(text));
    }

    // Returns a copy made under the lock, so a caller can loop over it without holding the mutex.
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // How many segments each call carried, in call order.
    std::vector<std::size_t> callSizes() const {
        std::vector<std::size_t> sizes;
        for (const Call& call : calls()) sizes.push_back(segmentsOf(call.text).size());
        return sizes;
    }
    int maxInFlight() const {
        std::lock_guard lock(mutex_);
        return maxInFlight_;
    }

private:
    mutable std::mutex mutex_;
    Script script_;
    std::vector<Call> calls_;
    // Calls now inside correct(), and the highest value that count has reached. The second never
    // falls, so a test can read it after the batch is over.
    int inFlight_ = 0;
    int maxInFlight_ = 0;
};

std::vector<CorrectableSegment> english(std::vector<std::string> texts) {
    std::vector<CorrectableSegment> segments;
    for (std::string& text : texts) segments.push_back({std::move(text), "en"});
    return segments;
}

// Builds texts of exactly the given byte length. The resize pads with 'x' but also cuts: 10 bytes
// still leave the numbers readable (\"segment 10\"), while 5 bytes make every text \"segme\", so
// such short texts cannot show a mix-up in order.
std::vector<CorrectableSegment> sized(int count, std::size_t bytes) {
    std::vector<CorrectableSegment> segments;
    for (int i = 0; i < count; ++i) {
        std::string text = "segment " + std::to_string(i) + " ";
        text.resize(bytes, 'x');
        segments.push_back({std::move(text), "en"});
    }
    return segments;
}

class BatchTextCorrectionTest : public ::testing::Test {
protected:
    BatchTextCorrectionTest() { test::warmUpTextRules(); }

    BatchCorrectionResult run(const std::vector<CorrectableSegment>& segments) {
        return BatchTextCorrection::correct(segments, provider, CorrectionMode::cleanup, "", {}, options);
    }

    // GoogleTest builds a new fixture for each test, so recorded calls and changed options do not
    // carry over. Tests that loop over cases use a fresh provider per case instead, because call
    // numbers and recorded calls would otherwise run on from the case before.
    ScriptedProvider provider;
    BatchTextCorrection::Options options;
};

TEST_F(BatchTextCorrectionTest, AnEmptyListMakesNoCallAndNoProgress) {
    int progressCalls = 0;
    options.onProgress = [&](std::size_t, std::size_t) { ++progressCalls; };
    const BatchCorrectionResult result = run({});
    EXPECT_TRUE(result.corrections.empty());
    EXPECT_TRUE(provider.calls().empty());
    EXPECT_EQ(progressCalls, 0);
}

TEST_F(BatchTextCorrectionTest, WithoutBatchingEverySegmentIsAPlainRequestAndReportsProgress) {
    const auto segments = english({"one", "two", "three", "four", "five"});
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    options.allowBatching = false;
    // Jobs may finish on different threads, so the callback locks its list. The test asks only
    // that each count from 1 to 5 is reported once with the total 5, not that the reports arrive
    // in that order.
    options.onProgress = [&](std::size_t finished, std::size_t total) {
        std::lock_guard lock(mutex);
        progress.emplace_back(finished, total);
    };

    EXPECT_EQ(run(segments).corrections, upperCorrections(segments));
    std::vector<std::string> sent;
    for (const auto& call : provider.calls()) sent.push_back(call.text);
    EXPECT_THAT(sent, UnorderedElementsAre("one", "two", "three", "four", "five"));
    EXPECT_THAT(progress, UnorderedElementsAre(std::pair{1u, 5u}, std::pair{2u, 5u}, std::pair{3u, 5u},
                                               std::pair{4u, 5u}, std::pair{5u, 5u}));
}

TEST_F(BatchTextCorrectionTest, PacksJobsByCountAndWeight) {
    struct Case {
        int count;
        std::size_t bytes;
        std::vector<std::size_t> jobSizes;
    };
    // A job closes at whichever limit it meets first. Thirty texts of 100 bytes are far below the
    // weight limit, so the count of 12 cuts them into 12, 12 and 6. The 10000-byte texts meet the
    // weight limit first; each weighs its bytes plus 16.
    const std::vector<Case> cases{
        {30, 100, {12, 12, 6}},
        {3, 10000, {2, 1}},  // 2 * 10016 = 20032 fits in 24000; 30048 does not
        {1, 30000, {1}},     // heavier than a job may be, but it still goes
        {13, 1, {12, 1}},
    };
    for (const Case& c : cases) {
        ScriptedProvider fresh;
        const auto segments = sized(c.count, c.bytes);
        const auto result = BatchTextCorrection::correct(segments, fresh, CorrectionMode::cleanup, "", {}, options);
        EXPECT_EQ(result.corrections, upperCorrections(segments));
        EXPECT_THAT(fresh.callSizes(), UnorderedElementsAreArray(c.jobSizes)) << c.count << " x " << c.bytes;
    }
}

TEST_F(BatchTextCorrectionTest, LanguagesNeverShareAJobButAbsentAndEmptyCodesDo) {
    // The two \"ja\" texts are apart in the input yet must share a job, so grouping goes by
    // language and not by neighbours. An empty code counts as no language, and the provider then
    // gets nullopt rather than an empty string.
    const std::vector<CorrectableSegment> segments{
        {"kyou wa", "ja"}, {"hello", "en"}, {"no language", std::nullopt}, {"ashita", "ja"}, {"empty code", ""}};
    EXPECT_EQ(run(segments).corrections, upperCorrections(segments));

    std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> jobs;
    for (const auto& call : provider.calls()) jobs.emplace_back(segmentsOf(call.text), call.outputLanguage);
    using Job = std::pair<std::vector<std::string>, std::optional<std::string>>;
    EXPECT_THAT(jobs, UnorderedElementsAre(Job{{"kyou wa", "ashita"}, "ja"}, Job{{"hello"}, "en"},
                                           Job{{"no language", "empty code"}, std::nullopt}));
}

TEST_F(BatchTextCorrectionTest, SplitsARepliedDocumentByItsMarkers) {
    struct Case {
        std::string name;
        std::string reply;  // to the first document; later calls are answered in capitals
        Corrections expected;
        std::vector<std::size_t> callSizes;
    };
    // This sentence itself contains [[1]] and [[2]]. A reply that repeats it therefore carries the
    // markers 1, 2, 1, 2, 3, which is not the expected run of 1, 2, 3.
    const std::string header =
        "The following document contains 3 separate transcript segments, each preceded by a marker like [[1]], "
        "[[2]] on its own line.";
    // A reply counts only if its markers are exactly 1, 2, 3 in order. Otherwise the whole reply
    // is thrown away, including segments that looked fine, which is why \"First.\" becomes \"ONE\"
    // from the retry. A job of three is halved into 1 and 2, giving the sizes 3, 1, 2. An empty
    // segment under a correct marker is no such fault: it is merely absent, and nothing is sent
    // again.
    const std::vector<Case> cases{
        {"all markers, texts trimmed", "[[1]]\n  First. \n\n[[2]]\nSecond.\n[[3]]   Third.  \n", {"First.", "Second.", "Third."}, {3}},
        {"a sentence before the first marker", "Here you go:\n[[1]]\nFirst.\n[[2]]\nSecond.\n[[3]]\nThird.",
         {"First.", "Second.", "Third."}, {3}},
        {"an empty segment", "[[1]]\nFirst.\n[[2]]\n \n[[3]]\nThird.", {"First.", std::nullopt, "Third."}, {3}},
        {"marker 2 dropped", "[[1]]\nFirst.\n[[3]]\nThird.", {"ONE", "TWO", "THREE"}, {3, 1, 2}},
        {"markers out of order", "[[1]]\nFirst.\n[[3]]\nThird.\n[[2]]\nSecond.", {"ONE", "TWO", "THREE"}, {3, 1, 2}},
        {"the header repeated", header + "\n[[1]]\nFirst.\n[[2]]\nSecond.\n[[3]]\nThird.", {"ONE", "TWO", "THREE"}, {3, 1, 2}},
        {"a marker added", "[[1]]\nA\n[[2]]\nB\n[[3]]\nC\n[[4]]\nD", {"ONE", "TWO", "THREE"}, {3, 1, 2}},
        {"a marker in other digits", "[[1]]\nA\n[[\u0662]]\nB\n[[3]]\nC", {"ONE", "TWO", "THREE"}, {3, 1, 2}},
        {"a marker too large to read", "[[1]]\nA\n[[2]]\nB\n[[300000000000000000000000]]\nC", {"ONE", "TWO", "THREE"}, {3, 1, 2}},
    };
    options.maxConcurrentBatches = 1;
    for (const Case& c : cases) {
        ScriptedProvider fresh;
        // Three short texts make a single job, so call 0 is always the full document and later
        // calls can only be its halves.
        fresh.setScript([&c](int call, const std::string& text) {
            return call == 0 ? TextCorrection{c.reply, CorrectionOutcome::corrected} : ScriptedProvider::capitals(text);
        });
        const auto result =
            BatchTextCorrection::correct(english({"one", "two", "three"}), fresh, CorrectionMode::cleanup, "", {}, options);
        EXPECT_EQ(result.corrections, c.expected) << c.name;
        // The halves of a split go out together, in either order.
        EXPECT_THAT(fresh.callSizes(), UnorderedElementsAreArray(c.callSizes)) << c.name;
        // The check above ignores order, so this one pins down that the full document went out
        // before its halves.
        EXPECT_EQ(fresh.callSizes().front(), 3u) << c.name;
    }
}

TEST_F(BatchTextCorrectionTest, AFailedOrUnusableDocumentIsHalved) {
    struct Case {
        std::string name;
        std::function<TextCorrection(const std::string&)> firstAnswer;
    };
    // The lambdas that only throw need their written return type: without it they would return
    // void and would not fit the std::function.
    const std::vector<Case> cases{
        {"cut off at the token limit", [](const std::string&) -> TextCorrection { throw TruncatedCompletionError(); }},
        {"a server error", [](const std::string&) -> TextCorrection { throw GroqAPIError::httpError(502, "bad gateway"); }},
        {"rate limited", [](const std::string&) -> TextCorrection {
             throw GroqAPIError::httpError(429, R"({"code": "rate_limited"})");
         }},
        // The provider gives the document itself back for an empty or over-long reply;
        // its markers would parse, but those are not corrections.
        {"an empty reply", [](const std::string& text) { return TextCorrection{text, CorrectionOutcome::emptyReply}; }},
        {"an over-long reply",
         [](const std::string& text) { return TextCorrection{text, CorrectionOutcome::overlongReply}; }},
    };
    options.maxConcurrentBatches = 1;
    const auto segments = english({"one", "two", "three", "four"});
    for (const Case& c : cases) {
        ScriptedProvider fresh;
        fresh.setScript([&c](int call, const std::string& text) {
            return call == 0 ? c.firstAnswer(text) : ScriptedProvider::capitals(text);
        });
        const auto result = BatchTextCorrection::correct(segments, fresh, CorrectionMode::cleanup, "", {}, options);
        EXPECT_EQ(result.corrections, upperCorrections(segments)) << c.name;
        EXPECT_EQ(fresh.callSizes(), (std::vector<std::size_t>{4, 2, 2})) << c.name;
        // An error that halving got past must not be left behind as the batch's final error.
        EXPECT_FALSE(result.finalError) << c.name;
    }
}

TEST_F(BatchTextCorrectionTest, AJobThatAlwaysFailsEndsInSingleRequests) {
    // Halving five segments down to singles makes a binary tree with 5 leaves and 4 inner nodes,
    // so 9 calls wherever the cuts fall. A higher count would mean that a failed single request
    // was tried again. Status 500 is not final, so each branch is followed to its end.
    provider.setScript([](int, const std::string&) -> TextCorrection { throw GroqAPIError::httpError(500, "down"); });
    const BatchCorrectionResult result = run(english({"a", "b", "c", "d", "e"}));
    EXPECT_EQ(result.corrections, Corrections(5));
    EXPECT_EQ(provider.calls().size(), 2u * 5 - 1);
    EXPECT_FALSE(result.finalError);
}

TEST_F(BatchTextCorrectionTest, ASingleSegmentWithoutACorrectionIsAbsent) {
    options.allowBatching = false;
    // The script chooses by text and not by call number, since the requests may arrive in any
    // order. The provider hands back the input for empty, over-long and blank cases; that text
    // must not pass for a correction. The thrown error costs only its own segment.
    provider.setScript([](int, const std::string& text) {
        if (text == "empty") return TextCorrection{text, CorrectionOutcome::emptyReply};
        if (text == "long") return TextCorrection{text, CorrectionOutcome::overlongReply};
        if (text == "  ") return TextCorrection{text, CorrectionOutcome::blankInput};
        if (text == "fails") throw GroqAPIError::invalidResponse();
        return ScriptedProvider::capitals(text);
    });
    EXPECT_EQ(run(english({"empty", "good", "long", "  ", "fails"})).corrections,
              (Corrections{std::nullopt, "GOOD", std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(BatchTextCorrectionTest, AFinalErrorStopsTheBatchAfterOneCall) {
    // Errors that no smaller request could cure: a refused key, a forbidden request or a used-up
    // quota. They contrast with the 429, 500 and 502 of the tests above, which lead to halving.
    const std::vector<GroqAPIError> finalErrors{
        GroqAPIError::httpError(401, R"({"error": {"message": "Invalid API Key"}})"),
        GroqAPIError::httpError(403, "forbidden"),
        GroqAPIError::httpError(402, R"({"code": "quota_exceeded"})"),
        GroqAPIError::httpError(403, R"({"code": "correction_quota_exceeded"})"),
    };
    // With one job at a time, the second job cannot already be under way when the first one fails.
    // That makes the count of exactly one call below dependable: no halves, and no second or third
    // job.
    options.maxConcurrentBatches = 1;
    const auto segments = sized(30, 10);  // three jobs
    for (const GroqAPIError& error : finalErrors) {
        ScriptedProvider fresh;
        fresh.setScript([&error](int, const std::string&) -> TextCorrection { throw error; });
        const auto result = BatchTextCorrection::correct(segments, fresh, CorrectionMode::cleanup, "", {}, options);
        EXPECT_EQ(result.corrections, Corrections(30)) << error.what();
        EXPECT_EQ(fresh.calls().size(), 1u) << error.what();
        ASSERT_TRUE(result.finalError);
        // The error arrives as an exception_ptr, so it has to be rethrown to be read. Status and
        // body must match what the provider threw; any other exception type would escape the catch
        // and fail the test.
        try {
            std::rethrow_exception(result.finalError);
        } catch (const GroqAPIError& thrown) {
            EXPECT_EQ(thrown.statusCode(), error.statusCode());
            EXPECT_EQ(thrown.body(), error.body());
        }
    }
}

TEST_F(BatchTextCorrectionTest, AcceptSeesEachOriginalAndItsCorrection) {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> asked;
    // The callback has the last word on each segment. Refusing \"two\" leaves that slot absent
    // while its neighbours from the same document keep their corrections.
    options.accept = [&](std::string_view original, std::string_view corrected) {
        std::lock_guard lock(mutex);
        asked.emplace_back(original, corrected);
        return original != "two";
    };
    EXPECT_EQ(run(english({"one", "two", "three"})).corrections, (Corrections{"ONE", std::nullopt, "THREE"}));
    EXPECT_THAT(asked, UnorderedElementsAre(std::pair<std::string, std::string>{"one", "ONE"},
                                            std::pair<std::string, std::string>{"two", "TWO"},
                                            std::pair<std::string, std::string>{"three", "THREE"}));

    options.accept = [](std::string_view, std::string_view) { return false; };
    EXPECT_EQ(run(english({"one", "two", "three"})).corrections, Corrections(3));
}

TEST_F(BatchTextCorrectionTest, ResultsFollowInputOrderWhateverOrderJobsFinishIn) {
    // Three single-segment jobs; the first one answers only after the other two have.
    std::mutex mutex;
    std::condition_variable changed;
    int answered = 0;
    provider.setScript([&](int, const std::string& text) {
        std::unique_lock lock(mutex);
        // Waiting releases the mutex, so the other two can answer and wake this one. It needs a
        // limit of at least two jobs at once: with one, \"first\" would hold the only place and
        // the test would hang.
        if (text == "first") changed.wait(lock, [&] { return answered == 2; });
        ++answered;
        changed.notify_all();
        return ScriptedProvider::capitals(text);
    });
    options.allowBatching = false;
    const auto segments = english({"first", "second", "third"});
    EXPECT_EQ(run(segments).corrections, upperCorrections(segments));
}

TEST_F(BatchTextCorrectionTest, NoConcurrencyLimitBelowOneMeansOneAtATime) {
    // Zero must neither stall the batch nor lift the limit. A highest count of exactly 1 shows
    // both that requests were made and that no two overlapped.
    options.maxConcurrentBatches = 0;
    options.allowBatching = false;
    const auto segments = sized(6, 5);
    EXPECT_EQ(run(segments).corrections, upperCorrections(segments));
    EXPECT_EQ(provider.maxInFlight(), 1);
}

TEST_F(BatchTextCorrectionTest, AStoppedBatchMakesNoFurtherCalls) {
    std::stop_source stop;
    // The stop comes before the batch begins, so not even the first job may go out. The result
    // still has one slot per segment, all absent, so callers can match it to their input by index.
    stop.request_stop();
    const auto result = BatchTextCorrection::correct(sized(30, 10), provider, CorrectionMode::cleanup, "", {}, options,
                                                     stop.get_token());
    EXPECT_EQ(result.corrections, Corrections(30));
    EXPECT_TRUE(provider.calls().empty());
}

}  // namespace
}  // namespace velory
