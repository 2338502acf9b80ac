#include "VeloryCore/domain/PTTLatencyTrace.h"

#include "VeloryCore/domain/TraceDescribable.h"

#include <charconv>
#include <cmath>
#include <cxxabi.h>
#include <typeinfo>
#include <utility>

namespace velory {
namespace {

thread_local std::shared_ptr<PTTLatencyTrace> currentTrace;

std::string_view trimHorizontal(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

template <typename Visit>
void forEachPiece(std::string_view text, char separator, Visit visit) {
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const auto end = std::min(text.find(separator, begin), text.size());
        const auto piece = text.substr(begin, end - begin);
        if (!piece.empty()) visit(piece);
        begin = end + 1;
    }
}

// A decimal number, all of `text`; rounded half away from zero. Values that are not
// finite or do not fit 64 bits give none, so the entry is dropped like a malformed one.
std::optional<std::int64_t> roundedMilliseconds(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    const double rounded = std::round(value);
    if (!std::isfinite(rounded) || rounded < -9.223372036854775808e18 || rounded >= 9.223372036854775808e18)
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

std::string typeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // The label names the type, not where it lives.
    if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    return name;
}

}  // namespace

std::string_view PTTLatencyTrace::Stage::rawValue() const {
    switch (value) {
        case capture: return "capture";
        case encode: return "encode";
        case transcribe: return "transcribe";
        case correct: return "correct";
        case save: return "save";
        case paste: return "paste";
    }
    return {};
}

std::optional<PTTLatencyTrace::Stage> PTTLatencyTrace::Stage::fromRawValue(std::string_view text) {
    for (Value v : allCases)
        if (Stage(v).rawValue() == text) return Stage(v);
    return std::nullopt;
}

PTTLatencyTrace::PTTLatencyTrace(Now now) : now_(std::move(now)), start_(now_()) {}

PTTLatencyTrace::PTTLatencyTrace(const Clock& clock) : PTTLatencyTrace([&clock] { return clock.now(); }) {}

std::int64_t PTTLatencyTrace::millisecondsBetween(Clock::MonotonicTime from, Clock::MonotonicTime to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

void PTTLatencyTrace::mark(Stage stage) {
    const auto instant = now_();
    std::lock_guard lock(mutex_);
    marks_[stage.value] = instant;
}

void PTTLatencyTrace::setProvider(std::string name) {
    std::lock_guard lock(mutex_);
    provider_ = std::move(name);
}

void PTTLatencyTrace::setAudio(double seconds, std::int64_t wavBytes) {
    std::lock_guard lock(mutex_);
    audioSeconds_ = seconds;
    wavBytes_ = wavBytes;
}

void PTTLatencyTrace::recordProxyAttempt() {
    std::lock_guard lock(mutex_);
    ++proxyAttempts_;
}

void PTTLatencyTrace::recordUploadStall() {
    std::lock_guard lock(mutex_);
    ++uploadStalls_;
}

void PTTLatencyTrace::recordServerTiming(std::string_view headerValue) {
    auto entries = parseServerTiming(headerValue);
    std::lock_guard lock(mutex_);
    serverTiming_ = std::move(entries);
}

void PTTLatencyTrace::recordFallback(std::string reason) {
    const auto instant = now_();
    std::lock_guard lock(mutex_);
    fallback_ = Fallback{std::move(reason), millisecondsBetween(start_, instant)};
    provider_ = "localFallback";
}

std::string PTTLatencyTrace::summary(std::optional<std::string_view> failure) const {
    std::lock_guard lock(mutex_);
    std::string items;
    const auto add = [&items](std::string_view item) {
        items += ' ';
        items += item;
    };
    Clock::MonotonicTime previous = start_;
    for (Stage::Value stage : Stage::allCases) {
        const auto found = marks_.find(stage);
        if (found == marks_.end()) continue;
        add(std::string(Stage(stage).rawValue()) + "=" + std::to_string(millisecondsBetween(previous, found->second)));
        previous = found->second;
    }
    if (provider_) add("provider=" + *provider_);
    if (proxyAttempts_ > 0) add("attempts=" + std::to_string(proxyAttempts_));
    if (uploadStalls_ > 0) add("stalls=" + std::to_string(uploadStalls_));
    if (!serverTiming_.empty()) {
        std::string srv = "srv=[";
        for (std::size_t i = 0; i < serverTiming_.size(); ++i) {
            if (i > 0) srv += ' ';
            srv += serverTiming_[i].name + "=" + std::to_string(serverTiming_[i].ms);
        }
        add(srv + "]");
    }
    if (fallback_) add("fallback=" + fallback_->reason + "@" + std::to_string(fallback_->atMs) + "ms");
    if (audioSeconds_ && wavBytes_) {
        // printf's "%.1f" would take its decimal point from the process locale, which the
        // application sets from the user's environment ("3,2s" in German); to_chars writes
        // the same digits with a full stop always. Room for the widest double in fixed form.
        char seconds[400];
        const auto written =
            std::to_chars(seconds, seconds + sizeof seconds, *audioSeconds_, std::chars_format::fixed, 1);
        add("audio=" + std::string(seconds, written.ptr) + "s/" + std::to_string(*wavBytes_ / 1024) + "KB");
    }
    add(failure ? "result=failed(" + std::string(*failure) + ")" : std::string("result=ok"));
    return "ptt total=" + std::to_string(millisecondsBetween(start_, previous)) + "ms" + items;
}

std::optional<std::string> PTTLatencyTrace::provider() const {
    std::lock_guard lock(mutex_);
    return provider_;
}

std::int64_t PTTLatencyTrace::proxyAttempts() const {
    std::lock_guard lock(mutex_);
    return proxyAttempts_;
}

std::int64_t PTTLatencyTrace::uploadStalls() const {
    std::lock_guard lock(mutex_);
    return uploadStalls_;
}

std::vector<PTTLatencyTrace::ServerTimingEntry> PTTLatencyTrace::serverTiming() const {
    std::lock_guard lock(mutex_);
    return serverTiming_;
}

std::optional<PTTLatencyTrace::Fallback> PTTLatencyTrace::fallback() const {
    std::lock_guard lock(mutex_);
    return fallback_;
}

std::vector<PTTLatencyTrace::ServerTimingEntry> PTTLatencyTrace::parseServerTiming(std::string_view headerValue) {
    std::vector<ServerTimingEntry> entries;
    forEachPiece(headerValue, ',', [&entries](std::string_view piece) {
        std::vector<std::string_view> parts;
        forEachPiece(piece, ';', [&parts](std::string_view part) { parts.push_back(trimHorizontal(part)); });
        if (parts.empty() || parts.front().empty()) return;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (!parts[i].starts_with("dur=")) continue;
            // Only the first duration counts, even when it is malformed and a later one is not.
            if (const auto ms = roundedMilliseconds(parts[i].substr(4)))
                entries.push_back({std::string(parts.front()), *ms});
            return;
        }
    });
    return entries;
}

std::string PTTLatencyTrace::describeError(const std::exception& error) {
    if (const auto* described = dynamic_cast<const TraceDescribable*>(&error)) return described->traceDescription();
    return typeName(error);
}

std::string PTTLatencyTrace::describeError(const std::exception_ptr& error) {
    if (!error) return "unknown";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return "unknown";
    }
}

std::shared_ptr<PTTLatencyTrace> PTTLatencyTrace::current() { return currentTrace; }

PTTLatencyTrace::Binding::Binding(std::shared_ptr<PTTLatencyTrace> trace)
    : previous_(std::exchange(currentTrace, std::move(trace))) {}

PTTLatencyTrace::Binding::~Binding() { currentTrace = std::move(previous_); }

}  // namespace velory
