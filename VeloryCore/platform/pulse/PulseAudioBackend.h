// PulseAudioBackend: the AudioBackend on libpulse. It serves PulseAudio and PipeWire's
// PulseAudio server alike, and it outlives the server: made while no server runs, it lists
// no devices and connects when one appears; when the server goes away (a crash, an upgrade,
// a restart of the user's service) streams in progress fail, the device list empties and
// devicesChanged fires, and the backend reconnects, with a growing pause between attempts
// (kFirstRetryDelay doubling up to kLongestRetryDelay, timed by the given Clock), to the
// same server or wherever the configuration names one by then. devicesChanged fires again
// once the devices are back.
//
// Threads: the backend owns one threaded main loop for its whole life, one context at a
// time (a failed context is replaced by a new one, never revived), a reconnect thread and
// the notifier thread that runs devicesChanged's listeners. Every public member is a
// blocking call made without the loop lock, from any thread but the loop's own; listeners
// and stream callbacks may call back in. Streams it opens deliver on their own thread and
// must be destroyed before the backend. Once the destructor returns, no callback of the
// backend runs.
#pragma once

#include "VeloryCore/platform/AudioBackend.h"
#include "VeloryCore/support/Clock.h"

#include <chrono>
#include <memory>

namespace velory {

class PulseAudioBackend final : public AudioBackend {
public:
    static constexpr Clock::Duration kFirstRetryDelay = std::chrono::milliseconds(100);
    static constexpr Clock::Duration kLongestRetryDelay = std::chrono::seconds(2);

    // How the first connection is made. `now`: the constructor loads libpulse, starts the
    // main loop and waits for the first attempt to end. `inBackground`: the constructor
    // returns at once and the reconnect thread does both; until then the backend is as
    // without a server, and devicesChanged fires once the devices are there. A program that
    // starts at login takes this one, so that a slow sound server never delays it.
    enum class Start { now, inBackground };

    // Connects to the server named by PULSE_SERVER or the user's default; never spawns one.
    // Does not fail for want of a server: it keeps trying in the background.
    explicit PulseAudioBackend(std::string applicationName = "velory", Clock& clock = Clock::system(),
                               Start start = Start::now);
    ~PulseAudioBackend() override;
    PulseAudioBackend(const PulseAudioBackend&) = delete;
    PulseAudioBackend& operator=(const PulseAudioBackend&) = delete;

    bool isServerConnected() override;
    std::vector<AudioSourceInfo> sources() override;
    std::optional<std::string> defaultSourceName() override;
    std::optional<AudioSinkInfo> defaultSink() override;
    std::optional<AudioSinkInfo> sink(std::uint32_t index) override;
    std::vector<SinkInputInfo> sinkInputs() override;
    std::unique_ptr<AudioCaptureStream> openCapture(const CaptureRequest& request,
                                                    CaptureCallbacks callbacks) override;
    Signal<>& devicesChanged() override;

    struct Loop;

private:
    // The pause before the next attempt to reach the server, after a pause of `delay`.
    static Clock::Duration nextRetryDelay(Clock::Duration delay);

    std::unique_ptr<Loop> loop_;
};

}  // namespace velory
