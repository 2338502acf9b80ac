// DictationActivity: the phases of one dictation, as the push-to-talk rules see them.
// A plain value; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace velory {

struct DictationActivity {
    enum Value : std::uint8_t { idle, recording, processing, completed, failed };

    constexpr DictationActivity(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 5> allCases{idle, recording, processing, completed, failed};

    Value value;
};

}  // namespace velory
