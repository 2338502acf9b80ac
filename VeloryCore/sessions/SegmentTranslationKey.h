// SegmentTranslationKey: which segment of a session a translation belongs to, the key of the
// live translation table. A segment is named by the side it came from and its running
// number within that side (monologues use the microphone side only). A plain value; any
// thread.
#pragma once

#include "VeloryCore/audio/DualAudioCapture.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velory {

struct SegmentTranslationKey {
    DualAudioCapture::Channel channel = DualAudioCapture::Channel::microphone;
    std::int64_t index = 0;

    bool operator==(const SegmentTranslationKey& other) const {
        return channel == other.channel && index == other.index;
    }
};

}  // namespace velory

template <>
struct std::hash<velory::SegmentTranslationKey> {
    std::size_t operator()(const velory::SegmentTranslationKey& key) const noexcept {
        // The channel first, then the index, combined as boost::hash_combine does.
        std::size_t seed = std::hash<int>{}(static_cast<int>(key.channel.value));
        seed ^= std::hash<std::int64_t>{}(key.index) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
