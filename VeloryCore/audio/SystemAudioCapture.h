// SystemAudioCapture: records what the computer plays, as 16 kHz mono float samples, with
// a live level and the time since capture started. All system audio is the monitor of the
// default sink; one application's audio is the monitor of the sink it plays to, restricted
// to its own playback stream, so other applications on that sink are not heard.
// Applications are named by their process id in decimal.
//
// Owned by the dual capture of a meeting. start() and stop() are blocking calls for one
// controlling thread at a time. The callbacks run on the capture stream's delivery thread,
// one buffer at a time in arrival order; they must not call start() or stop().
#pragma once

#include "VeloryCore/audio/AudioStreamConverter.h"
#include "VeloryCore/audio/DroppedAudio.h"
#include "VeloryCore/platform/AudioBackend.h"
#include "VeloryCore/support/CallbackSlot.h"
#include "VeloryCore/support/Clock.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velory {

class SystemAudioCapture {
public:
    struct CaptureSource {
        enum Kind : std::uint8_t { application, allSystemAudio };
        Kind kind = allSystemAudio;
        std::string applicationID;  // for application: the process id in decimal

        static CaptureSource allAudio() { return {allSystemAudio, {}}; }
        static CaptureSource ofApplication(std::string id) { return {application, std::move(id)}; }
        bool operator==(const CaptureSource&) const = default;
    };

    class CaptureError : public std::runtime_error {
    public:
        enum Kind : std::uint8_t {
            applicationNotFound,
            streamStartFailed,
            permissionDenied,
            noContentAvailable,
            notCapturing,
            streamFailed,  // the server ended a running capture
            noSoundServer,  // no sound server runs, or none can be reached
        };
        CaptureError(Kind kind, std::string detail = {});
        Kind kind() const { return kind_; }
        const std::string& detail() const { return detail_; }
        bool operator==(const CaptureError& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

    private:
        Kind kind_;
        std::string detail_;
    };

    struct RunningApplication {
        std::string applicationID;  // process id in decimal
        std::string applicationName;
        bool operator==(const RunningApplication&) const = default;
    };

    explicit SystemAudioCapture(AudioBackend& backend, Clock& clock = Clock::system());
    ~SystemAudioCapture();
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    // Does nothing while capturing (the running capture keeps its source). Throws
    // CaptureError.
    void start(const CaptureSource& source);
    // Ends the capture; audio still in flight is delivered before it returns. Throws
    // notCapturing when no capture runs, also after the server ended it.
    void stop();
    bool isCapturing() const;

    // Applications playing sound now, one entry per process, in the server's order,
    // without this process.
    std::vector<RunningApplication> availableApplications();

    // Capture of other applications' audio needs no permission on this platform.
    static bool hasScreenRecordingPermission() { return true; }
    static void requestScreenRecordingPermission() {}

    // Logs once what the captures since the last report had to drop, if anything.
    void reportDroppedAudio();

    CallbackSlot<void(std::span<const float> samples, double offsetSeconds)> onAudioBuffer;
    CallbackSlot<void(float level)> onInputLevel;
    // Called once when the server ends a running capture with an error (the application
    // quit, the sink went away); the capture is then stopped.
    CallbackSlot<void(const CaptureError& error)> onError;

private:
    void handleAudio(std::span<const float> interleaved, const AudioFormat& format);
    void handleEvent(const CaptureStreamEvent& event);
    void deliver(std::span<const float> samples);

    AudioBackend& backend_;
    Clock& clock_;
    std::mutex control_;  // one start or stop at a time; never taken by the delivery thread

    mutable std::mutex lock_;
    std::unique_ptr<AudioCaptureStream> stream_;  // closed outside lock_
    bool isCapturing_ = false;
    bool streamEnded_ = false;
    std::string endReason_;
    std::optional<Clock::MonotonicTime> sessionStartTime_;

    // Used only by the delivery thread while a stream lives, then by stop() after it closed.
    std::unique_ptr<AudioStreamConverter> converter_;
    std::vector<float> converted_;
    std::vector<float> channel0_;
    DroppedAudio dropped_;
};

}  // namespace velory
