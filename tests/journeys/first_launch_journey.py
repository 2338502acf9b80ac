#!/usr/bin/python3
"""First launch: a new user walks the setup window by clicks (own key mode, the key typed and
saved, done). The key lands in the keyring and in no file under the data, config and cache
folders, the home folder or the program's log; after a restart the program dictates with the
key it reads back from the keyring."""

from harness import Journey, main

KEY = "gsk-first-launch-7Qm2ZxW9"


class FirstLaunch(Journey):
    def test_setup_by_clicks_keeps_the_key_in_the_keyring_only(self):
        self.start_velory()
        ui = self.ui
        setup = ui.window("velory Setup")

        ui.click(ui.wait_for(role="check box", name="Own API key", within=setup))
        ui.click_button("Start", within=setup)
        # Microphone and keyboard access are there on this desktop: each step shows it.
        ui.wait_for("the microphone step", role="label", name="Microphone", within=setup)
        ui.click_button("Next", within=setup)
        ui.wait_for("the keyboard access step", role="label", name="Keyboard access", within=setup)
        ui.click_button("Next", within=setup)
        field = ui.wait_for("the Groq key field", role="password text", name="Groq API key", within=setup)
        ui.type_into(field, KEY)
        ui.click_button("SAVE", within=setup)
        ui.wait_for("the saved key's badge", role="label", name="Configured", within=ui.window_of(field))
        ui.click_button("Next", within=setup)
        ui.click_button("Done", within=setup)
        ui.window_gone("velory Setup")

        self.assertEqual(self.velory.stored_key(), KEY, "the key is in the keyring under the program's item")
        settings = self.velory.settings()
        self.assertIs(settings.get("hasCompletedSetup"), True)
        self.assertEqual(settings.get("transcriptionMode"), "cloud")

        # Restarted, the program reads the key from the keyring and sends it.
        self.assertEqual(self.quit_velory(), 0)
        self.start_velory()
        sentence = self.say("check", "testing one two three")
        self.service.answer_transcriptions(sentence.text)
        self.dictate(sentence)
        request = self.service.wait_for_requests(1)[0]
        self.assertEqual(request.headers.get("authorization"), f"Bearer {KEY}")

        self.velory.stop()
        holders = [str(path) for path in self.folders.files() + sorted(self.output.glob("velory-*.log"))
                   if KEY.encode() in path.read_bytes()]
        self.assertEqual(holders, [], "the key is written in these files")


if __name__ == "__main__":
    main()
