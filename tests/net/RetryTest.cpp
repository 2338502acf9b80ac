// withRetry and the error rules it and the chains decide by.
#include "VeloryCore/transcription/net/RetryAndDeadline.h"

#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/net/NetworkError.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace velory {
namespace {

using namespace std::chrono_literals;

using Outcome = std::function<int()>;
// These three build callables, so an outcome scripted in a table does nothing until an attempt
// calls it; the errors are thrown from inside withRetry, where its rules see them.
Outcome ok(int v) { return [v] { return v; }; }
// The return type is spelled out because a lambda that only throws would deduce void, which does
// not convert to Outcome.
Outcome http(int status) { return [status]() -> int { throw GroqAPIError::httpError(status, "body"); }; }
Outcome network(NetworkErrorKind kind) { return [kind]() -> int { throw NetworkError(kind, 0); }; }

struct RetryCase {
    const char* name;
    int maxRetries;
    std::vector<Outcome> outcomes;
    int expectedAttempts;
    // Both alternatives are int, so a case has to pick one with std::in_place_index, and the test
    // has to read it by index, not by type.
    std::variant<int, int> expected;  // index 0: value; index 1: HTTP status of the error (0: a NetworkError)
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class Retry : public testing::TestWithParam<RetryCase> {};

// Plays the scripted outcomes through withRetry one per attempt. ServerErrorThenBadRequest, for
// example, meets 500, pauses 250 ms, meets 400 and ends with it: two attempts, 250 ms on the
// clock.
TEST_P(Retry, AttemptsPausesAndOutcome) {
    const RetryCase& c = GetParam();
    ManualClock clock;
    // Each pause moves this clock by its own length without real waiting, so the elapsed time
    // checked at the end is exactly the sum of the pauses.
    clock.setAdvanceOnSleep(true);
    const auto start = clock.now();
    int attempts = 0;
    // The count goes up before the outcome runs, so attempts that throw are counted too. An
    // attempt beyond the script makes at() throw std::out_of_range, which neither catch below
    // takes, and the test fails.
    auto run = [&] { return withRetry(c.maxRetries, 250ms, false, [&] { return c.outcomes.at(attempts++)(); }, {}, clock); };
    if (c.expected.index() == 0) {
        EXPECT_EQ(run(), std::get<0>(c.expected));
    } else {
        try {
            run();
            FAIL() << "no error";
        } catch (const GroqAPIError& error) {
            EXPECT_EQ(error.statusCode(), std::get<1>(c.expected));
        } catch (const NetworkError&) {
            // Passes only for cases that expect 0; a network error where, say, 503 was due fails
            // here.
            EXPECT_EQ(0, std::get<1>(c.expected));
        }
    }
    EXPECT_EQ(attempts, c.expectedAttempts);
    EXPECT_EQ(clock.now() - start, (c.expectedAttempts - 1) * 250ms);  // one 0.25 s pause per retry
}

// 499 and 600 sit just outside the retried 5xx range. The cases that must not retry mostly script
// a success next, so a wrong retry would return a value and run into FAIL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Retry,
    testing::Values(
        RetryCase{"NoRetriesRunsOnce", 0, {http(503)}, 1, std::variant<int, int>(std::in_place_index<1>, 503)},
        RetryCase{"ServerErrorThenSuccess", 1, {http(503), ok(7)}, 2, std::variant<int, int>(std::in_place_index<0>, 7)},
        RetryCase{"TwoBadGateways", 1, {http(502), http(502)}, 2, std::variant<int, int>(std::in_place_index<1>, 502)},
        RetryCase{"ServerErrorThenBadRequest", 1, {http(500), http(400)}, 2,
                  std::variant<int, int>(std::in_place_index<1>, 400)},
        RetryCase{"Status499", 1, {http(499), ok(1)}, 1, std::variant<int, int>(std::in_place_index<1>, 499)},
        RetryCase{"Status600", 1, {http(600), ok(1)}, 1, std::variant<int, int>(std::in_place_index<1>, 600)},
        RetryCase{"Status429", 1, {http(429), ok(1)}, 1, std::variant<int, int>(std::in_place_index<1>, 429)},
        RetryCase{"ConnectionLost", 1, {network(NetworkErrorKind::connectionLost), ok(3)}, 2,
                  std::variant<int, int>(std::in_place_index<0>, 3)},
        RetryCase{"TimedOut", 1, {network(NetworkErrorKind::timedOut), ok(3)}, 1,
                  std::variant<int, int>(std::in_place_index<1>, 0)},
        RetryCase{"HostNotFound", 1, {network(NetworkErrorKind::cannotFindHost), ok(3)}, 1,
                  std::variant<int, int>(std::in_place_index<1>, 0)},
        RetryCase{"NotConnected", 1, {network(NetworkErrorKind::notConnected), ok(3)}, 1,
                  std::variant<int, int>(std::in_place_index<1>, 0)}),
    [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

TEST(Retry, DecodingFailureIsNotRetried) {
    int attempts = 0;
    // Three retries are allowed, so a single attempt shows that the kind of error ended the loop
    // and not a spent budget.
    EXPECT_THROW(withRetry(3, 250ms, false,
                           [&]() -> int {
                               ++attempts;
                               throw GroqAPIError::decodingFailed("x");
                           }),
                 GroqAPIError);
    EXPECT_EQ(attempts, 1);
}

TEST(Retry, ExponentialBackoffPausesOneTwoFourSeconds) {
    ManualClock clock;
    clock.setAdvanceOnSleep(true);
    std::vector<Clock::Duration> startedAt;
    const auto start = clock.now();
    EXPECT_THROW(withRetry(3, 250ms, true,
                           [&]() -> int {
                               // Noted before the throw, so every attempt leaves its start time,
                               // the last one included.
                               startedAt.push_back(clock.now() - start);
                               throw GroqAPIError::httpError(500, "");
                           },
                           {}, clock),
                 GroqAPIError);
    // Three retries make four attempts; pauses of 1, 2 and 4 s put their starts at 0, 1, 3 and 7
    // s. The 250 ms passed in does not show once backoff is on.
    EXPECT_EQ(startedAt, (std::vector<Clock::Duration>{0s, 1s, 3s, 7s}));
}

TEST(Retry, StopDuringThePauseEndsWithoutAnotherAttempt) {
    ManualClock clock;  // the pause never ends by itself
    std::stop_source stop;
    int attempts = 0;
    std::thread stopper([&] {
        // Holds the stop back until withRetry sleeps, so it lands in the pause and not before or
        // during the first attempt.
        clock.waitForSleepers(1);
        stop.request_stop();
    });
    EXPECT_THROW(withRetry(1, 250ms, false,
                           [&]() -> int {
                               ++attempts;
                               throw GroqAPIError::httpError(503, "");
                           },
                           stop.get_token(), clock),
                 CancellationError);
    stopper.join();
    EXPECT_EQ(attempts, 1);
}

TEST(CredentialError, OnlyHttp401And403) {
    for (int status : {401, 403}) EXPECT_TRUE(isCredentialError(GroqAPIError::httpError(status, ""))) << status;
    for (int status : {402, 404, 429, 500}) EXPECT_FALSE(isCredentialError(GroqAPIError::httpError(status, ""))) << status;
    EXPECT_FALSE(isCredentialError(GroqAPIError::decodingFailed("x")));
    EXPECT_FALSE(isCredentialError(GroqAPIError::invalidResponse()));
    EXPECT_FALSE(isCredentialError(NetworkError(NetworkErrorKind::timedOut, 28)));
    // The type of the error decides, not its text: a message that mentions 401 is not enough.
    EXPECT_FALSE(isCredentialError(std::runtime_error("HTTP 401")));
    EXPECT_TRUE(isCredentialError(std::make_exception_ptr(GroqAPIError::httpError(403, ""))));
    // A null exception_ptr has to be answered without rethrowing it, since std::rethrow_exception
    // on null is undefined.
    EXPECT_FALSE(isCredentialError(std::exception_ptr{}));
}

}  // namespace
}  // namespace velory
