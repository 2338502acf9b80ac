// The retry and deadline helpers every network client and the application core share.
//
// withRetry repeats an operation after a short pause when it failed in a way that may heal
// by itself (an HTTP 5xx, a connection lost mid-exchange); every other failure passes on at
// once. withDeadline runs an operation on a worker thread against a time limit: when the
// limit passes first it requests stop on the worker's std::stop_token, joins it and throws
// DeadlineExceededError, so the operation must honour its token for the error to arrive
// promptly. isCredentialError tells a rejected key (HTTP 401 or 403).
//
// Free functions without state; callable from any thread. Time goes through the Clock so
// tests can drive pauses.
#pragma once

#include "VeloryCore/domain/PTTLatencyTrace.h"
#include "VeloryCore/support/Cancellation.h"
#include "VeloryCore/support/Clock.h"
#include "VeloryCore/transcription/net/DeadlineExceededError.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <exception>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace velory {

// HTTP 500 to 599 (GroqAPIError::httpError) or a connection lost mid-exchange (NetworkError).
bool isTransientFailure(const std::exception& error);
// GroqAPIError::httpError with status 401 or 403.
bool isCredentialError(const std::exception& error);
bool isCredentialError(const std::exception_ptr& error);

// Runs `operation()` at most 1 + maxRetries times. Before retry n (1, 2, ...) it pauses
// `delay`, or 2^(n-1) seconds with exponentialBackoff. A stop request during a pause
// throws CancellationError without a further attempt. The error that ends the series (the
// first non-transient one, or the last attempt's) passes on unchanged.
template <typename Operation>
auto withRetry(int maxRetries, Clock::Duration delay, bool exponentialBackoff, Operation&& operation,
               std::stop_token stop = {}, Clock& clock = Clock::system()) -> std::invoke_result_t<Operation&> {
    assert(maxRetries >= 0 && "a negative retry count is a programming error");
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            const Clock::Duration pause =
                exponentialBackoff ? Clock::Duration(std::chrono::seconds(1LL << std::min(attempt - 1, 30))) : delay;
            if (!clock.sleepFor(pause, stop)) throw CancellationError();
        }
        try {
            return operation();
        } catch (const std::exception& error) {
            if (attempt >= maxRetries || !isTransientFailure(error)) throw;
        }
    }
}

// Runs `operation(std::stop_token)` on a worker thread that sees the caller's current
// latency trace. Returns its result or rethrows its error when it finishes first. When
// `timeout` passes first: requests stop, joins the worker, throws DeadlineExceededError.
// When `stop` is requested first: forwards the request, joins, and passes on what the
// operation ended with (normally CancellationError). An operation that fails once the limit
// has passed counts as over the limit too: a request's own timeout of the same length (or
// any failure the passing time caused) may end on its thread before the caller is woken.
template <typename Operation>
auto withDeadline(Clock::Duration timeout, Operation&& operation, std::stop_token stop = {},
                  Clock& clock = Clock::system()) -> std::invoke_result_t<Operation&, std::stop_token> {
    using Result = std::invoke_result_t<Operation&, std::stop_token>;
    struct Outcome {
        std::atomic<bool> done{false};
        std::exception_ptr error;
        Clock::MonotonicTime failedAt{};
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
    } outcome;
    std::stop_source wake;  // requested when the worker ends or the caller is stopped

    const Clock::MonotonicTime deadline = clock.now() + timeout;
    std::jthread worker([&operation, &outcome, &wake, &clock, trace = PTTLatencyTrace::current()](std::stop_token token) {
        PTTLatencyTrace::Binding binding(trace);
        try {
            if constexpr (std::is_void_v<Result>) {
                operation(token);
            } else {
                outcome.value.emplace(operation(token));
            }
        } catch (...) {
            outcome.error = std::current_exception();
            outcome.failedAt = clock.now();
        }
        outcome.done.store(true, std::memory_order_release);
        wake.request_stop();
    });
    {
        std::stop_callback forward(stop, [&wake] { wake.request_stop(); });
        clock.sleepUntil(deadline, wake.get_token());
    }
    const bool finished = outcome.done.load(std::memory_order_acquire);
    if (!finished) worker.request_stop();
    worker.join();
    const bool overTime = !finished || (outcome.error && outcome.failedAt >= deadline);
    if (overTime && !stop.stop_requested()) throw DeadlineExceededError();
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<Result>) return std::move(*outcome.value);
}

}  // namespace velory
