// From exec to the tray icon embedded in the tray host's panel (wall time, and the processor
// time the process had used by then), and the resident memory and the shared libraries mapped
// after ten seconds of idling, for the application and for a bare QSystemTrayIcon program
// of the same Qt. Each start gets fresh config, data and cache folders holding only the
// settings of a person who set the application up for the cloud service (whose key
// bench/compare-tray.sh puts in the session's keyring): a start as at every login, which
// warms its connection and loads no model, not the one first start whose setup window would
// be measured as idle memory. The embedding is seen as the X server reports it: the icon window of the
// started process (by its _NET_WM_PID) reparented away from the root window. Needs DISPLAY
// with a tray host on it; bench/compare-tray.sh provides both.
#include "bench/ProcessStatus.h"
#include "tests/fixtures/TempDir.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kIdle = std::chrono::seconds(10);
constexpr auto kGiveUp = std::chrono::seconds(30);

std::optional<pid_t> windowPid(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success)
        return std::nullopt;
    std::optional<pid_t> pid;
    if (data && type == XA_CARDINAL && format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
    if (data) XFree(data);
    return pid;
}

// One start: spawns `program` with fresh folders, returns the seconds to the embedding and
// the resident MiB after idling, or nothing when the icon never came.
struct Start {
    double secondsToIcon;
    double processorMsToIcon;  // user and system
    double idleMiB;
    int idleLibraries;
};

std::optional<Start> startOnce(const char* program, benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display (run bench/compare-tray.sh)");
        return std::nullopt;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    velory::test::TempDir home;
    std::filesystem::create_directories(home / "config" / "velory");
    std::ofstream(home / "config" / "velory" / "velory.conf") << "hasCompletedSetup=true\ntranscriptionMode=\"cloud\"\n";
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("XDG_CONFIG_HOME=") || text.starts_with("XDG_DATA_HOME=") ||
            text.starts_with("XDG_CACHE_HOME="))
            continue;
        variables.emplace_back(text);
    }
    variables.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    variables.push_back("XDG_DATA_HOME=" + (home / "data").string());
    variables.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(program), nullptr};

    const auto started = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, arguments, environment.data()) != 0) {
        state.SkipWithError("cannot start the program");
        XCloseDisplay(display);
        return std::nullopt;
    }

    std::optional<double> toIcon;
    double processorMs = 0;
    const int fd = ConnectionNumber(display);
    while (!toIcon && Clock::now() - started < kGiveUp) {
        while (!toIcon && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ReparentNotify || event.xreparent.parent == DefaultRootWindow(display)) continue;
            if (windowPid(display, event.xreparent.window) == pid) {
                toIcon = velory::bench::secondsSince(started);
                processorMs = velory::bench::processorMilliseconds(std::to_string(pid));
            }
        }
        if (!toIcon) {
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 100);
        }
    }
    XCloseDisplay(display);

    std::optional<Start> result;
    if (toIcon) {
        std::this_thread::sleep_for(kIdle);
        result = Start{*toIcon, processorMs, velory::bench::statusMiB("VmRSS", std::to_string(pid)),
                       velory::bench::mappedLibraries(std::to_string(pid))};
    } else {
        state.SkipWithError("the icon was not embedded within 30 s");
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result;
}

void startToIcon(benchmark::State& state, const char* program) {
    double idleMiB = 0;
    double processorMs = 0;
    double libraries = 0;
    int starts = 0;
    for (auto _ : state) {
        const auto start = startOnce(program, state);
        if (!start) break;
        state.SetIterationTime(start->secondsToIcon);
        idleMiB += start->idleMiB;
        processorMs += start->processorMsToIcon;
        libraries += start->idleLibraries;
        ++starts;
    }
    if (starts > 0) {
        state.counters["idle_rss_MiB"] = idleMiB / starts;
        state.counters["cpu_ms_to_icon"] = processorMs / starts;
        state.counters["idle_libraries"] = libraries / starts;
    }
}

void BM_Velory(benchmark::State& state) { startToIcon(state, VELORY_APP_BINARY); }
void BM_BareTrayIcon(benchmark::State& state) { startToIcon(state, VELORY_BARE_TRAY); }

BENCHMARK(BM_Velory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTrayIcon)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
