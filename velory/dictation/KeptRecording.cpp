/*
 * Pairs one WAV file on disk with details held in memory, and the details decide whether anything
 * counts as kept. They are set only after the file is written and dropped before it is removed.
 */
#include "velory/dictation/KeptRecording.h"

#include "VeloryCore/audio/SpoolFolder.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace velory::app {

KeptRecording::KeptRecording(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code ignored;
    std::filesystem::remove(path(), ignored);
}

std::filesystem::path KeptRecording::defaultFolder() { return SpoolFolder::cacheFolder() / "kept"; }

bool KeptRecording::keep(std::span<const std::uint8_t> wav, Details details) {
    // Discarding first means a failed write leaves no details behind, so read() and expiry()
    // report nothing kept.
    discard();
    if (!SpoolFolder::writePrivateFile(folder_, kFileName, wav)) return false;
    details_ = std::move(details);
    return true;
}

std::optional<std::vector<std::uint8_t>> KeptRecording::read() const {
    if (!details_) return std::nullopt;
    std::ifstream file(path(), std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

std::optional<Clock::WallTime> KeptRecording::expiry() const {
    if (!details_) return std::nullopt;
    // A recording kept at noon expires at noon the next day by elapsed hours.
    return details_->keptAt + std::chrono::duration_cast<Clock::WallTime::duration>(kLifetime);
}

void KeptRecording::discard() {
    details_.reset();
    std::error_code ignored;
    std::filesystem::remove(path(), ignored);
}

}  // namespace velory::app
