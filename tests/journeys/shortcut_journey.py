#!/usr/bin/python3
"""A recorded shortcut: the user records Ctrl+Alt+K in the settings' shortcut tab, quits and
starts the program again; holding the chord dictates into the focused application. Cleared
in the tab, the chord does nothing for the program and reaches the application again."""

from harness import Journey, main, speech, waiting

CHORD = ("Control_L", "Alt_L", "k")
STORED = "shortcut_pushToTalk"  # the settings key the chord is kept under


class Shortcut(Journey):
    def open_shortcut_tab(self):
        self.ui.click_button("Settings…", within=self.open_popover())
        settings = self.ui.window("Settings")
        self.ui.click(self.ui.wait_for("the shortcut tab", role="page tab", name="Shortcut", within=settings))
        return self.ui.wait_for("the shortcut recorder", role="text", name="Shortcut", within=settings)

    def test_recorded_chord_survives_a_restart_and_clearing_frees_it(self):
        self.velory.set_up_for_cloud()
        self.start_velory()
        recorder = self.open_shortcut_tab()
        self.ui.click(recorder)
        self.screen.press("ctrl+alt+k")
        waiting.until(lambda: self.ui.text(recorder) == "Ctrl+Alt+K", 60, "the chord in the recorder")
        # The recording ends on the recorder's own pause after the last key; then it is kept.
        waiting.until(lambda: self.velory.settings().get(STORED) == "Ctrl+Alt+K", 60, "the chord in the settings")
        self.assertEqual(self.quit_velory(), 0)

        self.start_velory()
        target = self.paste_target()
        sentence = self.say("memo", "Book a table for four at seven.")
        self.service.answer_transcriptions(speech.transcriber([sentence]))
        self.dictate(sentence, keys=CHORD)
        target.wait_for_text(lambda text: sentence.text in text, "the chord's dictation in the paste target")
        self.assertNotIn("k ctrl+alt", target.keys(), "the program took the chord: the application never saw it")

        recorder = self.open_shortcut_tab()
        self.assertEqual(self.ui.text(recorder), "Ctrl+Alt+K", "the recorder shows the stored chord")
        # The field's clear button is an icon inside it, at its trailing end, with no
        # accessible object of its own.
        self.ui.click_trailing_icon(recorder)
        waiting.until(lambda: self.ui.text(recorder) == "", 60, "the recorder to be empty")
        waiting.until(lambda: STORED not in self.velory.settings(), 60, "the chord gone from the settings")
        target.focus()
        self.screen.press("ctrl+alt+k")
        target.wait_for_key("k ctrl+alt", "the cleared chord to reach the application")
        self.assertEqual(len(self.service.requests()), 1, "the cleared chord started no dictation")
        self.assertEqual(self.desktop.capture_streams(), [], "nothing records")


if __name__ == "__main__":
    main()
