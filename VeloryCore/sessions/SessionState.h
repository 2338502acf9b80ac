// SessionState: the state machine a session manager keeps and its window mirrors. The
// meeting and the monologue manager each have a type of their own (the template's tag),
// with the same six cases and the same equality: `recording` compares its elapsed seconds
// as floating-point numbers, `error` its description, the other cases by case alone.
// A plain value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace velory {

struct SessionStateData {
    enum class Kind : std::uint8_t { idle, preparing, recording, paused, stopping, error };

    Kind kind = Kind::idle;
    double elapsed = 0;   // recording: seconds since the session's start, pauses included
    std::string message;  // error: the failure's description

    bool operator==(const SessionStateData& other) const {
        if (kind != other.kind) return false;
        if (kind == Kind::recording) return elapsed == other.elapsed;
        if (kind == Kind::error) return message == other.message;
        return true;
    }
};

template <typename Owner>
struct BasicSessionState : SessionStateData {
    BasicSessionState() = default;
    explicit BasicSessionState(SessionStateData data) : SessionStateData(std::move(data)) {}

    static BasicSessionState idle() { return make(Kind::idle); }
    static BasicSessionState preparing() { return make(Kind::preparing); }
    static BasicSessionState recording(double elapsed) { return make(Kind::recording, elapsed); }
    static BasicSessionState paused() { return make(Kind::paused); }
    static BasicSessionState stopping() { return make(Kind::stopping); }
    static BasicSessionState error(std::string description) { return make(Kind::error, 0, std::move(description)); }

    // The same case and payload in another manager's type.
    template <typename Other>
    static BasicSessionState from(const BasicSessionState<Other>& other) {
        return BasicSessionState(static_cast<const SessionStateData&>(other));
    }

    bool operator==(const BasicSessionState& other) const {
        return static_cast<const SessionStateData&>(*this) == static_cast<const SessionStateData&>(other);
    }

private:
    static BasicSessionState make(Kind kind, double elapsed = 0, std::string message = {}) {
        return BasicSessionState(SessionStateData{kind, elapsed, std::move(message)});
    }
};

}  // namespace velory
