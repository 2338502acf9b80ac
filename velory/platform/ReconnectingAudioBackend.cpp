#include "velory/platform/ReconnectingAudioBackend.h"

#include "VeloryCore/support/Log.h"

namespace velory::app {

ReconnectingAudioBackend::ReconnectingAudioBackend(Connect connect) : connect_(std::move(connect)) {}

ReconnectingAudioBackend::~ReconnectingAudioBackend() {
    std::lock_guard lock(mutex_);
    if (backend_) backend_->devicesChanged().disconnect(relay_);
    // Before devicesChanged_ goes: the backend's notifier thread may still be relaying.
    backend_.reset();
}

bool ReconnectingAudioBackend::isConnected() const {
    std::lock_guard lock(mutex_);
    return backend_ != nullptr;
}

AudioBackend* ReconnectingAudioBackend::backend(std::string* failure) {
    AudioBackend* connected = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (backend_) return backend_.get();
        try {
            backend_ = connect_();
        } catch (const std::exception& error) {
            if (failure) *failure = error.what();
            return nullptr;
        }
        if (!backend_) {
            if (failure) *failure = "No sound server";
            return nullptr;
        }
        relay_ = backend_->devicesChanged().connect([this] { devicesChanged_.emit(); });
        connected = backend_.get();
    }
    log::logger("AudioCapture")->info("Connected to the sound server");
    devicesChanged_.emit();
    return connected;
}

std::vector<AudioSourceInfo> ReconnectingAudioBackend::sources() {
    auto* b = backend();
    return b ? b->sources() : std::vector<AudioSourceInfo>{};
}

std::optional<std::string> ReconnectingAudioBackend::defaultSourceName() {
    auto* b = backend();
    return b ? b->defaultSourceName() : std::nullopt;
}

std::optional<AudioSinkInfo> ReconnectingAudioBackend::defaultSink() {
    auto* b = backend();
    return b ? b->defaultSink() : std::nullopt;
}

std::optional<AudioSinkInfo> ReconnectingAudioBackend::sink(std::uint32_t index) {
    auto* b = backend();
    return b ? b->sink(index) : std::nullopt;
}

std::vector<SinkInputInfo> ReconnectingAudioBackend::sinkInputs() {
    auto* b = backend();
    return b ? b->sinkInputs() : std::vector<SinkInputInfo>{};
}

std::unique_ptr<AudioCaptureStream> ReconnectingAudioBackend::openCapture(const CaptureRequest& request,
                                                                          CaptureCallbacks callbacks) {
    std::string failure;
    auto* b = backend(&failure);
    if (!b) throw AudioBackendError(failure);
    return b->openCapture(request, std::move(callbacks));
}

}  // namespace velory::app
