/*
 * Decides, without touching widgets or storage, what a key field's text means and what the tab
 * shows for it. The mask links the functions: two put it into the inputs, and keyToSave()
 * recognises it so that it is not stored as a key.
 */
#include "velory/settings/APIKeysRules.h"

#include "velory/ui/DesignTokens.h"

namespace velory::app {

QString keyMask() { return QString(8, QChar(0x2022)); }

KeyToSave keyToSave(const QString& input) {
    const QString trimmed = input.trimmed();
    // The exact mask means an untouched field. Four bullets, or the mask followed by X, get past
    // this line and are refused by the next.
    if (trimmed.isEmpty() || trimmed == keyMask()) return {};
    if (trimmed.contains(keyMask().front())) return {KeyToSave::refused, {}};
    return {KeyToSave::store, trimmed.toStdString()};
}

KeyStatus keyStatus(const SaveStatus& status, bool keyStored, KeySection section) {
    // Feedback from the last save wins over the stored state, so a failed save shows its error
    // even while an older key is stored.
    switch (status.kind) {
    case SaveStatus::saved: return {qtTrId("api.status_saved"), &tokens::accent()};
    case SaveStatus::error: return {status.message, &tokens::danger()};
    case SaveStatus::none: break;
    }
    if (keyStored) return {qtTrId("api.status_configured"), &tokens::accent()};
    return {qtTrId(section == KeySection::openAI ? "api.openai_not_configured" : "api.status_not_configured"),
            &tokens::inkTertiary()};
}

KeyInputs maskStoredKeys(TranscriptionMode mode, KeyInputs inputs, bool groqStored, bool openAIStored) {
    if (mode != TranscriptionMode::cloud) return inputs;
    if (groqStored) inputs.groq = keyMask();
    if (openAIStored) inputs.openAI = keyMask();
    return inputs;
}

KeyInputs resetKeyInputs(TranscriptionMode newMode, bool groqStored, bool openAIStored) {
    if (newMode != TranscriptionMode::cloud) return {};
    return {groqStored ? keyMask() : QString(), openAIStored ? keyMask() : QString()};
}

}  // namespace velory::app
