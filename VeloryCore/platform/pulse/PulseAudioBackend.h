// PulseAudioBackend: the AudioBackend on libpulse. It serves PulseAudio and PipeWire's
// PulseAudio server alike. The backend owns one threaded main loop and one context; every
// public member is a blocking call made without the loop lock, from any thread but the
// loop's own. Streams it opens deliver on their own thread and must be destroyed before the
// backend.
#pragma once

#include "VeloryCore/platform/AudioBackend.h"

#include <memory>

namespace velory {

class PulseAudioBackend final : public AudioBackend {
public:
    // Connects to the server named by PULSE_SERVER or the user's default; never spawns one.
    // Throws AudioBackendError when no server answers.
    explicit PulseAudioBackend(std::string applicationName = "velory");
    ~PulseAudioBackend() override;
    PulseAudioBackend(const PulseAudioBackend&) = delete;
    PulseAudioBackend& operator=(const PulseAudioBackend&) = delete;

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
    std::unique_ptr<Loop> loop_;
};

}  // namespace velory
