// CanberraSoundPlayer: the application's sounds as freedesktop event sounds through
// libcanberra, which plays them on the desktop's sound server without blocking the
// caller. A sound the theme lacks, or a context that cannot be opened, is silence.
// GUI thread; owns its libcanberra context, made when the first sound plays: the idle tray
// application neither loads libcanberra nor holds a context until a sound is wanted.
#pragma once

#include "velory/platform/SoundPlayer.h"

#include <functional>
#include <memory>

struct ca_context;

namespace velory::app::canberra {

class CanberraSoundPlayer final : public SoundPlayer {
public:
    // Called on a libcanberra thread when a playback ends: its id, and 0 when it played to
    // its end, or libcanberra's error code (CA_ERROR_CANCELED when cut off, CA_ERROR_NOTFOUND
    // for a missing sound). For tests and diagnostics; must not block.
    using Finished = std::function<void(std::uint32_t playId, int result)>;

    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;

    void play(SystemSound sound, std::uint32_t playId = 0) override;
    void cancel(std::uint32_t playId) override;

    // Plays the event sound `eventId` of the theme (for sounds outside SystemSound's list).
    void playEvent(const char* eventId, std::uint32_t playId);
    void setFinished(Finished finished);

    static const char* eventIdFor(SystemSound sound);

private:
    // The context, made on the first call; null when it cannot be made.
    ca_context* context();
    static void finishedTrampoline(ca_context* context, std::uint32_t id, int result, void* userdata);

    struct ContextDeleter {
        void operator()(ca_context* context) const noexcept;
    };
    std::unique_ptr<ca_context, ContextDeleter> context_;
    bool contextTried_ = false;
    std::shared_ptr<Finished> finished_;
};

}  // namespace velory::app::canberra
