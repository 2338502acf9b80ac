// RAII holders for whisper.cpp's C objects. A context holds one loaded model and is only
// read while decoding; a state holds the buffers of one decode, so every concurrent decode
// needs its own. Destroying a holder frees the object; moves are noexcept.
#pragma once

#include <whisper.h>

#include <memory>

namespace velory::whisper {

struct ContextDeleter {
    void operator()(whisper_context* context) const noexcept { whisper_free(context); }
};
struct StateDeleter {
    void operator()(whisper_state* state) const noexcept { whisper_free_state(state); }
};

using ContextPtr = std::unique_ptr<whisper_context, ContextDeleter>;
using StatePtr = std::unique_ptr<whisper_state, StateDeleter>;

}  // namespace velory::whisper
