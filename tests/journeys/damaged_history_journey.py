#!/usr/bin/python3
"""A damaged history file: transcripts.db has its first 4 KB overwritten before the program
starts. The popover says that dictations are not being saved and why, and the history window
says the history could not be opened (never "No transcripts yet"); a dictation still pastes.
"Start a new history" moves the damaged file aside, byte for byte and private to the user,
and the next dictation is saved and found in the history window."""

import re
import sqlite3
import stat

from harness import Journey, main, speech, waiting

DAMAGED_NAME = re.compile(r"transcripts\.db\.damaged-\d{8}-\d{6}")


class DamagedHistory(Journey):
    def damage_history_file(self):
        """A history with rows in it, its first 4 KB (the header and the first page) then
        overwritten, as a disk fault or another program can leave it. Returns its bytes."""
        database = self.folders.database
        database.parent.mkdir(parents=True, exist_ok=True)
        connection = sqlite3.connect(database)
        with connection:
            connection.execute('CREATE TABLE "transcripts" ("id" INTEGER PRIMARY KEY, "text" TEXT)')
            connection.executemany('INSERT INTO "transcripts" ("text") VALUES (?)',
                                   [(f"an earlier dictation, number {n}",) for n in range(400)])
        connection.close()
        with open(database, "r+b") as file:
            file.write(b"\xa5" * 4096)
        damaged = database.read_bytes()
        self.assertGreater(len(damaged), 4096, "the damaged file holds more than what was overwritten")
        return damaged

    def test_damaged_file_is_said_kept_and_replaced_when_asked(self):
        damaged = self.damage_history_file()
        folder = self.folders.database.parent
        self.velory.set_up_for_cloud()
        lost = self.say("lost", "Remind me to water the plants.")
        saved = self.say("saved", "The new history keeps this sentence.")
        self.service.answer_transcriptions(speech.transcriber([lost, saved]))
        self.start_velory()
        target = self.paste_target()

        popover = self.open_popover()
        self.ui.wait_for("the notice that dictations are not saved", name="Dictations are not being saved",
                         within=popover)
        self.ui.wait_for("the reason of the notice", contains="it is no longer a database", within=popover)
        self.ui.click_button("History", within=popover)
        history = self.ui.window("History")
        self.ui.wait_gone("the popover to close as the window opens", role="push button", name="Quit velory")
        self.ui.wait_for("the history's load error", contains="The history could not be opened", within=history)
        self.assertIsNone(self.ui.find(contains="No transcripts yet", within=history),
                          "the history window does not call a damaged history empty")

        target.focus()
        self.dictate(lost)
        target.wait_for_text(lambda text: lost.text in text, "the dictation pasted without a history")
        self.assertEqual(self.folders.database.read_bytes(), damaged, "nothing was written into the damaged file")
        self.assertEqual(sorted(p.name for p in folder.iterdir() if DAMAGED_NAME.fullmatch(p.name)), [],
                         "nothing is moved aside before the user asks")

        popover = self.open_popover()
        self.ui.click_button("Start a new history", within=popover)
        self.ui.wait_for("where the damaged file is kept", limit=60,
                         contains="A new history was started. The damaged file is kept as")
        kept = [p for p in folder.iterdir() if DAMAGED_NAME.fullmatch(p.name)]
        self.assertEqual(len(kept), 1, f"one damaged file beside the new one: {sorted(folder.iterdir())}")
        # Found again, not read through the object found above: the popover may lay its rows
        # out anew in between (it did on a busy machine), and an object it let go reads as empty.
        self.ui.wait_for("the notice naming the kept file", contains=kept[0].name)
        self.assertEqual(kept[0].read_bytes(), damaged, "the damaged file is kept byte for byte")
        self.assertEqual(stat.S_IMODE(kept[0].stat().st_mode), 0o600, "the kept file is the user's alone")
        self.assertIsNone(self.ui.find(name="Dictations are not being saved", within=popover),
                          "the notice is gone once a new history is open")
        self.close_popover()

        target.focus()
        self.dictate(saved)
        target.wait_for_text(lambda text: saved.text in text, "the dictation after the new history")
        stored = waiting.until(lambda: self.velory.query('SELECT "text" FROM "transcripts"'), 60,
                               "the dictation saved in the new history")
        self.assertIn((saved.text,), stored)
        self.assertNotIn("an earlier dictation, number 1", str(stored), "the new history is a new file")
        # The window that stayed open lists the new history (empty when it opened); a search
        # reads it again, as the window lists only what it read.
        self.assertIsNone(self.ui.find(contains="The history could not be opened", within=history),
                          "the history's load error is gone")
        search = self.ui.wait_for("the search field", role="text", name="Search", within=history)
        self.ui.type_into(search, "keeps this sentence")
        self.ui.wait_for("the dictation in the history window", role="list item", contains=saved.text,
                         within=history)
        print(f"files in the data folder: {sorted(p.name for p in folder.iterdir())}")


if __name__ == "__main__":
    main()
