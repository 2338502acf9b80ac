// AudioCaptureEngine: records the microphone for push-to-talk dictation. Between start()
// and stop() it keeps every buffer the capture stream delivers, in 4,096-frame buffers in
// the input's own format, and publishes the live input level (0 to 1). When the input is
// reconfigured in the middle of a recording (the source went away, or the server moved the
// stream), it restarts capture on its own serial worker, on the chosen device when it is
// still there and on the default source otherwise, up to 5 times per recording. When it
// cannot go on, it stops, keeps what it recorded for stop(), moves to the error state and
// calls onError: deviceNotFound, naming the lost input, when no input is left to go on
// with (the sound server went away, say); engineStartFailed for any other reason.
//
// The application owns one engine for the whole run; the settings window makes its own
// for the microphone test. start(), stop() and the readers may be called from any thread,
// the readers also from onError, start() and stop() not. onError is called on the engine's
// restart worker; stop() waits until it has returned, so it must not wait for the thread
// that calls stop().
#pragma once

#include "VeloryCore/audio/AudioResampler.h"
#include "VeloryCore/audio/CapturedAudio.h"
#include "VeloryCore/platform/AudioBackend.h"
#include "VeloryCore/support/CallbackSlot.h"
#include "VeloryCore/support/SerialWorker.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace velory {

struct AudioCaptureState {
    enum Kind : std::uint8_t { idle, recording, error };
    Kind kind = idle;
    std::string message;  // for error

    static AudioCaptureState makeIdle() { return {idle, {}}; }
    static AudioCaptureState makeRecording() { return {recording, {}}; }
    static AudioCaptureState makeError(std::string text) { return {error, std::move(text)}; }
    bool operator==(const AudioCaptureState&) const = default;
};

// `serverErrorCode` carries the sound server's error number when the backend failed with
// one (AudioBackendError::serverErrorCode), else 0.
class AudioCaptureError : public std::runtime_error {
public:
    enum Kind : std::uint8_t { deviceNotFound, engineStartFailed, notRecording };
    AudioCaptureError(Kind kind, std::string detail = {}, int serverErrorCode = 0);
    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    int serverErrorCode() const { return serverErrorCode_; }

private:
    Kind kind_;
    std::string detail_;
    int serverErrorCode_;
};

class AudioCaptureEngine {
public:
    static constexpr std::uint32_t kBufferFrames = 4096;
    static constexpr std::int64_t kMaxRestartsPerRecording = 5;

    explicit AudioCaptureEngine(AudioBackend& backend);
    ~AudioCaptureEngine();
    AudioCaptureEngine(const AudioCaptureEngine&) = delete;
    AudioCaptureEngine& operator=(const AudioCaptureEngine&) = delete;

    // Starts recording from the device with that id (decimal source index), or from the
    // default source. Does nothing while a recording runs. Throws AudioCaptureError
    // (engineStartFailed, with the sound server's error code when it gave one) when
    // capture cannot start.
    void start(const std::optional<std::string>& deviceID = std::nullopt);
    // Ends the recording and hands over every buffer, the last partial one included. Also
    // hands over what a recording that ended in error kept. Throws notRecording otherwise.
    CapturedAudio stop();
    // stop(), and the recording as 16 kHz mono samples instead of its buffers. The buffers
    // were converted as they were captured, so the end of a long recording leaves little to
    // do; the samples are what convertTo16kMono gives for the buffers stop() would hand over.
    std::vector<float> stopAndConvert();

    static std::vector<float> convertTo16kMono(const CapturedAudio& audio);

    AudioCaptureState state() const;
    float currentInputLevel() const;
    bool isRecording() const;
    // Restarts made in the current recording.
    std::int64_t restartsThisRecording() const;

    CallbackSlot<void(const AudioCaptureError&)> onError;

    // Waits until the restart work queued so far has run (for tests and the bench).
    void waitForRestarts();

private:
    void startEngine(std::int64_t generation, const AudioSourceInfo& source);
    void stopEngine();
    void handleConfigurationChange(std::int64_t generation, std::uint64_t streamSerial, std::string reason);
    void append(std::uint64_t streamSerial, std::span<const float> interleaved, const AudioFormat& format);
    void flushPendingLocked();
    void keepBufferLocked(AudioPCMBuffer buffer);
    std::pair<CapturedAudio, std::vector<float>> stopRecording();

    AudioBackend& backend_;

    // lock_ guards the recording's data and what readers see; the capture stream's delivery
    // thread takes it for each fragment.
    mutable std::mutex lock_;
    std::vector<AudioPCMBuffer> recordedBuffers_;
    AudioPCMBuffer pending_;  // the buffer being filled up to kBufferFrames
    StreamingTo16kMono converted_;  // the kept buffers, converted as they come
    bool isRecording_ = false;
    bool holdsFailedRecording_ = false;
    // onError of a failed recording is being called; stop() hands the recording over only
    // after it returned, so no callback of a recording comes after its stop().
    bool errorInFlight_ = false;
    std::condition_variable errorDelivered_;
    std::uint64_t activeStreamSerial_ = 0;
    AudioCaptureState state_;
    float currentInputLevel_ = 0.0F;

    // engineLock_ serialises start, stop and restart, and guards the fields below. Order:
    // engineLock_ first, lock_ inside it, never the reverse.
    mutable std::mutex engineLock_;
    std::unique_ptr<AudioCaptureStream> stream_;
    std::optional<std::string> selectedDeviceID_;
    std::string deviceName_;  // what the user calls the input being recorded
    std::int64_t restartsThisRecording_ = 0;
    std::int64_t recordingGeneration_ = 0;
    std::uint64_t nextStreamSerial_ = 0;

    SerialWorker restartWorker_;  // last member: stopped first, before the stream goes
};

}  // namespace velory
