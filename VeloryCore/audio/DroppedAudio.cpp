/*
 * Keeps a running tally of dropped buffers under one mutex and empties it as it is reported, so
 * buffers added meanwhile count towards the next report.
 */
#include "VeloryCore/audio/DroppedAudio.h"

#include "VeloryCore/support/Log.h"

#include <utility>

namespace velory {

void DroppedAudio::add(std::size_t frames, std::string_view reason) {
    std::lock_guard lock(mutex_);
    if (tally_.buffers == 0) tally_.firstReason = std::string(reason);
    ++tally_.buffers;
    tally_.frames += static_cast<std::int64_t>(frames);
}

DroppedAudio::Tally DroppedAudio::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(tally_, Tally{});
}

void DroppedAudio::report(std::string_view category, std::string_view what) {
    // The mutex is free again once take() returns, so a slow log write does not hold up add().
    const Tally tally = take();
    if (tally.buffers == 0) return;
    log::logger(category)->warn("{}: dropped {} buffer(s) ({} frames) of captured audio; first because {}", what,
                                tally.buffers, tally.frames, tally.firstReason);
}

}  // namespace velory
