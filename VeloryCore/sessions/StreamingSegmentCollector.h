// StreamingSegmentCollector: sits between one live transcription engine and a session
// pipeline. Volatile text passes straight through; every final result that is not blank
// becomes a numbered TranscribedSegment of the collector's channel, is kept, and is told
// to the owner with whether it starts a new paragraph (it begins more than paragraphGap
// seconds after the previous segment ended). Nothing is ever removed, and the numbers run
// on for the collector's whole life.
//
// Ownership: held by shared_ptr by its session pipeline; the engine's update handler
// refers to it weakly.
//
// Threads: handle() may be called from any thread (the engine's result thread) and
// segments() from any other at the same time. onFinal and onVolatile run on the thread
// that called handle(), after the lock is released. A session pipeline may hold its own
// lock while it calls into the collector, never the other way round.
#pragma once

#include "VeloryCore/audio/DualAudioCapture.h"
#include "VeloryCore/sessions/TranscribedSegment.h"
#include "VeloryCore/support/CallbackSlot.h"
#include "VeloryCore/transcription/StreamingTranscriptionUpdate.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velory {

class StreamingSegmentCollector {
public:
    // `paragraphGap` in seconds (the session pipelines give 3).
    StreamingSegmentCollector(DualAudioCapture::Channel channel, double paragraphGap);
    StreamingSegmentCollector(const StreamingSegmentCollector&) = delete;
    StreamingSegmentCollector& operator=(const StreamingSegmentCollector&) = delete;

    void handle(const StreamingTranscriptionUpdate& update);

    // A copy of every segment made so far, in arrival order.
    std::vector<TranscribedSegment> segments() const;

    // A new segment and whether a paragraph starts with it.
    CallbackSlot<void(const TranscribedSegment& segment, bool paragraphBreak)> onFinal;
    // The volatile text exactly as the engine gave it; empty when it is over (a final came).
    CallbackSlot<void(const std::string& text)> onVolatile;

private:
    const DualAudioCapture::Channel channel_;
    const double paragraphGap_;

    mutable std::mutex mutex_;
    std::vector<TranscribedSegment> segments_;
    std::int64_t nextIndex_ = 0;
    double lastSegmentEndOffset_ = 0;
};

}  // namespace velory
