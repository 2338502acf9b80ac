// StreamingTranscriptionEngine: the contract of a live engine that transcribes one audio
// channel while it is being captured. Engines are shared (by the window that creates them
// and the pipeline that drives them), so they are held by shared_ptr and never copied.
//
// Expected order: set onUpdate and onError, start(), any number of append(), then finish()
// or cancel(). One instance serves one session.
//
// Threads: append() runs on the audio capture thread and never waits for recognition;
// start() and finish() block and may run on any worker thread; cancel() may come from any
// thread at any time. onUpdate and onError are called from the engine's own worker thread,
// never under its lock; receivers hop to the GUI thread themselves.
#pragma once

#include "VeloryCore/support/CallbackSlot.h"
#include "VeloryCore/transcription/StreamingTranscriptionUpdate.h"

#include <exception>
#include <span>

namespace velory {

class StreamingTranscriptionEngine {
public:
    StreamingTranscriptionEngine() = default;
    StreamingTranscriptionEngine(const StreamingTranscriptionEngine&) = delete;
    StreamingTranscriptionEngine& operator=(const StreamingTranscriptionEngine&) = delete;
    virtual ~StreamingTranscriptionEngine() = default;

    // Receives every update; empty means updates are dropped.
    CallbackSlot<void(const StreamingTranscriptionUpdate&)> onUpdate;
    // Receives failures that happen after start() returned (the result stream failing for
    // good, a restart that could not be made); empty means they are dropped.
    CallbackSlot<void(std::exception_ptr)> onError;

    // Prepares recognition for the engine's language and begins it; throws on failure and
    // when the engine is already running. After a normal return the engine accepts audio.
    virtual void start() = 0;

    // Hands over 16 kHz mono float samples. Audio given while the engine is not running,
    // or an empty span, is dropped without notice. Never throws.
    virtual void append(std::span<const float> samples) = 0;

    // Ends the input, waits until the results for all audio appended so far have been
    // delivered through onUpdate, then releases the engine's resources. Throws when the
    // engine is not running and when the recogniser fails to finalise. After a normal
    // return no further update arrives.
    virtual void finish() = 0;

    // Stops recognition at once, drops undelivered results and releases resources in the
    // background. Safe at any time and more than once; reports nothing through onError.
    // An update already on its way may still arrive.
    virtual void cancel() = 0;
};

}  // namespace velory
