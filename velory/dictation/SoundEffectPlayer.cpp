#include "velory/dictation/SoundEffectPlayer.h"

namespace velory::app {

void SoundEffectPlayer::playStartSound() {
    if (currentSound_ != 0) player_.cancel(currentSound_);
    // Ids stay non-zero (0 means "no id" to the player) and distinct from earlier ones.
    if (++lastId_ == 0) lastId_ = 1;
    currentSound_ = lastId_;
    player_.play(SystemSound::pop, currentSound_);
}

}  // namespace velory::app
