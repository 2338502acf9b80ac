#!/usr/bin/python3
"""Failures the user must see: the transcription service answers 401 or 500, answers nothing,
or refuses the connection. Each dictation ends with its own message in the popover, which
tells a rejected key from a failing service from a service that cannot be reached or does not
answer; nothing is pasted and nothing is stored as a transcript, but the last recording is
kept, private to the user, and Retry (once the service is back) pastes and saves its text."""

import stat

from harness import Journey, Reply, main, speech, waiting

GENERIC = "Something went wrong. Please try again."


class Failures(Journey):
    def kept_recordings(self):
        return [p for p in (self.folders.cache / "velory").rglob("*") if p.is_file() and "spool" not in p.parts]

    def test_each_failure_gives_its_message_and_keeps_the_recording(self):
        self.velory.set_up_for_cloud()
        self.start_velory()
        target = self.paste_target()
        sentence = self.say("note", "Send the quarterly report to the whole team.")
        cases = [
            ("401", lambda: self.service.answer_transcriptions(Reply.failure(401)),
             "Your API key was rejected. Check it in Settings."),
            ("500", lambda: self.service.answer_transcriptions(Reply.failure(500)),
             "The transcription service failed (HTTP 500)."),
            ("no answer", lambda: self.service.answer_transcriptions(Reply(hold=True)),
             "The transcription service did not answer within 60 seconds."),
            ("refused", self.service.refuse,
             "The transcription service could not be reached. Check the network connection."),
        ]
        messages = {}
        for name, arrange, expected in cases:
            with self.subTest(failure=name):
                arrange()
                popover = self.open_popover()
                self.dictate(sentence)
                status = self.ui.wait_for(f"the status after the {name} failure", role="label",
                                          contains="Error", within=popover)
                messages[name] = self.ui.text(status)
                self.assertIn(expected, messages[name])
                self.assertNotIn(GENERIC, messages[name])
                self.close_popover()
        self.assertEqual(len(set(messages.values())), len(cases), messages)
        self.assertEqual(target.text, "", "nothing was pasted")
        self.assertEqual(self.velory.query('SELECT count(*) FROM "transcripts"'), [(0,)])
        kept = self.kept_recordings()
        self.assertEqual(len(kept), 1, f"the last failed recording is kept, one at a time: {kept}")
        self.assertEqual(stat.S_IMODE(kept[0].stat().st_mode), 0o600, "the kept recording is the user's alone")

        self.service.release()
        self.service.accept()
        self.service.answer_transcriptions(speech.transcriber([sentence]))
        target.focus()
        self.ui.click_button("Retry", within=self.open_popover())
        target.wait_for_text(lambda text: sentence.text in text, "the retried dictation in the paste target")
        (retried,) = self.service.requests()[-1:]
        score, _ = sentence.find_in(retried.audio)
        self.assertGreater(score, 0.9, "Retry uploads the kept recording")
        waiting.until(lambda: self.velory.query('SELECT "text" FROM "transcripts"') == [(sentence.text,)], 60,
                      "the retried dictation saved in the history")
        waiting.until(lambda: not self.kept_recordings(), 60, "the kept recording deleted after the retry")


if __name__ == "__main__":
    main()
