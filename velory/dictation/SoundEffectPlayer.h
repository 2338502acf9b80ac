// SoundEffectPlayer: the sound that marks the start of a dictation recording. A start that
// comes while the previous start sound still plays cuts that one off, so quick successive
// dictations each get one short sound. Held by the application; GUI thread only.
#pragma once

#include "velory/platform/SoundPlayer.h"

#include <cstdint>

namespace velory::app {

class SoundEffectPlayer {
public:
    explicit SoundEffectPlayer(SoundPlayer& player) : player_(player) {}

    void playStartSound();

private:
    SoundPlayer& player_;
    std::uint32_t currentSound_ = 0;  // the playback most recently started; 0: none
    std::uint32_t lastId_ = 0;
};

}  // namespace velory::app
