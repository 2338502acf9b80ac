// AudioBackend: what the audio capture engines need from the sound server. It lists input
// sources (with the server's default), the default sink and the streams applications play
// (sink inputs), opens capture streams on a source, a sink's monitor or one application's
// playback, and tells when devices come and go.
//
// One backend is made at start-up (PulseAudioBackend, or SimulatedAudioBackend in tests)
// and handed by reference to every engine; it must outlive them and the streams it opened.
// The sound server may be absent or come and go while the backend lives: then the lists are
// empty, opening fails, and devicesChanged fires when it goes and again when it is back.
// Every member may be called from any thread, stream callbacks included; a callback must
// never destroy its own stream.
#pragma once

#include "VeloryCore/audio/AudioPCMBuffer.h"
#include "VeloryCore/support/Signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velory {

struct AudioSourceInfo {
    std::uint32_t index = 0;
    std::string name;         // stable across restarts of the server
    std::string description;  // what the user sees; may be empty
    bool isMonitor = false;   // the monitor of a sink, not an input
    AudioFormat format;
    bool operator==(const AudioSourceInfo&) const = default;
};

struct AudioSinkInfo {
    std::uint32_t index = 0;
    std::string name;
    std::string monitorSourceName;
    bool operator==(const AudioSinkInfo&) const = default;
};

// One application's playback stream.
struct SinkInputInfo {
    std::uint32_t index = 0;
    std::uint32_t sinkIndex = 0;
    std::string applicationName;
    std::optional<std::int64_t> processID;
    bool operator==(const SinkInputInfo&) const = default;
};

struct CaptureRequest {
    std::optional<std::string> sourceName;     // none: the server's default source
    std::optional<std::uint32_t> sinkInputIndex;  // record only this playback stream
    std::uint32_t fragmentFrames = 4096;       // how much audio each delivery should carry
    std::string streamName = "Recording";
};

// Something that ended or changed the stream under the consumer.
struct CaptureStreamEvent {
    enum Kind : std::uint8_t { moved, failed };
    Kind kind = failed;
    std::string message;
};

// Samples travel as 32-bit floats in native byte order, interleaved by channel.
// Callbacks of one stream, called one at a time, in order, on a delivery thread of the
// stream (never the server's event thread). Every sample delivered before an event was
// captured before it.
struct CaptureCallbacks {
    std::function<void(std::span<const float> interleaved, const AudioFormat& format)> onData;
    std::function<void(const CaptureStreamEvent& event)> onEvent;
};

// An open capture stream. Destroying it disconnects from the server, delivers what was
// already captured, and returns once no callback of it runs any more.
class AudioCaptureStream {
public:
    virtual ~AudioCaptureStream() = default;
    virtual AudioFormat format() const = 0;
    virtual std::string sourceName() const = 0;
};

// `serverErrorCode` is the sound server's own error number for the failure (PulseAudio's
// pa_context_errno), 0 when the server gave none; callers tell a busy device by it.
class AudioBackendError : public std::runtime_error {
public:
    // The sound server's "device or resource busy" (PA_ERR_BUSY).
    static constexpr int serverBusy = 26;
    // "Connection refused" (PA_ERR_CONNECTIONREFUSED): no sound server runs, or none can be
    // reached; what every open fails with while the backend is not connected.
    static constexpr int serverUnreachable = 6;

    // "No sound server is running or reachable." with serverUnreachable.
    static AudioBackendError noSoundServer() {
        return AudioBackendError("No sound server is running or reachable.", serverUnreachable);
    }
    bool isNoSoundServer() const { return serverErrorCode_ == serverUnreachable; }

    explicit AudioBackendError(const std::string& message, int serverErrorCode = 0)
        : std::runtime_error(message), serverErrorCode_(serverErrorCode) {}
    int serverErrorCode() const { return serverErrorCode_; }

private:
    int serverErrorCode_;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Whether a sound server is connected now. While it is not, the lists are empty and
    // every open fails with AudioBackendError::noSoundServer(); devicesChanged fires when
    // this changes.
    virtual bool isServerConnected() = 0;

    // Listing calls never throw: a server problem gives an empty list or no value.
    virtual std::vector<AudioSourceInfo> sources() = 0;
    virtual std::optional<std::string> defaultSourceName() = 0;
    virtual std::optional<AudioSinkInfo> defaultSink() = 0;
    virtual std::optional<AudioSinkInfo> sink(std::uint32_t index) = 0;
    virtual std::vector<SinkInputInfo> sinkInputs() = 0;

    // Blocks until the stream records or fails; throws AudioBackendError on failure.
    virtual std::unique_ptr<AudioCaptureStream> openCapture(const CaptureRequest& request,
                                                            CaptureCallbacks callbacks) = 0;

    // Emitted on a notifier thread of the backend whenever sources, sinks, sink inputs or
    // the defaults change, the server's going and coming included.
    virtual Signal<>& devicesChanged() = 0;
};

}  // namespace velory
