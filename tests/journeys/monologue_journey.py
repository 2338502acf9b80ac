#!/usr/bin/python3
"""A monologue: the user starts one, speaks three sentences with pauses between them, and
stops. The recording that was transcribed keeps the pauses where they were spoken; the
session is saved with its text in the spoken order, the window shows it, and the export file
holds it."""

import re
import subprocess

from harness import Journey, main, speech, waiting

PAUSE_SECONDS = 2.5


class Monologue(Journey):
    def test_spoken_with_pauses_saved_and_exported(self):
        self.velory.set_up_for_cloud()
        sentences = [self.say("one", "The first idea is to walk to work.", "en+m3"),
                     self.say("two", "The second idea is to cook at home more often.", "en+m3"),
                     self.say("three", "The third idea is to read before sleeping.", "en+m3")]
        pause = self.output / "speech" / "pause.wav"
        subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", str(pause), "trim", "0",
                        str(PAUSE_SECONDS)], check=True)
        self.service.answer_transcriptions(speech.transcriber(sentences))
        self.start_velory()

        self.ui.click_button("Monologue", within=self.open_popover())
        window = self.ui.window("Monologue")
        self.ui.click_button("Start", within=window)
        self.wait_for_capture(stream=None)
        for index, sentence in enumerate(sentences):
            if index:
                speech.play_file(self.desktop, pause)
            self.play(sentence)
        # Stop pressed the way an unhurried hand presses it: held while the recording's clock
        # turns a second, then let go. The press and the release must make one click.
        stop = self.ui.enabled_button("Stop", within=window)
        ticking = self.elapsed_text(window)
        self.ui.screen.mouse_down_at(*self.ui.centre(stop))
        waiting.until(lambda: self.elapsed_text(window) not in (None, ticking), 30, "the clock to turn while Stop is held")
        self.ui.screen.mouse_up()

        for sentence in sentences:
            self.ui.wait_for(f"{sentence.text!r} in the window", limit=120, contains=sentence.text, within=window)
        saved = waiting.until(lambda: self.velory.query(
            'SELECT "id", "sourceType" FROM "meeting_sessions"'), 120, "the monologue saved in the database")
        self.assertEqual([kind for _, kind in saved], ["monologue"])
        segments = self.velory.query('SELECT "startOffset", "text" FROM "meeting_segments" WHERE "sessionID" = ? '
                                     'ORDER BY "sequenceIndex"', saved[0][0])
        text = " ".join(said for _, said in segments)
        positions = [text.find(sentence.text) for sentence in sentences]
        self.assertTrue(all(p >= 0 for p in positions) and positions == sorted(positions), text)

        # The pauses stay where they were spoken: each sentence lies in its uploaded chunk at
        # the place that, added to the chunk's offset in the session, keeps the spoken gaps.
        spoken_at = []
        for sentence in sentences:
            for upload in self.service.requests():
                score, start = sentence.find_in(upload.audio)
                if score > 0.9:
                    offset = next(offset for offset, said in segments if sentence.text in said)
                    spoken_at.append(offset + start)
        self.assertEqual(len(spoken_at), len(sentences), "each sentence uploaded once")
        for before, start, next_start in zip(sentences, spoken_at, spoken_at[1:]):
            self.assertGreaterEqual(next_start - start, before.seconds + PAUSE_SECONDS * 0.9, spoken_at)

        export = self.output / "monologue-export.txt"
        self.ui.click_button("Export", within=window)
        self.save_in_file_dialog(export)
        exported = waiting.until(lambda: export.exists() and export.read_text(), 60, "the export file")
        positions = [exported.find(sentence.text) for sentence in sentences]
        self.assertTrue(all(p >= 0 for p in positions) and positions == sorted(positions), exported)

    def elapsed_text(self, window):
        """The recording's clock as the window shows it ("00:00:14")."""
        return next((label.name for label in self.ui.find_all(role="label", within=window)
                     if re.fullmatch(r"\d+:\d\d:\d\d", label.name or "")), None)


if __name__ == "__main__":
    main()
