// ShortcutRecording: one recording of the shortcut recorder, as a plain state machine fed
// with the keys the recorder's field receives. It starts on a click in the field and ends
// with a chord or Escape:
//
// - a modifier going down or up only changes what is shown ("Ctrl+Alt+…"); a modifier
//   tapped alone leaves the recording running and records nothing;
// - a key that ShortcutChordRule refuses is reported with its verdict, and the recording
//   goes on;
// - a chord it accepts is captured on its key's press and recorded when that key comes up
//   again, so the key still held (and repeating) never reaches the shortcut just made;
// - Escape ends it with nothing recorded; so does losing the keyboard before a chord, while
//   a captured chord is recorded then.
//
// Owned by the recorder widget; GUI thread (no Qt objects, so tests drive it directly).
#pragma once

#include "velory/dictation/ShortcutChordRule.h"

#include <QKeyCombination>

namespace velory::app {

class ShortcutRecording {
public:
    enum class State { idle, recording, captured };

    struct Step {
        enum Kind {
            ignored,    // nothing for the recording (not recording, a repeat...)
            pending,    // still recording: what is held changed
            refused,    // still recording: `verdict` says why the key is no shortcut
            captured,   // `chord` accepted, recorded when its key comes up
            recorded,   // ended with `chord`
            cancelled,  // ended with nothing
        };
        Kind kind = ignored;
        ShortcutChordRule::Verdict verdict = ShortcutChordRule::Verdict::accepted;
        QKeyCombination chord;

        bool operator==(const Step&) const = default;
    };

    // Starts a recording; a running one goes on.
    void start();
    Step press(Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false);
    Step release(Qt::Key key, Qt::KeyboardModifiers modifiers);
    // The field lost the keyboard (focus elsewhere, hidden): a captured chord is recorded,
    // an unfinished recording cancelled.
    Step interrupt();

    State state() const { return state_; }
    bool isActive() const { return state_ != State::idle; }
    // The modifiers held down now, while recording.
    Qt::KeyboardModifiers heldModifiers() const { return held_; }
    // The captured chord, in the captured state.
    QKeyCombination capturedChord() const { return chord_; }

private:
    State state_ = State::idle;
    Qt::KeyboardModifiers held_ = Qt::NoModifier;
    QKeyCombination chord_;
};

}  // namespace velory::app
