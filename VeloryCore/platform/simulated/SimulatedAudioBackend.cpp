#include "VeloryCore/platform/simulated/SimulatedAudioBackend.h"

#include <algorithm>

namespace velory {

// Shared by the backend and the stream handle. `callbackMutex` is held while a callback
// runs, so closing the handle waits for a delivery in progress, as the real backend does.
struct SimulatedAudioBackend::StreamState {
    OpenedStream info;
    CaptureCallbacks callbacks;
    std::mutex callbackMutex;
};

namespace {

class SimulatedStream final : public AudioCaptureStream {
public:
    SimulatedStream(std::shared_ptr<SimulatedAudioBackend::StreamState> state, std::mutex& backendMutex)
        : state_(std::move(state)), backendMutex_(backendMutex) {}
    ~SimulatedStream() override {
        std::lock_guard callbackLock(state_->callbackMutex);
        std::lock_guard lock(backendMutex_);
        state_->info.open = false;
    }
    AudioFormat format() const override { return state_->info.format; }
    std::string sourceName() const override { return state_->info.sourceName; }

private:
    std::shared_ptr<SimulatedAudioBackend::StreamState> state_;
    std::mutex& backendMutex_;
};

}  // namespace

SimulatedAudioBackend::SimulatedAudioBackend() = default;
SimulatedAudioBackend::~SimulatedAudioBackend() = default;

void SimulatedAudioBackend::addSource(AudioSourceInfo source) {
    {
        std::lock_guard lock(mutex_);
        sources_.push_back(std::move(source));
    }
    changed_.emit();
}

void SimulatedAudioBackend::removeSource(const std::string& name) {
    std::vector<std::shared_ptr<StreamState>> killed;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(sources_, [&](const AudioSourceInfo& s) { return s.name == name; });
        if (defaultSource_ == name) {
            defaultSource_.reset();
            for (const auto& s : sources_)
                if (!s.isMonitor) {
                    defaultSource_ = s.name;
                    break;
                }
        }
        for (const auto& s : streams_)
            if (s->info.open && s->info.sourceName == name) killed.push_back(s);
    }
    for (const auto& s : killed) {
        std::lock_guard callbackLock(s->callbackMutex);
        if (s->callbacks.onEvent) s->callbacks.onEvent({CaptureStreamEvent::failed, "Entity killed"});
    }
    changed_.emit();
}

void SimulatedAudioBackend::stopServer() {
    std::vector<std::shared_ptr<StreamState>> killed;
    {
        std::lock_guard lock(mutex_);
        serverRunning_ = false;
        for (const auto& s : streams_)
            if (s->info.open) killed.push_back(s);
    }
    for (const auto& s : killed) {
        std::lock_guard callbackLock(s->callbackMutex);
        if (s->callbacks.onEvent) s->callbacks.onEvent({CaptureStreamEvent::failed, "Connection terminated"});
    }
    changed_.emit();
}

void SimulatedAudioBackend::startServer() {
    {
        std::lock_guard lock(mutex_);
        serverRunning_ = true;
    }
    changed_.emit();
}

bool SimulatedAudioBackend::isServerConnected() {
    std::lock_guard lock(mutex_);
    return serverRunning_;
}

void SimulatedAudioBackend::setDefaultSource(std::optional<std::string> name) {
    {
        std::lock_guard lock(mutex_);
        defaultSource_ = std::move(name);
    }
    changed_.emit();
}

void SimulatedAudioBackend::addSink(AudioSinkInfo sink) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(std::move(sink));
}

void SimulatedAudioBackend::setDefaultSink(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    defaultSink_ = std::move(name);
}

void SimulatedAudioBackend::addSinkInput(SinkInputInfo input) {
    std::lock_guard lock(mutex_);
    sinkInputs_.push_back(std::move(input));
}

void SimulatedAudioBackend::removeSinkInput(std::uint32_t index) {
    std::lock_guard lock(mutex_);
    std::erase_if(sinkInputs_, [&](const SinkInputInfo& s) { return s.index == index; });
}

void SimulatedAudioBackend::failOpens(int count, std::string message, int serverErrorCode) {
    std::lock_guard lock(mutex_);
    failingOpens_ = count;
    failMessage_ = std::move(message);
    failCode_ = serverErrorCode;
}

void SimulatedAudioBackend::failOpensOf(std::string sourceName, std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    std::erase_if(failingSources_, [&](const auto& entry) { return entry.first == sourceName; });
    if (message) failingSources_.emplace_back(std::move(sourceName), std::move(*message));
}

