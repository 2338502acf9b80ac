// The decisions of the API keys tab as plain values: what a save stores, the status text
// and dot colour of a key section, and what the key inputs hold when the tab appears and
// when the transcription mode changes. The inputs are the fields' texts; a stored key is
// represented only by the mask, never by its value.
//
// Pure functions; the texts need the GUI thread's translator.
#pragma once

#include "velory/app/TranscriptionMode.h"

#include <QString>

#include <optional>
#include <string>

namespace velory::app {

struct ColorToken;

// What a field holds in place of a stored key: eight U+2022 BULLET characters.
QString keyMask();

enum class KeySection { groq, openAI, service };

// The feedback of the last save in one key section.
struct SaveStatus {
    enum Kind { none, saved, error };
    Kind kind = none;
    QString message;  // the failure's text, for `error`

    static SaveStatus failed(QString message) { return {error, std::move(message)}; }
    bool operator==(const SaveStatus&) const = default;
};

// What a save does with the input: stores it trimmed of white space at both ends; does
// nothing and shows nothing when that is empty or the mask; refuses it, with
// "api.key_holds_mask", when it still holds the mask's character anywhere (typed beside
// the mask, or pasted with it), which no key has.
struct KeyToSave {
    enum Kind { nothing, store, refused };
    Kind kind = nothing;
    std::string key;  // for `store`

    bool operator==(const KeyToSave&) const = default;
};
KeyToSave keyToSave(const QString& input);

struct KeyStatus {
    QString text;
    const ColorToken* color;
};
KeyStatus keyStatus(const SaveStatus& status, bool keyStored, KeySection section);

// The Groq and OpenAI inputs.
struct KeyInputs {
    QString groq;
    QString openAI;

    bool operator==(const KeyInputs&) const = default;
};
// On appearance: in cloud mode each stored key's input becomes the mask; others keep what
// they hold.
KeyInputs maskStoredKeys(TranscriptionMode mode, KeyInputs inputs, bool groqStored, bool openAIStored);
// On a mode change: in cloud mode the mask for a stored key, else empty; both empty in the
// other modes.
KeyInputs resetKeyInputs(TranscriptionMode newMode, bool groqStored, bool openAIStored);

}  // namespace velory::app
