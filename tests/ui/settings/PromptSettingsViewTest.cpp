// ctest-qt-platform: offscreen
// The prompt tab: the token estimate and its colour as one table over custom prompts
// (counted in user-perceived characters), the change of colour while typing across 804
// characters, the placeholder over preset and prompt, and the dimmed, locked editor with a
// preview and token line that describe the chosen preset.
#include "velory/settings/PromptSettingsView.h"

#include "velory/settings/PromptTabRules.h"
#include "tests/ui/SettingsTesting.h"

#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace velory::app {
namespace {

using test::SettingsRig;

// Needed because std::string(n, c) repeats a single byte, while one "あ" takes three bytes in UTF-8
// and the family emoji eighteen. A count of zero gives an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The English text, in its singular and plural forms.
QString tokenText(int tokens) {
    // Spelled out instead of looked up, so the label is compared with real English words. It only
    // matches while the language is English, which is why the tests that use it set that first.
    return tokens == 1 ? QStringLiteral("about 1 token") : QStringLiteral("about %1 tokens").arg(tokens);
}

TEST(PromptSettingsView, TokenCountAndColourOverCustomPrompts) {
    const std::string decomposedE = "e\xCC\x81";                                          // e + combining acute
    // Five code points, three people and two joiners, that are shown as one character. Eight of
    // them make 40 code points, which would be 10 tokens if those were counted; the table expects
    // 2.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
    struct Case {
        const char* name;
        std::string prompt;
        int characters;
        int tokens;
        bool danger;
    };
    // The expected tokens are a quarter of the characters, rounded down, but at least 1: 0 and 3
    // characters give 1, 803 give 200 and 804 give 201. The danger colour begins at 201. The
    // accent row with 803 characters has 1606 code points and would be well past the warning if
    // those were counted, and the 804 Japanese characters are 2412 bytes but still 201 tokens.
    const std::vector<Case> cases{
        {"empty", "", 0, 1, false},
        {"three", "abc", 3, 1, false},
        {"eight", "abcdefgh", 8, 2, false},
        {"justBelowTheWarning", std::string(803, 'a'), 803, 200, false},
        {"atTheWarning", std::string(804, 'a'), 804, 201, true},
        {"japanese", repeated("あ", 804), 804, 201, true},
        // Several code points make one character each.
        {"decomposedAccent", repeated(decomposedE, 8), 8, 2, false},
        {"decomposedAccentsBelowTheWarning", repeated(decomposedE, 803), 803, 200, false},
        {"emojiSequences", repeated(family, 8), 8, 2, false},
        {"oneEmojiSequence", family, 1, 1, false},
    };
    test::ScopedLanguage english(QLocale::English);
    SettingsRig rig;
    AppState& state = rig.start();
    // With any other preset the preview and the token line describe that preset, and the prompts
    // of the table would not show in them.
    state.setSelectedPreset(WhisperPromptPreset::custom);
    // One view serves all cases, so each prompt reaches it as a change of the state and has to
    // replace the text, count and colour of the case before. No events are handled in between: the
    // view must follow within setCustomPrompt().
    PromptSettingsView view(state);
    view.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(promptCharacterCount(c.prompt), c.characters);
        EXPECT_EQ(estimatedPromptTokens(c.prompt), c.tokens);
        state.setCustomPrompt(c.prompt);
        EXPECT_EQ(view.tokenLabel()->text(), tokenText(c.tokens));
        EXPECT_EQ(&view.tokenLabel()->colorToken(), c.danger ? &tokens::danger() : &tokens::inkTertiary());
        EXPECT_EQ(view.preview()->text(), QString::fromStdString(c.prompt));
        EXPECT_EQ(view.editorArea()->editor()->toPlainText(), QString::fromStdString(c.prompt));
    }
}

TEST(PromptSettingsView, TypingTheEightHundredFourthCharacterTurnsTheCountDanger) {
    test::ScopedLanguage english(QLocale::English);
    SettingsRig rig;
    AppState& state = rig.start();
    state.setSelectedPreset(WhisperPromptPreset::custom);
    state.setCustomPrompt(std::string(803, 'a'));
    PromptSettingsView view(state);
    view.show();
    QPlainTextEdit* editor = view.editorArea()->editor();
    // A new editor has its cursor at the start. Without this move the typed letter would land
    // before the 803 others, and Backspace after it would be tested in the wrong place.
    editor->moveCursor(QTextCursor::End);
    EXPECT_EQ(&view.tokenLabel()->colorToken(), &tokens::inkTertiary());

    // The key takes the whole way from the editor through the state to the label, with nothing set
    // by hand: 803 characters become 804, and 804 / 4 is 201.
    QTest::keyClick(editor, Qt::Key_B);
    EXPECT_EQ(state.customPrompt(), std::string(803, 'a') + "b");
    EXPECT_EQ(view.tokenLabel()->text(), tokenText(201));
    EXPECT_EQ(&view.tokenLabel()->colorToken(), &tokens::danger());

    // Back to 803 characters, since the colour has to return as well and not stay once it has
    // changed.
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(state.customPrompt(), std::string(803, 'a'));
    EXPECT_EQ(view.tokenLabel()->text(), tokenText(200));
    EXPECT_EQ(&view.tokenLabel()->colorToken(), &tokens::inkTertiary());
}

