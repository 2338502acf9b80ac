#!/usr/bin/python3
"""Dictation: the user holds the right Super key, speaks, and lets go. The text lands in
another application (a Tk window); what was uploaded is what was spoken; the clipboard holds
what the user had copied before; the history window and the database list the dictation."""

from harness import Journey, main, speech, waiting

COPIED = "a line the user copied before dictating"


class Dictation(Journey):
    def test_right_super_types_the_speech_into_the_focused_application(self):
        self.velory.set_up_for_cloud()
        self.start_velory()
        target = self.paste_target()
        target.own_clipboard(COPIED)
        sentence = self.say("note", "Please call the office before noon tomorrow.")
        self.service.answer_transcriptions(speech.transcriber([sentence]))

        self.dictate(sentence)

        pasted = target.wait_for_text(lambda text: "office" in text, "the dictation in the paste target")
        self.assertEqual(pasted.strip(), sentence.text)
        (upload,) = self.service.requests()
        score, _ = sentence.find_in(upload.audio)
        self.assertGreater(score, 0.9, "the uploaded recording holds the spoken sentence sample for sample")
        _, rate = speech.read_wav(upload.audio)
        self.assertEqual(rate, 16000)
        waiting.until(lambda: target.clipboard() == COPIED, 60, "the clipboard to hold the user's text again")

        stored = waiting.until(lambda: self.velory.query('SELECT "text" FROM "transcripts"'), 60,
                               "the dictation in the database")
        self.assertEqual(stored, [(sentence.text,)])
        self.ui.click_button("History", within=self.open_popover())
        history = self.ui.window("History")
        self.ui.wait_for("the dictation in the history window", contains="Please call the office", within=history)


if __name__ == "__main__":
    main()
