#!/usr/bin/python3
"""Dictation in a Wayland session: the user holds the right Super key, speaks and lets go;
the text lands in a native Wayland application (not an XWayland one) on a sway compositor,
set on the clipboard through data-control and pasted by the compositor's virtual keyboard,
and the clipboard holds what the user had copied before once the application has read it."""

from harness import Journey, main, speech, waiting
from harness.wayland import Sway, WaylandPasteTarget

COPIED = "a line the user copied in the Wayland session"


class WaylandPaste(Journey):
    def test_a_dictation_is_pasted_into_a_native_wayland_application(self):
        sway = Sway(self.desktop)
        self.addCleanup(sway.remove_folder)
        self.velory.extra_environment = {"WAYLAND_DISPLAY": sway.socket}
        self.velory.set_up_for_cloud()
        self.start_velory()
        # The program's virtual keyboard gives the seat a keyboard: the target takes the focus.
        target = WaylandPasteTarget(sway)
        self.addCleanup(target.close)
        sway.copy(COPIED)
        sentence = self.say("note", "Send the draft to the printer after lunch.")
        self.service.answer_transcriptions(speech.transcriber([sentence]))

        self.dictate(sentence)

        pasted = target.wait_for_paste("the dictation in the Wayland application")
        self.assertEqual(pasted.strip(), sentence.text)
        self.assertEqual(target.keys(), ["ctrl"], "one Ctrl+V with Control alone")
        waiting.until(lambda: sway.clipboard() == COPIED, 60, "the clipboard to hold the user's text again")
        stored = waiting.until(lambda: self.velory.query('SELECT "text" FROM "transcripts"'), 60,
                               "the dictation in the database")
        self.assertEqual(stored, [(sentence.text,)])


if __name__ == "__main__":
    main()
