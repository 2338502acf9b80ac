// ReconnectingAudioBackend: an AudioBackend that reaches the sound server on first need and
// again after a failure, so the application starts without a server and works once one
// answers. It wraps the backend that `connect` makes (PulseAudioBackend on the desktop),
// which may throw when no server answers: until a connect succeeds, the lists are empty,
// there is no default device and openCapture() throws that connect's AudioBackendError,
// which the capture engine reports as its start error. Every call that finds no backend
// tries to connect again; a connected backend is kept for the rest of the run.
//
// devicesChanged() is this object's own signal; it relays the backend's once connected and
// fires once when a connection is made (the device lists changed from nothing). Every
// member may be called from any thread.
#pragma once

#include "VeloryCore/platform/AudioBackend.h"

#include <functional>
#include <memory>
#include <mutex>

namespace velory::app {

class ReconnectingAudioBackend final : public AudioBackend {
public:
    using Connect = std::function<std::unique_ptr<AudioBackend>()>;

    explicit ReconnectingAudioBackend(Connect connect);
    ~ReconnectingAudioBackend() override;

    bool isConnected() const;

    std::vector<AudioSourceInfo> sources() override;
    std::optional<std::string> defaultSourceName() override;
    std::optional<AudioSinkInfo> defaultSink() override;
    std::optional<AudioSinkInfo> sink(std::uint32_t index) override;
    std::vector<SinkInputInfo> sinkInputs() override;
    std::unique_ptr<AudioCaptureStream> openCapture(const CaptureRequest& request, CaptureCallbacks callbacks) override;
    Signal<>& devicesChanged() override { return devicesChanged_; }

private:
    // The connected backend, connecting first when needed; null when that failed (and then
    // `failure` holds why, when asked for).
    AudioBackend* backend(std::string* failure = nullptr);

    const Connect connect_;
    mutable std::mutex mutex_;  // serialises connects; the backend itself is thread-safe
    std::unique_ptr<AudioBackend> backend_;
    Signal<>::ConnectionId relay_ = 0;
    Signal<> devicesChanged_;
};

}  // namespace velory::app
