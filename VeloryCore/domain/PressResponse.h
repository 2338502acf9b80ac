// PressResponse: what a press of the push-to-talk key does. A plain value; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace velory {

struct PressResponse {
    enum Value : std::uint8_t {
        startRecording,
        refuseBusy,  // the previous dictation is still being processed; the user gets a notice
        ignore,      // already recording
    };

    constexpr PressResponse(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 3> allCases{startRecording, refuseBusy, ignore};

    Value value;
};

}  // namespace velory
