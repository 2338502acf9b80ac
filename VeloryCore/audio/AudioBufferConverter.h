// AudioBufferConverter: turns the system's internal audio (32-bit float samples, mono,
// 16 kHz, native byte order, no header) into the WAV file every transcription provider
// takes (44-byte header, 16-bit PCM, mono, 16 kHz), and tells whether such audio is
// silence. Stateless; every function may be called from any thread.
//
// Each operation comes in two forms: over float samples, and over a raw byte buffer of
// native-order floats as it comes from a file or a socket, where one to three trailing
// bytes that do not form a whole sample are ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velory {

struct AudioBufferConverter {
    static constexpr std::size_t kWavHeaderByteCount = 44;
    static constexpr std::uint32_t kSampleRateHz = 16000;
    // Samples whose magnitude is at least this count as sound; anything quieter is silence.
    static constexpr float kSilenceMagnitude = 0.001f;

    // The complete WAV file: header followed by int16PCMData. Throws std::length_error when
    // the 16-bit data would not fit the header's 32-bit size fields (over 4 GiB).
    static std::vector<std::uint8_t> wavData(std::span<const float> samples);
    static std::vector<std::uint8_t> wavData(std::span<const std::uint8_t> float32Bytes);

    // The samples as signed 16-bit little-endian integers, without a header. Each sample is
    // clamped to [-1, 1], scaled by 32767 and truncated toward zero, so full scale gives
    // +/-32767 and -32768 never occurs. A NaN sample gives 0; infinities clamp.
    static std::vector<std::uint8_t> int16PCMData(std::span<const float> samples);
    static std::vector<std::uint8_t> int16PCMData(std::span<const std::uint8_t> float32Bytes);

    // The 44-byte header of a 16 kHz mono 16-bit PCM WAV whose data section holds
    // `dataByteCount` bytes. Requires dataByteCount <= UINT32_MAX - 36.
    static std::array<std::uint8_t, kWavHeaderByteCount> wavHeader(std::uint32_t dataByteCount);

    // True when no sample reaches kSilenceMagnitude; empty audio is silent, NaN is silent.
    static bool isSilent(std::span<const float> samples);
    static bool isSilent(std::span<const std::uint8_t> float32Bytes);
};

}  // namespace velory
