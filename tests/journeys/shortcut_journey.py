#!/usr/bin/python3
"""A recorded shortcut: the user tries a plain letter in the settings' shortcut tab, which is
refused with a hint and leaves typing in other applications intact; records Ctrl+Alt+K, quits
and starts the program again; holding the chord dictates into the focused application, also
while the tray's popover is open. Cleared in the tab, the chord does nothing for the program
and reaches the application again."""

from harness import Journey, main, speech, waiting

CHORD = ("Control_L", "Alt_L", "k")
STORED = "shortcut_pushToTalk"  # the settings key the chord is kept under
TYPED = "hammer time"


class Shortcut(Journey):
    def open_shortcut_tab(self):
        self.ui.click_button("Settings…", within=self.open_popover())
        settings = self.ui.window("Settings")
        self.ui.click(self.ui.wait_for("the shortcut tab", role="page tab", name="Shortcut", within=settings))
        return settings

    def test_recorded_chord_survives_a_restart_and_clearing_frees_it(self):
        self.velory.set_up_for_cloud()
        self.start_velory()
        settings = self.open_shortcut_tab()
        self.ui.click_button("Shortcut", within=settings)
        self.screen.press("m")
        self.ui.wait_for("the hint that a letter alone is refused", role="label",
                         contains="A key alone would be taken from every application", within=settings)
        self.screen.press("Escape")
        self.assertNotIn(STORED, self.velory.settings(), "the letter was not stored as the shortcut")
        self.ui.click_button("Shortcut", within=settings)
        self.screen.press("ctrl+alt+k")
        waiting.until(lambda: self.velory.settings().get(STORED) == "Ctrl+Alt+K", 60, "the chord in the settings")
        self.assertEqual(self.quit_velory(), 0)

        self.start_velory()
        target = self.paste_target()
        self.screen.type(TYPED)
        target.wait_for_text(lambda text: text == TYPED, "the typed words intact in the application")
        self.assertEqual(self.service.requests(), [], "typing started no dictation")
        target.focus()
        sentence = self.say("memo", "Book a table for four at seven.")
        self.service.answer_transcriptions(speech.transcriber([sentence]))
        self.open_popover()
        self.dictate(sentence, keys=CHORD)  # returns once the chord, with the popover open, records
        waiting.until(lambda: self.velory.query('SELECT "text" FROM "transcripts"') == [(sentence.text,)], 60,
                      "the chord's dictation saved")
        self.assertNotIn("k ctrl+alt", target.keys(), "the program took the chord: the application never saw it")
        # The popover held the keyboard; it closes before the paste so the text reaches the
        # application that has the focus.
        target.wait_for_text(lambda text: sentence.text in text,
                             "the chord's dictation, held with the popover open, in the paste target", limit=30)
        self.ui.wait_gone("the popover closed for the paste", role="push button", name="Quit velory")

        settings = self.open_shortcut_tab()
        self.ui.click_button("Clear shortcut", within=settings)
        waiting.until(lambda: STORED not in self.velory.settings(), 60, "the chord gone from the settings")
        target.focus()
        self.screen.press("ctrl+alt+k")
        target.wait_for_key("k ctrl+alt", "the cleared chord to reach the application")
        self.assertEqual(len(self.service.requests()), 1, "the cleared chord started no dictation")
        self.assertEqual(self.desktop.capture_streams(), [], "nothing records")


if __name__ == "__main__":
    main()
