// KeptRecording: the recording of the last dictation whose transcription failed, kept on
// disk so that it can be transcribed again instead of being lost to a network blip or a
// refused key. One recording at a time: keeping a new one replaces the old.
//
// The audio is the 16 kHz mono WAV of the dictation, written as a 0600 file in a private
// 0700 folder under the cache folder ($XDG_CACHE_HOME/velory/kept). Its details (when it
// was kept, how long it is, the language it was recorded in) live only in memory: a file
// left by an earlier run cannot be offered again and is removed when the next instance
// starts. Nothing here logs: the audio and its path are the user's speech.
//
// Owned by the dictation controller; GUI thread only (the files are small: at most the
// five minutes a dictation may last).
#pragma once

#include "VeloryCore/support/Clock.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velory::app {

class KeptRecording {
public:
    // After this long a kept recording is deleted, retried or not.
    static constexpr std::chrono::hours kLifetime{24};
    static constexpr const char* kFileName = "dictation.wav";

    struct Details {
        Clock::WallTime keptAt{};
        double durationSeconds = 0;
        std::string language;  // the recording's language; empty: detect

        bool operator==(const Details&) const = default;
    };

    // Removes whatever an earlier run left in `folder`.
    explicit KeptRecording(std::filesystem::path folder);
    KeptRecording(const KeptRecording&) = delete;
    KeptRecording& operator=(const KeptRecording&) = delete;

    // $XDG_CACHE_HOME/velory/kept (see SpoolFolder::cacheFolder).
    static std::filesystem::path defaultFolder();

    // Writes `wav` as the kept recording, replacing the one kept before. False when it
    // could not be written: nothing is kept then.
    bool keep(std::span<const std::uint8_t> wav, Details details);
    bool has() const { return details_.has_value(); }
    const std::optional<Details>& details() const { return details_; }
    // The kept WAV; none when nothing is kept or the file cannot be read.
    std::optional<std::vector<std::uint8_t>> read() const;
    // When the kept recording reaches the end of its lifetime; none when nothing is kept.
    std::optional<Clock::WallTime> expiry() const;
    void discard();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path path() const { return folder_ / kFileName; }

private:
    std::filesystem::path folder_;
    std::optional<Details> details_;
};

}  // namespace velory::app