TEST(PromptSettingsView, PlaceholderOnlyForTheCustomPresetWithAnEmptyPrompt) {
    test::ScopedLanguage english(QLocale::English);
    struct Case {
        WhisperPromptPreset preset;
        std::string prompt;
        bool placeholder;
    };
    // Both conditions have to hold, so each is also tried alone. A single space already counts as
    // text and hides the placeholder, and an empty prompt under a fixed preset shows none.
    const std::vector<Case> cases{
        {WhisperPromptPreset::custom, "", true},
        {WhisperPromptPreset::custom, " ", false},
        {WhisperPromptPreset::custom, "Meeting notes", false},
        {WhisperPromptPreset::bilingual, "", false},
        {WhisperPromptPreset::english, "", false},
        {WhisperPromptPreset::japaneseTechnical, "Meeting notes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset.rawValue()) + " '" + c.prompt + "'");
        EXPECT_EQ(promptEditorState(c.preset, c.prompt).showsPlaceholder, c.placeholder);
        // A fresh rig for each case, with the state filled before the view exists. This checks
        // what a view shows when it is built, where the token test checks how it follows changes.
        SettingsRig rig;
        AppState& state = rig.start();
        state.setSelectedPreset(c.preset);
        state.setCustomPrompt(c.prompt);
        PromptSettingsView view(state);
        // Qt reports a child as visible only when its parents are shown, so without this the
        // placeholder would seem hidden in each case.
        view.show();
        EXPECT_EQ(view.editorArea()->placeholder()->isVisible(), c.placeholder);
        if (c.placeholder) {
            EXPECT_EQ(view.preview()->text(), QString());
            EXPECT_EQ(view.tokenLabel()->text(), tokenText(1));
        }
    }
}

TEST(PromptSettingsView, APresetDimsTheEditorAndThePreviewShowsItsText) {
    test::ScopedLanguage english(QLocale::English);
    SettingsRig rig;
    AppState& state = rig.start();
    state.setSelectedPreset(WhisperPromptPreset::custom);
    state.setCustomPrompt("My own words");
    PromptSettingsView view(state);
    view.show();
    // Fatal on purpose: the loops below use one index for both the rows and the presets, and
    // unequal sizes would read past an end.
    ASSERT_EQ(view.presetRows().size(), WhisperPromptPreset::allCases.size());
    for (std::size_t i = 0; i < view.presetRows().size(); ++i) {
        EXPECT_EQ(view.presetRows()[i]->text(),
                  qtTrId(std::string(WhisperPromptPreset(WhisperPromptPreset::allCases[i]).localizationKey()).c_str()));
    }
    EXPECT_TRUE(view.editorArea()->isEnabled());
    EXPECT_DOUBLE_EQ(view.editorArea()->opacity(), 1.0);
    EXPECT_EQ(view.preview()->text(), QStringLiteral("My own words"));
    EXPECT_TRUE(view.preview()->textInteractionFlags() & Qt::TextSelectableByMouse) << "the preview can be copied";

    // Stops one short of the end because the last entry is custom. That one leaves the editor
    // usable and is clicked after the loop.
    for (std::size_t i = 0; i + 1 < WhisperPromptPreset::allCases.size(); ++i) {
        const WhisperPromptPreset preset = WhisperPromptPreset::allCases[i];
        SCOPED_TRACE(std::string(preset.rawValue()));
        view.presetRows()[i]->click();
        EXPECT_EQ(state.selectedPreset(), preset);
        EXPECT_EQ(state.customPrompt(), "My own words") << "choosing a preset keeps the custom text";
        // Looks at every row and not just the clicked one, so the row chosen before must have lost
        // its filled circle.
        for (std::size_t j = 0; j < view.presetRows().size(); ++j) {
            EXPECT_EQ(view.presetRows()[j]->symbolName(), i == j ? "circle.inset.filled" : "circle");
        }
        // The stored text stays in the editor, dimmed and locked; the rest describes the preset.
        EXPECT_EQ(view.editorArea()->editor()->toPlainText(), QStringLiteral("My own words"));
        EXPECT_FALSE(view.editorArea()->editor()->isEnabled());
        EXPECT_DOUBLE_EQ(view.editorArea()->opacity(), 0.5);
        EXPECT_EQ(view.preview()->text(), QString::fromUtf8(preset.promptText().data(),
                                                            static_cast<qsizetype>(preset.promptText().size())));
        EXPECT_EQ(view.tokenLabel()->text(), tokenText(estimatedPromptTokens(preset.promptText())));
        EXPECT_NE(view.tokenLabel()->text(), tokenText(1)) << "the preset's text, not the short custom one";
    }

    // The chosen preset again changes nothing; custom restores the text and the editor.
    int presetWrites = 0;
    // Connected after the loop, so the clicks made there are not counted. The loop ends on row 4,
    // which makes the next click a repeat of the current choice; the count is read before row 5,
    // since that click does change the preset.
    QObject::connect(&state, &AppState::selectedPresetChanged, &view, [&presetWrites] { ++presetWrites; });
    view.presetRows()[4]->click();
    EXPECT_EQ(presetWrites, 0);
    view.presetRows()[5]->click();
    EXPECT_EQ(state.selectedPreset(), WhisperPromptPreset::custom);
    EXPECT_TRUE(view.editorArea()->editor()->isEnabled());
    EXPECT_DOUBLE_EQ(view.editorArea()->opacity(), 1.0);
    EXPECT_EQ(view.preview()->text(), QStringLiteral("My own words"));
}

}  // namespace
}  // namespace velory::app
