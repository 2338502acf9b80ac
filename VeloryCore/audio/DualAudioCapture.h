// DualAudioCapture: records a meeting, the microphone (what the user says) and the system's
// audio output (what the others say) side by side, and delivers both as tagged chunks of
// 16 kHz mono float samples stamped with the seconds since the capture started, together
// with the levels of both channels. System audio starts first; a microphone that cannot
// start never leaves system audio running. The microphone is not restarted when its device
// changes in the middle of a meeting; a channel the server ends is reported by onError.
//
// The meeting pipeline owns one per meeting and calls start() and stop() from one thread at
// a time (a pause is a stop, resuming a new start). Microphone chunks and levels arrive on
// the microphone stream's delivery thread, system chunks on the system capture's, so the
// callbacks may run at the same time on two threads; they must not call start() or stop().
#pragma once

#include "VeloryCore/audio/SystemAudioCapture.h"

#include <array>
#include <functional>
#include <string_view>

namespace velory {

class DualAudioCapture {
public:
    struct Channel {
        enum Value : std::uint8_t { microphone, systemAudio };
        constexpr Channel(Value v) : value(v) {}
        constexpr operator Value() const { return value; }
        static constexpr std::array<Value, 2> allCases{microphone, systemAudio};
        std::string_view rawValue() const;
        static std::optional<Channel> fromRawValue(std::string_view text);
        Value value;
    };

    struct AudioChunk {
        Channel channel = Channel::microphone;
        std::vector<float> pcmData;  // 16 kHz mono
        double timestamp = 0.0;      // seconds since start, taken at delivery
        bool operator==(const AudioChunk& other) const {
            return channel == other.channel && pcmData == other.pcmData && timestamp == other.timestamp;
        }
    };

    class DualCaptureError : public std::runtime_error {
    public:
        enum Kind : std::uint8_t {
            alreadyCapturing,
            notCapturing,
            microphonePermissionDenied,
            screenRecordingPermissionDenied,
            microphoneFormatUnsupported,  // no converter to 16 kHz mono for the microphone's format
        };
        explicit DualCaptureError(Kind kind, std::string detail = {});
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    // Makes the microphone's converter; no value when the format cannot be converted.
    using ConverterFactory = std::function<std::unique_ptr<AudioStreamConverter>(const AudioFormat&)>;

    explicit DualAudioCapture(AudioBackend& backend, Clock& clock = Clock::system(),
                              ConverterFactory makeConverter = &AudioStreamConverter::make);
    ~DualAudioCapture();
    DualAudioCapture(const DualAudioCapture&) = delete;
    DualAudioCapture& operator=(const DualAudioCapture&) = delete;

    // Throws DualCaptureError, SystemAudioCapture::CaptureError, or AudioBackendError when
    // the microphone stream cannot be opened.
    void start(const std::optional<std::string>& micDeviceID, const SystemAudioCapture::CaptureSource& source);
    // Stops both channels; audio still in flight is delivered first. Throws notCapturing,
    // or the system capture's error.
    void stop();
    bool isActive() const;
    // The source the microphone records from; none while no capture runs. From the thread
    // that calls start() and stop().
    std::optional<std::string> microphoneSourceName() const;
    // Logs once per channel what it had to drop since the last report (the meeting's end).
    void reportDroppedAudio();

    CallbackSlot<void(const AudioChunk& chunk)> onAudioChunk;
    CallbackSlot<void(float micLevel, float systemLevel)> onInputLevels;
    CallbackSlot<void(Channel channel, const std::string& description)> onError;

private:
    void handleMicrophone(std::span<const float> interleaved, const AudioFormat& format);
    void handleMicrophoneEvent(const CaptureStreamEvent& event);
    void deliverMicrophone(std::vector<float> samples);
    void resetLocked();

    AudioBackend& backend_;
    Clock& clock_;
    ConverterFactory makeConverter_;

    mutable std::mutex lock_;
    bool isActive_ = false;
    bool systemFailed_ = false;
    std::optional<Clock::MonotonicTime> startTime_;
    std::unique_ptr<AudioStreamConverter> micConverter_;
    float micLevel_ = 0.0F;
    float systemLevel_ = 0.0F;

    std::unique_ptr<AudioCaptureStream> micStream_;  // touched by start() and stop() only
    DroppedAudio dropped_;  // of the microphone

    // Last, so it goes first: its stream's deliveries end while the fields above still live.
    SystemAudioCapture systemCapture_;
};

}  // namespace velory
