#!/usr/bin/python3
"""Failures the user must see: the transcription service answers 401 or 500, answers nothing,
or refuses the connection. Each dictation ends with its own message in the popover, which
tells a rejected key from a failing service from a service that cannot be reached or does not
answer; the recording is kept to be tried again, nothing is pasted and nothing is stored as a
transcript."""

import stat

from harness import Journey, Reply, main

GENERIC = "Something went wrong. Please try again."


class Failures(Journey):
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
            ("no answer", lambda: self.service.answer_transcriptions(Reply(hold=True)), None),
            ("refused", self.service.refuse, None),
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
                if expected is not None:
                    self.assertIn(expected, messages[name])
                self.close_popover()
        self.service.release()
        self.service.accept()

        self.assertEqual(target.text, "", "nothing was pasted")
        self.assertEqual(self.velory.query('SELECT count(*) FROM "transcripts"'), [(0,)])
        # Known: a service that does not answer and one that cannot be reached both give the
        # generic error, so the user cannot tell a dead network from a slow server.
        with self.known_fault("no answer and a refused connection give the generic error"):
            self.assertNotIn(GENERIC, messages["no answer"])
            self.assertNotIn(GENERIC, messages["refused"])
            self.assertEqual(len(set(messages.values())), len(cases), messages)
        # Known: a failed dictation's recording is dropped, with no way to try it again.
        with self.known_fault("a failed dictation's recording is lost"):
            kept = [p for p in (self.folders.cache / "velory").rglob("*")
                    if p.is_file() and "spool" not in p.parts]
            self.assertTrue(kept, "the failed recording is kept in the cache folder")
            self.assertTrue(all(stat.S_IMODE(p.stat().st_mode) == 0o600 for p in kept))
            self.ui.wait_for("the Retry action", limit=10, role="push button", name="Retry",
                             within=self.open_popover())


if __name__ == "__main__":
    main()