std::vector<SimulatedAudioBackend::OpenedStream> SimulatedAudioBackend::openedStreams() const {
    std::lock_guard lock(mutex_);
    std::vector<OpenedStream> result;
    for (const auto& s : streams_) result.push_back(s->info);
    return result;
}

std::size_t SimulatedAudioBackend::openCount() const {
    std::lock_guard lock(mutex_);
    return streams_.size();
}

bool SimulatedAudioBackend::waitForOpenCount(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, timeout, [&] { return streams_.size() >= count; });
}

std::shared_ptr<SimulatedAudioBackend::StreamState> SimulatedAudioBackend::stream(std::optional<std::size_t> id) const {
    std::lock_guard lock(mutex_);
    if (streams_.empty()) return nullptr;
    const std::size_t at = id.value_or(streams_.size() - 1);
    return at < streams_.size() ? streams_[at] : nullptr;
}

bool SimulatedAudioBackend::deliver(std::span<const float> interleaved, std::optional<std::size_t> id) {
    auto s = stream(id);
    if (!s) return false;
    std::lock_guard callbackLock(s->callbackMutex);
    AudioFormat format;
    {
        std::lock_guard lock(mutex_);
        if (!s->info.open) return false;
        format = s->info.format;
    }
    if (s->callbacks.onData) s->callbacks.onData(interleaved, format);
    return true;
}

bool SimulatedAudioBackend::raise(CaptureStreamEvent event, std::optional<std::size_t> id) {
    auto s = stream(id);
    if (!s) return false;
    std::lock_guard callbackLock(s->callbackMutex);
    {
        std::lock_guard lock(mutex_);
        if (!s->info.open) return false;
    }
    if (s->callbacks.onEvent) s->callbacks.onEvent(event);
    return true;
}

bool SimulatedAudioBackend::raiseLate(CaptureStreamEvent event, std::size_t id) {
    auto s = stream(id);
    if (!s) return false;
    std::lock_guard callbackLock(s->callbackMutex);
    if (s->callbacks.onEvent) s->callbacks.onEvent(event);
    return true;
}

std::vector<AudioSourceInfo> SimulatedAudioBackend::sources() {
    std::lock_guard lock(mutex_);
    if (!serverRunning_) return {};
    return sources_;
}

std::optional<std::string> SimulatedAudioBackend::defaultSourceName() {
    std::lock_guard lock(mutex_);
    if (!serverRunning_) return std::nullopt;
    return defaultSource_;
}

std::optional<AudioSinkInfo> SimulatedAudioBackend::defaultSink() {
    std::lock_guard lock(mutex_);
    if (!serverRunning_) return std::nullopt;
    for (const auto& s : sinks_)
        if (defaultSink_ == s.name) return s;
    return std::nullopt;
}

std::optional<AudioSinkInfo> SimulatedAudioBackend::sink(std::uint32_t index) {
    std::lock_guard lock(mutex_);
    if (!serverRunning_) return std::nullopt;
    for (const auto& s : sinks_)
        if (s.index == index) return s;
    return std::nullopt;
}

std::vector<SinkInputInfo> SimulatedAudioBackend::sinkInputs() {
    std::lock_guard lock(mutex_);
    if (!serverRunning_) return {};
    return sinkInputs_;
}

std::unique_ptr<AudioCaptureStream> SimulatedAudioBackend::openCapture(const CaptureRequest& request,
                                                                       CaptureCallbacks callbacks) {
    std::unique_ptr<AudioCaptureStream> handle;
    {
        std::lock_guard lock(mutex_);
        if (!serverRunning_) throw AudioBackendError::noSoundServer();
        if (failingOpens_ > 0) {
            --failingOpens_;
            throw AudioBackendError(failMessage_, failCode_);
        }
        const std::optional<std::string> name = request.sourceName ? request.sourceName : defaultSource_;
        if (!name) throw AudioBackendError("The sound server has no default source");
        auto source = std::find_if(sources_.begin(), sources_.end(),
                                   [&](const AudioSourceInfo& s) { return s.name == *name; });
        if (source == sources_.end()) throw AudioBackendError("No such source: " + *name);
        for (const auto& [failing, message] : failingSources_)
            if (failing == *name) throw AudioBackendError(message);
        auto state = std::make_shared<StreamState>();
        state->info = OpenedStream{request, source->name, source->format, true};
        state->callbacks = std::move(callbacks);
        streams_.push_back(state);
        handle = std::make_unique<SimulatedStream>(state, mutex_);
    }
    opened_.notify_all();
    return handle;
}

Signal<>& SimulatedAudioBackend::devicesChanged() { return changed_; }

}  // namespace velory
