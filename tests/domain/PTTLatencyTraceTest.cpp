// The dictation latency trace: its summary line, Server-Timing parsing, error labels and
// the current-trace binding.
#include "VeloryCore/domain/PTTLatencyTrace.h"

#include "VeloryCore/domain/TraceDescribable.h"
#include "VeloryCore/transcription/GroqAPIError.h"
#include "VeloryCore/transcription/net/DeadlineExceededError.h"
#include "VeloryCore/transcription/net/NetworkError.h"
#include "VeloryCore/transcription/net/UploadStallWatchdog.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <stdlib.h>

namespace velory {
namespace {

using namespace std::chrono_literals;
using Stage = PTTLatencyTrace::Stage;

struct SummaryCase {
    const char* name;
    std::function<void(PTTLatencyTrace&, ManualClock&)> steps;
    std::optional<std::string> failure;
    std::string line;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

// Marks `stage` at `ms` milliseconds after the trace's start.
auto markAt(Stage stage, int ms) {
    return [stage, ms](PTTLatencyTrace& trace, ManualClock& clock, const Clock::MonotonicTime& start) {
        clock.advance(start + std::chrono::milliseconds(ms) - clock.now());
        trace.mark(stage);
    };
}

class Summary : public testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, Line) {
    ManualClock clock;
    PTTLatencyTrace trace(clock);
    GetParam().steps(trace, clock);
    EXPECT_EQ(trace.summary(GetParam().failure), GetParam().line);
}

SummaryCase marks(const char* name, std::vector<std::pair<Stage, int>> at, std::string line) {
    return {name,
            [at](PTTLatencyTrace& trace, ManualClock& clock) {
                const auto start = clock.now();
                for (auto [stage, ms] : at) markAt(stage, ms)(trace, clock, start);
            },
            std::nullopt, std::move(line)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Summary,
    testing::Values(
        SummaryCase{"New", [](PTTLatencyTrace&, ManualClock&) {}, std::nullopt, "ptt total=0ms result=ok"},
        marks("ThreeStages", {{Stage::capture, 100}, {Stage::encode, 150}, {Stage::transcribe, 900}},
              "ptt total=900ms capture=100 encode=50 transcribe=750 result=ok"),
        marks("SkippedStage", {{Stage::capture, 100}, {Stage::encode, 150}, {Stage::transcribe, 900}, {Stage::save, 960}},
              "ptt total=960ms capture=100 encode=50 transcribe=750 save=60 result=ok"),
        marks("MarkedTwice", {{Stage::capture, 100}, {Stage::capture, 130}}, "ptt total=130ms capture=130 result=ok"),
        marks("OrderOfDeclarationNotOfMarking", {{Stage::paste, 50}, {Stage::capture, 100}},
              "ptt total=50ms capture=100 paste=-50 result=ok"),
        SummaryCase{"ProviderAttemptsFailure",
                    [](PTTLatencyTrace& t, ManualClock&) {
                        t.setProvider("cloud");
                        t.recordProxyAttempt();
                    },
                    "NetworkError(notConnected)",
                    "ptt total=0ms provider=cloud attempts=1 result=failed(NetworkError(notConnected))"},
        SummaryCase{"Fallback",
                    [](PTTLatencyTrace& t, ManualClock& clock) {
                        t.setProvider("cloud");
                        clock.advance(1204ms);
                        t.recordFallback("HTTP 503");
                    },
                    std::nullopt, "ptt total=0ms provider=localFallback fallback=HTTP 503@1204ms result=ok"},
        SummaryCase{"AudioKilobytesTruncate", [](PTTLatencyTrace& t, ManualClock&) { t.setAudio(2.0, 1023); },
                    std::nullopt, "ptt total=0ms audio=2.0s/0KB result=ok"},
        SummaryCase{"MillisecondsTruncate",
                    [](PTTLatencyTrace& t, ManualClock& clock) {
                        clock.advance(1234900us);
                        t.mark(Stage::capture);
                    },
                    std::nullopt, "ptt total=1234ms capture=1234 result=ok"},
        SummaryCase{"EveryField",
                    [](PTTLatencyTrace& t, ManualClock& clock) {
                        const auto start = clock.now();
                        for (auto [stage, ms] : std::vector<std::pair<Stage, int>>{{Stage::capture, 12},
                                                                                   {Stage::encode, 47},
                                                                                   {Stage::transcribe, 1657},
                                                                                   {Stage::correct, 1747},
                                                                                   {Stage::save, 1752},
                                                                                   {Stage::paste, 1840}})
                            markAt(stage, ms)(t, clock, start);
                        t.setProvider("proxy");
                        t.recordProxyAttempt();
                        t.recordProxyAttempt();
                        t.recordUploadStall();
                        t.recordServerTiming("asr;dur=1320, total;dur=1402");
                        t.setAudio(3.2, 102400);
                    },
                    std::nullopt,
                    "ptt total=1840ms capture=12 encode=35 transcribe=1610 correct=90 save=5 paste=88 provider=proxy "
                    "attempts=2 stalls=1 srv=[asr=1320 total=1402] audio=3.2s/100KB result=ok"}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

TEST(PTTLatencyTrace, AudioItemAppearsOnceSetAndRoundsSeconds) {
    PTTLatencyTrace trace;
    EXPECT_EQ(trace.summary(), "ptt total=0ms result=ok");
    trace.setAudio(0.05, 2048);
    EXPECT_EQ(trace.summary(), "ptt total=0ms audio=0.1s/2KB result=ok");
}

// The application takes the process locale from the user's environment (Qt does so on
// start), so a German user's LC_NUMERIC is in force when the line is built. A locale with a
// decimal comma is compiled into a private folder; glibc reads LOCPATH on each setlocale.
class CommaDecimalLocale {
public:
    CommaDecimalLocale() {
        char pattern[] = "/tmp/velory-locale-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        folder_ = pattern;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + folder_.string() + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        previous_ = old ? old : "C";
        ::setenv("LOCPATH", folder_.c_str(), 1);
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~CommaDecimalLocale() {
        if (!previous_.empty()) std::setlocale(LC_NUMERIC, previous_.c_str());
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    bool active() const { return active_; }

private:
    std::filesystem::path folder_;
    std::string previous_;
    bool active_ = false;
};

TEST(PTTLatencyTrace, AudioSecondsUseAFullStopWhateverTheProcessLocale) {
    const CommaDecimalLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no de_DE locale could be compiled (package locales missing)";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 3.2);
    ASSERT_STREQ(probe, "3,2");  // the locale is in force

    PTTLatencyTrace trace;
    trace.setAudio(3.25, 102400);
    EXPECT_EQ(trace.summary(), "ptt total=0ms audio=3.2s/100KB result=ok");
}

struct TimingCase {
    const char* header;
    std::vector<PTTLatencyTrace::ServerTimingEntry> entries;
};

TEST(PTTLatencyTrace, ParsesServerTiming) {
    const std::vector<TimingCase> cases{
        {"app;dur=12.5, db;desc=x;dur=3", {{"app", 13}, {"db", 3}}},
        {"  cache  ; dur=0.4  ", {{"cache", 0}}},
        {"neg;dur=-2.5", {{"neg", -3}}},
        {"total", {}},
        {";dur=5", {}},
        {"x;dur=abc;dur=5", {}},
        {"", {}},
        {",,a;dur=1,,", {{"a", 1}}},
        {"t\t;\tdur=7", {{"t", 7}}},
        {"big;dur=1e300, inf;dur=inf, nan;dur=nan, ok;dur=2", {{"ok", 2}}},
        {"a;desc=\"x\";dur=4;dur=9", {{"a", 4}}},
        {"up;DUR=3", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(PTTLatencyTrace::parseServerTiming(c.header), c.entries) << c.header;
}

TEST(PTTLatencyTrace, ServerTimingIsReplacedNotAppended) {
    PTTLatencyTrace trace;
    trace.recordServerTiming("a;dur=1, b;dur=2");
    trace.recordServerTiming("c;dur=3");
    EXPECT_EQ(trace.serverTiming(), (std::vector<PTTLatencyTrace::ServerTimingEntry>{{"c", 3}}));
}

TEST(PTTLatencyTrace, DescribesErrors) {
    EXPECT_EQ(PTTLatencyTrace::describeError(NetworkError(NetworkErrorKind::timedOut, 28)), "NetworkError(timedOut)");
    EXPECT_EQ(PTTLatencyTrace::describeError(GroqAPIError::httpError(503, "x")), "HTTP 503");
    EXPECT_EQ(PTTLatencyTrace::describeError(GroqAPIError::invalidResponse()), "GroqAPIError");
    EXPECT_EQ(PTTLatencyTrace::describeError(DeadlineExceededError()), "DeadlineExceededError");
    EXPECT_EQ(PTTLatencyTrace::describeError(UploadStalledError()), "UploadStalledError");
    EXPECT_EQ(PTTLatencyTrace::describeError(std::make_exception_ptr(GroqAPIError::httpError(401, ""))), "HTTP 401");
    // Any error may label itself; the trace knows none of the types above it.
    struct SelfLabelled : std::runtime_error, TraceDescribable {
        SelfLabelled() : std::runtime_error("full sentence") {}
        std::string traceDescription() const override { return "Own(label)"; }
    };
    EXPECT_EQ(PTTLatencyTrace::describeError(SelfLabelled()), "Own(label)");
}

TEST(PTTLatencyTrace, BindingsNestAndStayOnTheirThread) {
    EXPECT_EQ(PTTLatencyTrace::current(), nullptr);
    auto outer = std::make_shared<PTTLatencyTrace>();
    auto inner = std::make_shared<PTTLatencyTrace>();
    {
        PTTLatencyTrace::Binding a(outer);
        {
            PTTLatencyTrace::Binding b(inner);
            EXPECT_EQ(PTTLatencyTrace::current(), inner);
            std::shared_ptr<PTTLatencyTrace> elsewhere = outer;
            std::thread([&] { elsewhere = PTTLatencyTrace::current(); }).join();
            EXPECT_EQ(elsewhere, nullptr);  // a plain thread does not inherit it
        }
        EXPECT_EQ(PTTLatencyTrace::current(), outer);
    }
    EXPECT_EQ(PTTLatencyTrace::current(), nullptr);
}

TEST(PTTLatencyTrace, StagesHaveTheirNamesAsRawValues) {
    EXPECT_EQ(Stage::fromRawValue("transcribe"), Stage::transcribe);
    EXPECT_EQ(Stage(Stage::paste).rawValue(), "paste");
    EXPECT_FALSE(Stage::fromRawValue("Capture"));
}

}  // namespace
}  // namespace velory
