// SimulatedAudioBackend: an AudioBackend that tests drive. The test sets up sources, sinks
// and playback streams, and pushes samples or events into the open capture streams; they
// reach the consumer synchronously on the test's thread, in the same shape the real server
// delivers them. Every member may be called from any thread.
#pragma once

#include "VeloryCore/platform/AudioBackend.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velory {

class SimulatedAudioBackend final : public AudioBackend {
public:
    SimulatedAudioBackend();
    ~SimulatedAudioBackend() override;

    // The scene.
    void addSource(AudioSourceInfo source);
    // Removes the source; streams recording from it fail as the server kills them.
    void removeSource(const std::string& name);
    void setDefaultSource(std::optional<std::string> name);
    void addSink(AudioSinkInfo sink);
    void setDefaultSink(std::optional<std::string> name);
    void addSinkInput(SinkInputInfo input);
    void removeSinkInput(std::uint32_t index);
    // The next `count` opens fail with `message` and the sound server's error code
    // `serverErrorCode` (AudioBackendError::serverBusy for a busy device; 0: none).
    void failOpens(int count, std::string message, int serverErrorCode = 0);
    // Every open of that source fails with `message` (none: opens of it work again).
    void failOpensOf(std::string sourceName, std::optional<std::string> message);

    // The sound server goes away: open streams fail ("Connection terminated"), the lists
    // are empty and opens fail with noSoundServer() until startServer(); devicesChanged
    // fires each time. The scene set up before comes back with the server.
    void stopServer();
    void startServer();

    // The streams. Ids count opens from 0.
    struct OpenedStream {
        CaptureRequest request;
        std::string sourceName;
        AudioFormat format;
        bool open = false;
    };
    std::vector<OpenedStream> openedStreams() const;
    std::size_t openCount() const;
    // Waits until at least `count` streams were opened; false when the timeout passed.
    bool waitForOpenCount(std::size_t count, std::chrono::milliseconds timeout) const;
    // Delivers interleaved samples to an open stream (the latest one when id is omitted).
    // Returns false when that stream is not open.
    bool deliver(std::span<const float> interleaved, std::optional<std::size_t> id = std::nullopt);
    bool raise(CaptureStreamEvent event, std::optional<std::size_t> id = std::nullopt);
    // Calls a stream's event callback even after the stream closed: a notice that was
    // already on its way when the consumer moved on.
    bool raiseLate(CaptureStreamEvent event, std::size_t id);

    bool isServerConnected() override;
    std::vector<AudioSourceInfo> sources() override;
    std::optional<std::string> defaultSourceName() override;
    std::optional<AudioSinkInfo> defaultSink() override;
    std::optional<AudioSinkInfo> sink(std::uint32_t index) override;
    std::vector<SinkInputInfo> sinkInputs() override;
    std::unique_ptr<AudioCaptureStream> openCapture(const CaptureRequest& request,
                                                    CaptureCallbacks callbacks) override;
    Signal<>& devicesChanged() override;

    struct StreamState;

private:
    std::shared_ptr<StreamState> stream(std::optional<std::size_t> id) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    std::vector<AudioSourceInfo> sources_;
    std::vector<AudioSinkInfo> sinks_;
    std::vector<SinkInputInfo> sinkInputs_;
    std::optional<std::string> defaultSource_;
    std::optional<std::string> defaultSink_;
    bool serverRunning_ = true;
    int failingOpens_ = 0;
    std::string failMessage_;
    int failCode_ = 0;
    std::vector<std::pair<std::string, std::string>> failingSources_;
    std::vector<std::shared_ptr<StreamState>> streams_;
    Signal<> changed_;
};

}  // namespace velory
