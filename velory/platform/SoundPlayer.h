// SoundPlayer: the short system sounds of the application. Playing never blocks and never
// fails: a sound the desktop lacks is silence. GUI thread.
#pragma once

#include <cstdint>

namespace velory::app {

enum class SystemSound {
    pop,   // "Pop": a dictation recording started
    tink,  // "Tink": a dictation was delivered
    funk,  // "Funk": a press was refused while still processing
    beep,  // the system beep that comes with every error
};

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Starts `sound` and returns at once. A non-zero `playId` names the playback so that
    // `cancel` can cut it off.
    virtual void play(SystemSound sound, std::uint32_t playId = 0) = 0;
    virtual void cancel(std::uint32_t playId) = 0;
};

}  // namespace velory::app
