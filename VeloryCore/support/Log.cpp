#include "VeloryCore/support/Log.h"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/systemd_sink.h>
#include <spdlog/spdlog.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velory::log {
namespace {

bool journalRuns() {
    // The journal listens on this socket; connecting proves it is there and ours to use.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    constexpr char path[] = "/run/systemd/journal/socket";
    std::copy(std::begin(path), std::end(path), address.sun_path);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> fanOut() {
    static const auto sinks = [] {
        auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
        if (journalRuns()) {
            auto journal = std::make_shared<spdlog::sinks::systemd_sink_mt>(std::string(kSubsystem), true);
            journal->set_pattern("[%n] %v");
            dist->add_sink(journal);
        } else {
            auto err = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
            err->set_pattern("%Y-%m-%d %H:%M:%S.%e " + std::string(kSubsystem) + " [%n] %l: %v");
            dist->add_sink(err);
        }
        return dist;
    }();
    return sinks;
}

std::mutex registryMutex;

}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view category) {
    const std::string name(category);
    std::lock_guard lock(registryMutex);
    if (auto existing = spdlog::get(name)) return existing;
    auto created = std::make_shared<spdlog::logger>(name, fanOut());
    created->set_level(kDefaultLevel);
    spdlog::register_logger(created);
    return created;
}

void addSink(std::shared_ptr<spdlog::sinks::sink> sink) { fanOut()->add_sink(std::move(sink)); }

void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink) { fanOut()->remove_sink(sink); }

std::vector<CaptureLogSink::Entry> CaptureLogSink::entries() {
    std::lock_guard lock(mutex_);
    return entries_;
}

void CaptureLogSink::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

bool CaptureLogSink::contains(std::string_view needle) {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.message.find(needle) != std::string::npos || e.category.find(needle) != std::string::npos)
            return true;
    return false;
}

void CaptureLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    entries_.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                        std::string(msg.payload.data(), msg.payload.size())});
}

}  // namespace velory::log
