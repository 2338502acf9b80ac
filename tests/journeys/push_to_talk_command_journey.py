#!/usr/bin/python3
"""Push-to-talk from a command, as a compositor's key binding calls it where the desktop offers
applications no global shortcuts (sway's bindsym and bindsym --release): `velory --push-to-talk
press` starts a dictation in the running program, `release` ends it, and the text is pasted as
after the key. Without a running program the command says so and fails, for the binding's log."""

import subprocess

from harness import Journey, main, waiting
from harness.app import binary


class PushToTalkCommand(Journey):
    def command(self, action):
        """Runs the command beside the program (a second process of the same binary)."""
        return subprocess.run([binary(), "--push-to-talk", action], env=self.velory.environment(),
                              capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)

    def test_dictation_from_the_command_of_a_key_binding(self):
        alone = self.command("press")
        self.assertNotEqual(alone.returncode, 0, "nothing runs to take the press")
        self.assertIn("velory is not running in this session", alone.stderr)

        recognised = self.velory.install_local_model("openai_whisper-tiny")
        self.velory.write_settings(hasCompletedSetup=True, transcriptionMode="local",
                                   whisperModelVariant="openai_whisper-tiny")
        self.start_velory()
        target = self.paste_target()
        sentence = self.say("note", "Bring the blue folder to the meeting.")

        pressed = self.command("press")
        self.assertEqual((pressed.returncode, pressed.stderr), (0, ""))
        self.wait_for_capture()
        self.play(sentence)
        released = self.command("release")
        self.assertEqual((released.returncode, released.stderr), (0, ""))
        self.wait_for_capture_end()

        pasted = target.wait_for_text(lambda text: recognised in text,
                                      "the transcription of the commanded dictation in the paste target")
        self.assertEqual(pasted.strip(), recognised)
        stored = waiting.until(lambda: self.velory.query('SELECT "text" FROM "transcripts"'), 60,
                               "the dictation in the database")
        self.assertEqual(stored, [(recognised,)])
        self.assertEqual(self.command("hold").returncode, 2)


if __name__ == "__main__":
    main()
