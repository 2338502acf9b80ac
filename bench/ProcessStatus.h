// Small helpers the benchmark programs share: this process's figures from
// /proc/self/status, and wall time.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

namespace velory::bench {

// A "kB" field of /proc/self/status ("VmRSS", "VmHWM") in MiB; 0 when absent.
inline double statusMiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(prefix)) return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0.0;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace velory::bench
