// StreamingTranscriptionUpdate: one report of a live engine. Volatile text is provisional
// and replaced by a later update for the same stretch; final text is settled. Offsets are
// seconds on the engine's audio time line (from the first sample of the session), not
// wall-clock times. A plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace velory {

struct StreamingTranscriptionUpdate {
    // `volatile` is a C++ keyword, hence the trailing underscores.
    enum class Phase : std::uint8_t { volatile_, final_ };

    Phase phase = Phase::volatile_;
    std::string text;
    double startOffset = 0;
    double endOffset = 0;

    bool operator==(const StreamingTranscriptionUpdate&) const = default;
};

}  // namespace velory
