// PTTLatencyTrace: the timeline of one push-to-talk dictation (when each stage finished,
// which provider served it, request attempts, upload stalls, the service's own timings, a
// fall-back to the local model, the audio's length and size), rendered at the end as one
// summary line for the "Latency" log category.
//
// The application core creates one per dictation, binds it as the current trace around
// the transcription call (Binding) and logs summary() at the end. Code deeper down cannot
// be handed the trace (the provider contract does not carry it), so it asks current() and
// annotates only when a trace is bound. The binding is thread_local; helpers that move
// work to another thread (withDeadline) carry it along.
//
// Every member may be called from any thread: one mutex guards the mutable fields, the
// clock is read and headers are parsed before it is taken.
#pragma once

#include "VeloryCore/support/Clock.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velory {

class PTTLatencyTrace {
public:
    using Now = std::function<Clock::MonotonicTime()>;

    struct Stage {
        enum Value : std::uint8_t { capture, encode, transcribe, correct, save, paste };
        constexpr Stage(Value v) : value(v) {}
        constexpr operator Value() const { return value; }
        static constexpr std::array<Value, 6> allCases{capture, encode, transcribe, correct, save, paste};
        std::string_view rawValue() const;
        static std::optional<Stage> fromRawValue(std::string_view text);
        Value value;
    };

    struct ServerTimingEntry {
        std::string name;
        std::int64_t ms = 0;
        bool operator==(const ServerTimingEntry&) const = default;
    };

    struct Fallback {
        std::string reason;
        std::int64_t atMs = 0;
        bool operator==(const Fallback&) const = default;
    };

    // `now` must be thread-safe; the trace's origin is its value at the end of construction.
    explicit PTTLatencyTrace(Now now);
    explicit PTTLatencyTrace(const Clock& clock = Clock::system());

    PTTLatencyTrace(const PTTLatencyTrace&) = delete;
    PTTLatencyTrace& operator=(const PTTLatencyTrace&) = delete;

    void mark(Stage stage);
    void setProvider(std::string name);
    void setAudio(double seconds, std::int64_t wavBytes);
    void recordProxyAttempt();
    void recordUploadStall();
    // Parses a "Server-Timing" header value; the result replaces the earlier list.
    void recordServerTiming(std::string_view headerValue);
    // Records why and when the dictation fell back to the local model, and names
    // "localFallback" as the provider.
    void recordFallback(std::string reason);

    // "ptt total=...ms ..." with result=ok, or result=failed(<failure>) when a label is given.
    std::string summary(std::optional<std::string_view> failure = std::nullopt) const;

    std::optional<std::string> provider() const;
    std::int64_t proxyAttempts() const;
    std::int64_t uploadStalls() const;
    std::vector<ServerTimingEntry> serverTiming() const;
    std::optional<Fallback> fallback() const;

    // The (name, ms) entries of a "Server-Timing" header value in header order; pieces
    // without a usable "dur=" are dropped.
    static std::vector<ServerTimingEntry> parseServerTiming(std::string_view headerValue);

    // A short label for a failure: what an error that is TraceDescribable says of itself
    // ("NetworkError(<kind>)", "HTTP <status>"), else its type name (for example
    // "DeadlineExceededError").
    static std::string describeError(const std::exception& error);
    static std::string describeError(const std::exception_ptr& error);

    // The trace bound on this thread, or null outside a dictation. Never fails.
    static std::shared_ptr<PTTLatencyTrace> current();

    // Makes `trace` (which may be null) the current trace of this thread for the guard's
    // lifetime; the previous binding returns when it ends. Bindings nest.
    class Binding {
    public:
        explicit Binding(std::shared_ptr<PTTLatencyTrace> trace);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        std::shared_ptr<PTTLatencyTrace> previous_;
    };

private:
    static std::int64_t millisecondsBetween(Clock::MonotonicTime from, Clock::MonotonicTime to);

    const Now now_;
    mutable std::mutex mutex_;
    std::map<Stage::Value, Clock::MonotonicTime> marks_;
    std::optional<std::string> provider_;
    std::optional<double> audioSeconds_;
    std::optional<std::int64_t> wavBytes_;
    std::int64_t proxyAttempts_ = 0;
    std::int64_t uploadStalls_ = 0;
    std::vector<ServerTimingEntry> serverTiming_;
    std::optional<Fallback> fallback_;
    const Clock::MonotonicTime start_;  // declared last: set after everything else
};

}  // namespace velory
