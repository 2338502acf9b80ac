// Small helpers the benchmark programs share: a process's figures from /proc/PID/status,
// and wall time.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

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

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace velory::bench
