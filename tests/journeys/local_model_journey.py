#!/usr/bin/python3
"""Dictation on the machine: the user has a Whisper model on disk and transcribes with it.
Holding the right Super key and speaking pastes what the model recognised into another
application, and nothing is uploaded; the model is tried first by the program's helper, which
the program finds where it was installed (or unpacked). Then the user turns on launch at login:
the autostart entry starts this very program."""

import os
import shlex
import subprocess

from harness import Journey, main, waiting
from harness.app import binary


class LocalModel(Journey):
    def test_dictation_with_a_model_on_the_machine_then_launch_at_login(self):
        recognised = self.velory.install_local_model("openai_whisper-tiny")
        self.velory.write_settings(hasCompletedSetup=True, transcriptionMode="local",
                                   whisperModelVariant="openai_whisper-tiny")
        self.start_velory()
        target = self.paste_target()
        sentence = self.say("note", "Read me the plan for the morning.")

        self.dictate(sentence)

        pasted = target.wait_for_text(lambda text: recognised in text,
                                      "the on-device transcription in the paste target")
        self.assertEqual(pasted.strip(), recognised)
        self.assertEqual(self.service.requests(), [], "the recording stayed on the machine")
        stored = waiting.until(lambda: self.velory.query('SELECT "text" FROM "transcripts"'), 60,
                               "the dictation in the database")
        self.assertEqual(stored, [(recognised,)])
        self.assertNotIn("Refusing the model", self.velory.log_text())

        entry = self.folders.config / "autostart" / "velory.desktop"
        self.assertFalse(entry.exists())
        self.ui.click_button("Settings…", within=self.open_popover())
        settings = self.ui.window("Settings")
        self.ui.click(self.ui.wait_for("the launch at login switch", role="check box", name="Launch at login",
                                       within=settings))
        waiting.until(entry.exists, 60, "the autostart entry")
        execs = [line.removeprefix("Exec=") for line in entry.read_text().splitlines() if line.startswith("Exec=")]
        self.assertEqual(len(execs), 1, entry.read_text())
        # The entry names the program that runs (its real path), quoted as desktop entries are.
        self.assertEqual(shlex.split(execs[0]), [os.path.realpath(binary())])
        checked = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout), (0, ""), "the autostart entry is a valid desktop entry")
        self.assertTrue(self.velory.settings().get("launchAtLogin"))


if __name__ == "__main__":
    main()
