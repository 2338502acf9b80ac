// Small helpers the benchmark programs share: a process's figures from /proc/PID/status,
// and wall time.
#pragma once

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace velory::bench {

// A "kB" field of /proc/PROCESS/status ("VmRSS", "VmHWM") in MiB, of this process unless a
// process id is given; 0 when absent.
inline double statusMiB(std::string_view field, const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(prefix)) return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0.0;
}

// The processor time (user and system) a process has used so far, in milliseconds, from
// /proc/PROCESS/stat; 0 when it cannot be read. The kernel counts in clock ticks (10 ms).
inline double processorMilliseconds(const std::string& process) {
    std::ifstream stat("/proc/" + process + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0.0;
    // The command name in parentheses may hold spaces: the fields are counted after it.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) ticks += std::stod(field);
        if (index == 15) break;
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// How many distinct shared objects (".so" files) a process has mapped, from /proc/PROCESS/maps.
inline int mappedLibraries(const std::string& process) {
    std::ifstream maps("/proc/" + process + "/maps");
    std::set<std::string> libraries;
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path == std::string::npos) continue;
        const std::string file = line.substr(path);
        if (file.find(".so") != std::string::npos) libraries.insert(file);
    }
    return static_cast<int>(libraries.size());
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace velory::bench
