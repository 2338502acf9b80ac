#!/usr/bin/python3
"""A meeting whose sound server dies and comes back: the user is told that the audio is lost
while it is (in the meeting window and in the tray's popover), the program records again
once the server is back, and what is said afterwards is transcribed and saved with what was
said before."""

from harness import Journey, main, speech, waiting

LOST = "Audio lost, reconnecting…"


class SoundServerRestart(Journey):
    def test_meeting_records_again_after_the_sound_server_restarts(self):
        self.velory.set_up_for_cloud()
        before = self.say("before", "We start with the figures for the spring.", "en+m3")
        after = self.say("after", "After the break we talk about the new office.", "en+f3")
        self.service.answer_transcriptions(speech.transcriber([before, after]))
        self.start_velory()

        self.ui.click_button("Meeting", within=self.open_popover())
        window = self.ui.window("Meeting")
        self.ui.click_button("Start", within=window)
        self.ui.click_button("I Understand, Start")
        self.wait_for_capture(stream=None, count=2)
        self.play(before)
        self.ui.wait_for("the live row said before the loss", limit=120, contains=before.text, within=window)

        self.desktop.kill_sound_server()
        self.ui.wait_for("the lost state in the meeting window", contains=LOST, within=window)
        self.ui.wait_for("the lost state in the popover", name=LOST, within=self.open_popover())
        self.close_popover()

        self.desktop.restart_sound_server()
        self.wait_for_capture(stream=None, count=2)
        self.ui.wait_gone("the lost state to go once the program records again", contains=LOST, within=window)
        self.play(after)
        self.ui.wait_for("the live row said after the restart", limit=120, contains=after.text, within=window)
        self.assertTrue(any(after.find_in(r.audio)[0] > 0.9 for r in self.service.requests()),
                        "the speech after the restart reached the transcription service")

        self.ui.click_button("Stop", within=window)
        waiting.until(lambda: self.velory.query('SELECT "id" FROM "meeting_sessions"'), 120,
                      "the meeting saved in the database")
        said = " ".join(text for (text,) in self.velory.query('SELECT "text" FROM "meeting_segments"'))
        for sentence in (before, after):
            self.assertIn(sentence.text, said)


if __name__ == "__main__":
    main()
