// DroppedAudio: counts the captured buffers a recording had to throw away (a format that
// cannot be brought to 16 kHz mono, say), so that the loss is logged once per session with
// its size instead of once per buffer, which would fill the journal and hide everything else.
//
// Owned by the capture that drops; add() is called on a stream's delivery thread, report()
// by whoever ends the session. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace velory {

class DroppedAudio {
public:
    struct Tally {
        std::int64_t buffers = 0;
        std::int64_t frames = 0;
        std::string firstReason;
        bool operator==(const Tally&) const = default;
    };

    // One buffer of `frames` frames was not recorded, for `reason` (English, for the log).
    void add(std::size_t frames, std::string_view reason);
    // What was dropped since the last take, and starts over.
    Tally take();
    // take(), and one warning in the log `category` when anything was dropped:
    // "<what>: dropped 3 buffers (12288 frames) of captured audio; first because <reason>".
    void report(std::string_view category, std::string_view what);

private:
    std::mutex mutex_;
    Tally tally_;
};

}  // namespace velory
