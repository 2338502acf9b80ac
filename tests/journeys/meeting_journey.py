#!/usr/bin/python3
"""A meeting: two voices speak into the microphone while a third comes from the computer's
audio. Rows appear in the meeting window while it runs, the local voices as "You" and the
remote one as "Remote"; Stop saves the session and its segments; Export writes a file that
holds what the window showed. Speakers are labelled with no model hub to reach (the voice
detector ships with the program) and numbered in the order in which they first speak."""

import re

from harness import SYSTEM_AUDIO, Journey, main, speech, waiting


class Meeting(Journey):
    def test_live_rows_saved_session_and_export(self):
        self.velory.set_up_for_cloud()
        # The model hub is the loopback service, which serves no file: labelling must need none.
        first = self.say("first", "Welcome everyone to the planning meeting.", "en+m3")
        second = self.say("second", "Thank you, the budget looks good this quarter.", "en+f3")
        remote = self.say("remote", "Hello from the remote office in Osaka.", "en-us+m7")
        closing = self.say("closing", "Let us meet again next Tuesday.", "en+m3")
        self.service.answer_transcriptions(speech.transcriber([first, second, remote, closing]))
        self.start_velory()

        self.ui.click_button("Meeting", within=self.open_popover())
        window = self.ui.window("Meeting")
        self.ui.click_button("Start", within=window)
        self.ui.click_button("I Understand, Start")
        self.wait_for_capture(stream=None, count=2)

        from_the_room = speech.play_in_background(self.desktop, remote, SYSTEM_AUDIO)
        self.play(first)
        self.play(second)
        self.assertEqual(from_the_room.wait(), 0)
        for sentence in (first, second, remote):
            self.ui.wait_for(f"the live row of {sentence.text!r}", limit=120, contains=sentence.text, within=window)

        self.play(closing)
        self.ui.click_button("Stop", within=window)
        sessions = waiting.until(lambda: self.velory.query('SELECT "id", "segmentCount" FROM "meeting_sessions"'),
                                 120, "the meeting saved in the database")
        self.assertEqual(len(sessions), 1)
        segments = self.velory.query('SELECT "speakerLabel", "text" FROM "meeting_segments" ORDER BY "sequenceIndex"')
        self.assertEqual(sessions[0][1], len(segments))
        spool = self.folders.cache / "velory" / "spool"
        self.assertEqual([p.name for p in spool.glob("*")] if spool.exists() else [], [],
                         "the meeting's audio spool is gone once it is saved")
        said = " ".join(text for _, text in segments)
        for sentence in (first, second, remote, closing):
            self.assertIn(sentence.text, said)
        remote_labels = {label for label, text in segments if remote.text in text}
        local_labels = {label for label, text in segments if first.text in text or closing.text in text}
        self.assertTrue(remote_labels and local_labels and not remote_labels & local_labels,
                        f"the remote voice and the microphone's voices have their own speakers: {segments}")
        microphone_labels = {label for label, text in segments
                             if any(sentence.text in text for sentence in (first, second, closing))}
        self.assertEqual(len(microphone_labels), 2, f"the microphone's two voices are two speakers: {segments}")

        self.assertEqual([r.path for r in self.service.requests("other") if r.method == "GET" and r.path != "/"], [],
                         "nothing was downloaded")

        shown = [self.ui.text(node) for node in self.ui.find_all(role="label", within=window)]
        first_local = next(t for t in shown if t.upper().startswith("SPEAKER ") and t[-1].isdigit())
        self.assertEqual(first_local.upper(), "SPEAKER 1", f"the first local speaker shown: {shown}")
        export = self.output / "meeting-export.txt"
        self.ui.click_button("Export", within=window)
        self.save_in_file_dialog(export)
        text = waiting.until(lambda: export.exists() and export.read_text(), 60, "the export file")
        # "[m:ss] Speaker: text" blocks, one for each row the window showed, in its order.
        exported = [re.fullmatch(r"\[(\d+:\d\d)\] ([^:]+): (.*)", block, re.DOTALL).groups()
                    for block in text.strip().split("\n\n")]
        self.assertEqual([(speaker.upper(), time, said) for time, speaker, said in exported], rows_of(shown))
        for sentence in (first, second, remote, closing):
            self.assertIn(sentence.text, text)


def rows_of(labels):
    """(SPEAKER, m:ss, text) of each row, from the window's labels in reading order."""
    rows = []
    for index, label in enumerate(labels[:-2]):
        if re.fullmatch(r"SPEAKER \w+|YOU|REMOTE", label) and re.fullmatch(r"\d+:\d\d", labels[index + 1]):
            rows.append((label, labels[index + 1], labels[index + 2]))
    return rows


if __name__ == "__main__":
    main()
