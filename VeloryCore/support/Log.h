// Logging: one spdlog logger per category under the subsystem "com.zem.velory2". Every
// logger writes to one shared fan-out: the systemd journal when it runs, stderr
// otherwise, plus whatever sinks tests add (CaptureLogSink). Loggers are created on first
// use and may be used from any thread.
//
// Text that came from outside (HTTP bodies, URLs, paths, error descriptions) must pass the
// redactor before it is logged.
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velory::log {

inline constexpr std::string_view kSubsystem = "com.zem.velory2";

// The level every logger starts at: information and above in a release build, debug
// lines too in a debug build. Nothing that happens per audio buffer is logged at debug
// or above.
inline constexpr spdlog::level::level_enum kReleaseLevel = spdlog::level::info;
#ifdef NDEBUG
inline constexpr spdlog::level::level_enum kDefaultLevel = kReleaseLevel;
#else
inline constexpr spdlog::level::level_enum kDefaultLevel = spdlog::level::debug;
#endif

// The logger of one category ("AudioCapture", "Proxy", ...).
std::shared_ptr<spdlog::logger> logger(std::string_view category);

void addSink(std::shared_ptr<spdlog::sinks::sink> sink);
void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// Records every message with its category and level, for tests that check what was logged.
class CaptureLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    struct Entry {
        std::string category;
        spdlog::level::level_enum level;
        std::string message;
    };

    std::vector<Entry> entries();
    void clear();
    // True when any captured message contains `needle`.
    bool contains(std::string_view needle);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    std::vector<Entry> entries_;
};

}  // namespace velory::log
