// TranscribedSegment: one piece of a session's transcript, as the chunked and the streaming
// pipelines both produce it. (channel, index) identifies it within a session; offsets are
// seconds of recorded audio of its channel (paused stretches do not count). The speaker
// label stays empty until the session's stop labels it. A plain value; any thread.
#pragma once

#include "VeloryCore/audio/DualAudioCapture.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velory {

struct TranscribedSegment {
    std::int64_t index = 0;  // running number within the channel (gaps where chunks were dropped)
    double startOffset = 0;  // seconds
    double endOffset = 0;    // seconds
    std::string text;        // cleaned transcript
    DualAudioCapture::Channel channel = DualAudioCapture::Channel::microphone;
    std::optional<std::string> speakerLabel;

    bool operator==(const TranscribedSegment& other) const {
        return index == other.index && startOffset == other.startOffset && endOffset == other.endOffset &&
               text == other.text && channel == other.channel && speakerLabel == other.speakerLabel;
    }
};

}  // namespace velory
