// ctest-qt-platform: offscreen
// One recording of the shortcut recorder as a state machine: a table of key sequences, as
// the desktop reports them (a modifier's own press carries the modifiers held before it,
// its release those held before the release), with the step each key gives.
#include "velory/settings/ShortcutRecording.h"

#include <QKeySequence>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velory::app {
namespace {

using Step = ShortcutRecording::Step;
using Verdict = ShortcutChordRule::Verdict;

// One event of a sequence. The defaults serve lost(), which has no key: the loop below passes
// nothing to interrupt(), so neither field is read for it.
struct Key {
    enum Action { down, up, repeat, lost } action;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

Key down(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { return {Key::down, key, modifiers}; }
Key up(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { return {Key::up, key, modifiers}; }
Key repeat(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { return {Key::repeat, key, modifiers}; }
Key lost() { return {Key::lost}; }

// Writes a step as words, so a whole sequence compares as a list of strings and a failing row
// prints readably. The kind is the index into kinds, so the words must stand in the order of the
// enum's values: a kind added in the middle would shift the words after it.
std::string text(const Step& step) {
    static const char* const kinds[] = {"ignored", "pending", "refused", "captured", "recorded", "cancelled"};
    std::string out = kinds[step.kind];
    // No row of the table expects " other", so a refusal for a third reason fails its row instead
    // of passing as one of these two.
    if (step.kind == Step::refused) out += step.verdict == Verdict::needsModifier    ? " needsModifier"
                                           : step.verdict == Verdict::shiftTypesText ? " shiftTypesText"
                                                                                     : " other";
    // PortableText gives the same words on each platform and in each language, which the literals
    // in the table rely on. Ctrl with K captured reads "captured Ctrl+K".
    if (step.kind == Step::captured || step.kind == Step::recorded)
        out += " " + QKeySequence(step.chord).toString(QKeySequence::PortableText).toStdString();
    return out;
}

// A row of the table. Each key adds exactly one step, so steps needs as many entries as keys, with
// "ignored" written out too.
struct Case {
    const char* what;
    std::vector<Key> keys;
    std::vector<std::string> steps;
    ShortcutRecording::State endsIn;
};

constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;

TEST(ShortcutRecording, EachKeySequenceGivesItsSteps) {
    using State = ShortcutRecording::State;
    // A chord appears twice: captured when its key goes down, recorded when that key comes up. In
    // the first row Ctrl and Alt give "pending", K down captures, K up records and ends the
    // recording, so the two modifier releases after it are "ignored". In the second row K comes up
    // with no modifiers and still records Ctrl+K: the chord is the one of the press, not of the
    // release.
    const std::vector<Case> cases{
        {"a chord, the key let go first",
         {down(Qt::Key_Control), down(Qt::Key_Alt, kCtrl), down(Qt::Key_K, kCtrl | kAlt), up(Qt::Key_K, kCtrl | kAlt),
          up(Qt::Key_Alt, kCtrl | kAlt), up(Qt::Key_Control, kCtrl)},
         {"pending", "pending", "captured Ctrl+Alt+K", "recorded Ctrl+Alt+K", "ignored", "ignored"},
         State::idle},
        {"a chord, the modifiers let go first: recorded when its key comes up",
         {down(Qt::Key_Control), down(Qt::Key_K, kCtrl), up(Qt::Key_Control, kCtrl), up(Qt::Key_K)},
         {"pending", "captured Ctrl+K", "ignored", "recorded Ctrl+K"},
         State::idle},
        {"the chord held down: its repeats are not seen",
         {down(Qt::Key_Control), down(Qt::Key_K, kCtrl), repeat(Qt::Key_K, kCtrl), repeat(Qt::Key_K, kCtrl),
          up(Qt::Key_K, kCtrl)},
         {"pending", "captured Ctrl+K", "ignored", "ignored", "recorded Ctrl+K"},
         State::idle},
        {"a lone modifier tapped: nothing recorded, still recording",
         {down(Qt::Key_Control), up(Qt::Key_Control, kCtrl)},
         {"pending", "pending"},
         State::recording},
        {"a plain letter: refused in place, then a chord",
         {down(Qt::Key_M), up(Qt::Key_M), down(Qt::Key_Control), down(Qt::Key_M, kCtrl), up(Qt::Key_M, kCtrl)},
         {"refused needsModifier", "ignored", "pending", "captured Ctrl+M", "recorded Ctrl+M"},
         State::idle},
        {"Shift with a letter: refused",
         {down(Qt::Key_Shift), down(Qt::Key_M, Qt::ShiftModifier)},
         {"pending", "refused shiftTypesText"},
         State::recording},
        {"a function key alone",
         {down(Qt::Key_F9), up(Qt::Key_F9)},
         {"captured F9", "recorded F9"},
         State::idle},
        {"Escape ends it with nothing",
         {down(Qt::Key_Control), down(Qt::Key_Escape, kCtrl), down(Qt::Key_K, kCtrl)},
         {"pending", "cancelled", "ignored"},
         State::idle},
        {"the keyboard lost before a chord: cancelled",
         {down(Qt::Key_Alt), lost()},
         {"pending", "cancelled"},
         State::idle},
        {"the keyboard lost with a chord captured: recorded",
         {down(Qt::Key_Alt), down(Qt::Key_D, kAlt), lost()},
         {"pending", "captured Alt+D", "recorded Alt+D"},
         State::idle},
        {"the right Super key (the fixed push-to-talk key) alone records nothing",
         {down(Qt::Key_Super_R), up(Qt::Key_Super_R, Qt::MetaModifier)},
         {"pending", "pending"},
         State::recording},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder for each row, because some rows end while still recording and would
        // otherwise leak that state into the next one.
        ShortcutRecording recording;
        recording.start();
        std::vector<std::string> steps;
        for (const Key& key : c.keys) {
            switch (key.action) {
            case Key::down: steps.push_back(text(recording.press(key.key, key.modifiers))); break;
            // The third argument marks the press as an auto-repeat, which is all that tells it
            // from a fresh press of the same key.
            case Key::repeat: steps.push_back(text(recording.press(key.key, key.modifiers, true))); break;
            case Key::up: steps.push_back(text(recording.release(key.key, key.modifiers))); break;
            case Key::lost: steps.push_back(text(recording.interrupt())); break;
            }
        }
        // Expectations, not assertions: a row with wrong steps still reports its end state, and
        // the remaining rows still run.
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(recording.state(), c.endsIn);
    }
}

TEST(ShortcutRecording, ShowsTheModifiersHeldAndSeesNothingBeforeItStarts) {
    ShortcutRecording recording;
    // start() has not been called yet, so even a complete chord must give nothing.
    EXPECT_EQ(text(recording.press(Qt::Key_K, kCtrl)), "ignored") << "not recording";
    EXPECT_EQ(text(recording.interrupt()), "ignored");
    recording.start();
    recording.press(Qt::Key_Control, Qt::NoModifier);
    // The press came with NoModifier, so the recorder has to add the pressed key's own modifier to
    // what the event carries.
    EXPECT_EQ(recording.heldModifiers(), kCtrl);
    recording.press(Qt::Key_Alt, kCtrl);
    EXPECT_EQ(recording.heldModifiers(), kCtrl | kAlt);
    // The release still carries both modifiers. Taking out the one let go leaves Alt: Ctrl|Alt
    // without Ctrl.
    recording.release(Qt::Key_Control, kCtrl | kAlt);
    EXPECT_EQ(recording.heldModifiers(), kAlt);
    recording.start();  // a click meanwhile goes on with the same recording
    // Had the second start() begun afresh, Alt would be gone here, although it is still held down.
    EXPECT_EQ(recording.heldModifiers(), kAlt);
    recording.press(Qt::Key_J, kAlt);
    // J has not come up, so the chord is captured but not yet recorded. The Ctrl let go earlier
    // must not be part of it.
    EXPECT_EQ(recording.state(), ShortcutRecording::State::captured);
    EXPECT_EQ(recording.capturedChord(), QKeyCombination(kAlt, Qt::Key_J));
}

}  // namespace
}  // namespace velory::app
