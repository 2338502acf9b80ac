/*
 * Works out the prompt tab's length, token estimate, warning colour and editor state from plain
 * values, with the estimate and the colour both resting on the same grapheme count.
 */
#include "velory/settings/PromptTabRules.h"

#include "velory/ui/DesignTokens.h"
#include "velory/settings/CorrectionTabRules.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace velory::app {

int promptCharacterCount(std::string_view text) {
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (string.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    // The finder starts at 0, which is not counted: "ab" gives boundaries 1 and 2, then -1, so 2.
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

int estimatedPromptTokens(std::string_view text) { return std::max(1, promptCharacterCount(text) / 4); }

const ColorToken& promptTokenColor(std::string_view text) {
    // 803 characters estimate to 200 tokens and stay tertiary; 804 give 201 and turn to danger.
    return promptCharacterCount(text) >= kPromptWarningCharacters ? tokens::danger() : tokens::inkTertiary();
}

PromptEditorState promptEditorState(WhisperPromptPreset preset, std::string_view customPrompt) {
    const bool custom = preset == WhisperPromptPreset::custom;
    return {custom, custom ? 1.0 : kDimmedOpacity, custom && customPrompt.empty()};
}

}  // namespace velory::app
