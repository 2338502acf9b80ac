#include "VeloryCore/sessions/StreamingSegmentCollector.h"

#include "VeloryCore/support/IcuText.h"

namespace velory {

StreamingSegmentCollector::StreamingSegmentCollector(DualAudioCapture::Channel channel, double paragraphGap)
    : channel_(channel), paragraphGap_(paragraphGap) {}

void StreamingSegmentCollector::handle(const StreamingTranscriptionUpdate& update) {
    if (update.phase == StreamingTranscriptionUpdate::Phase::volatile_) {
        onVolatile(update.text);
        return;
    }
    std::string text = icutext::toUtf8(icutext::trimmed(icutext::fromUtf8(update.text)));
    // A blank final changes nothing, not even the volatile text shown.
    if (text.empty()) return;

    TranscribedSegment segment;
    bool paragraphBreak = false;
    {
        std::lock_guard lock(mutex_);
        // Measured from the previous segment's end; an overlap gives a negative gap.
        paragraphBreak = nextIndex_ > 0 && update.startOffset - lastSegmentEndOffset_ > paragraphGap_;
        segment = TranscribedSegment{nextIndex_, update.startOffset, update.endOffset, std::move(text), channel_,
                                     std::nullopt};
        ++nextIndex_;
        lastSegmentEndOffset_ = update.endOffset;
        segments_.push_back(segment);
    }
    onVolatile(std::string());
    onFinal(segment, paragraphBreak);
}

std::vector<TranscribedSegment> StreamingSegmentCollector::segments() const {
    std::lock_guard lock(mutex_);
    return segments_;
}

}  // namespace velory
