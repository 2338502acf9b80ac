"""The base of every journey: one unittest case with its own desktop, loopback service, user
folders and application, all made fresh before the journey and ended after it.

A journey file subclasses Journey, writes one test method of the person's steps, and ends
with `main()`. On a failure the screen and the application's accessibility tree are saved in
the journey's output folder (beside the logs of every program it started) before anything is
torn down. After the journey the application's logs must hold no sanitizer report.
"""

import contextlib
import os
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

from . import speech, waiting
from .app import Folders, Velory
from .desktop import Desktop
from .paste import PasteTarget
from .service import Service
from .ui import Accessibility, Screen


def _output_root():
    return Path(os.environ.get("VELORY_JOURNEY_OUTPUT") or Path.cwd() / "journey-output")


class Journey(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        name = Path(sys.modules[type(self).__module__].__file__).stem.removesuffix("_journey")
        self.output = _output_root() / name
        shutil.rmtree(self.output, ignore_errors=True)
        self.output.mkdir(parents=True)
        waiting.TIMELINE = self.output / "timeline.txt"
        self._known_faults = []
        # A desktop that cannot start fails the journey here: it never skips.
        self.desktop = Desktop(self.output)
        self.addCleanup(self.desktop.stop)
        self.desktop.start()
        self.service = Service()
        self.addCleanup(self.service.close)
        self.folders = Folders(self.desktop.run / "user")
        self.velory = Velory(self.desktop, self.folders, self.service, self.output)
        self.screen = Screen(self.desktop)
        self._ui = None
        self._speech = self.output / "speech"
        self._speech.mkdir()
        # Runs first among the cleanups: the desktop is still there to be looked at.
        self.addCleanup(self._after_journey)

    @property
    def ui(self):
        if self._ui is None:
            self._ui = Accessibility(self.desktop)
        return self._ui

    # -- steps every journey takes -------------------------------------------------------------

    def start_velory(self):
        """Starts the program and returns once its icon is in the tray."""
        if self._ui is not None:
            self._ui.forget_popups()
        self.velory.start()
        self.velory.wait_until_ready(self.screen)

    def open_popover(self):
        """Clicks the tray icon; returns the popover once it shows."""
        ui = self.ui  # listening before the popover shows: it is found by its events
        self.screen.click_tray_icon()
        quit_button = ui.wait_for("the popover under the tray icon", role="push button", name="Quit velory")
        return ui.window_of(quit_button)

    def close_popover(self):
        """Escape closes the popover, as it closes any popup."""
        self.screen.press("Escape")
        self.ui.wait_gone("the popover to close", role="push button", name="Quit velory")

    def paste_target(self):
        target = PasteTarget(self.desktop)
        self.addCleanup(target.process.kill)
        return target

    def say(self, name, text, voice="en"):
        """A sentence spoken by espeak-ng (not played yet)."""
        return speech.Speech(self._speech, name, text, voice)

    def play(self, sentence, into=speech.MICROPHONE):
        speech.play(self.desktop, sentence, into)

    def wait_for_capture(self, stream="Dictation", count=1, limit=60):
        """Waits until the program records: `count` running streams of that name (None: of any
        name) at the sound server. Returns the (stream, source) pairs."""
        def running():
            streams = [s for s in self.desktop.capture_streams() if stream is None or s[0] == stream]
            return streams if len(streams) >= count else None
        return waiting.until(running, limit, f"{count} {stream or 'any'!r} recording stream(s) at the sound server")

    def wait_for_capture_end(self, limit=60):
        waiting.until(lambda: not self.desktop.capture_streams(), limit, "the program to stop recording")

    def dictate(self, sentence, keys=("Super_R",)):
        """Holds the keys down (XTest) in order, speaks the sentence once the program records,
        and lets them go in reverse order."""
        held = []
        try:
            for key in keys:
                self.screen.key_down(key)
                held.append(key)
            self.wait_for_capture()
            self.play(sentence)
        finally:
            for key in reversed(held):
                self.screen.key_up(key)

    def save_in_file_dialog(self, path):
        """Names the file in the save dialog that is open, as a person types it, and saves."""
        field = self.ui.wait_for("the save dialog's file name field", role="text", name="File name:")
        self.ui.type_into(field, str(path), replace=True)
        waiting.until(lambda: self.ui.text(field) == str(path), 30, "the file name typed in the dialog")
        self.screen.press("Return")

    def quit_velory(self):
        """Quit from the popover, as a person ends the program; returns its exit status."""
        self.ui.click_button("Quit velory", within=self.open_popover())
        return self.velory.wait_for_exit()

    @contextlib.contextmanager
    def known_fault(self, fault):
        """A step that fails today because of a known fault of the product, named in `fault`.
        Its failure is reported (and kept in known-faults.txt) without failing the journey;
        once the step passes, the journey fails until the mark is removed."""
        try:
            yield
        except AssertionError as error:
            note = f"known fault: {fault}\n  the step failed as expected: {str(error).splitlines()[0]}"
            self._known_faults.append(note)
            print(note, file=sys.stderr)
            with open(self.output / "known-faults.txt", "a") as out:
                out.write(note + "\n")
            return
        self.fail(f"this step was marked as failing for a known fault ({fault}) and now passes: remove the mark")

    # -- after the journey ---------------------------------------------------------------------

    def _failed(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return True
        return any(test is self for test, _ in result.failures + result.errors)

    def _after_journey(self):
        if self._failed():
            self._save_evidence()
        self.velory.stop()
        reports = self.velory.sanitizer_reports()
        if reports:
            self.fail("the application's sanitizers reported:\n" + "\n".join(reports))

    def _save_stacks(self):
        """Every thread's stack of a program that still runs: what a step that never came was
        stuck on. Taken before the program is ended, where gdb is installed."""
        if self.velory.process is None or self.velory.process.poll() is not None or not shutil.which("gdb"):
            return
        try:
            with open(self.output / "stacks.txt", "w") as out:
                subprocess.run(["gdb", "-p", str(self.velory.process.pid), "-batch", "-nx",
                                "-ex", "set pagination off", "-ex", "thread apply all bt"],
                               stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, timeout=300)
        except Exception as error:
            print(f"no stacks: {error!r}", file=sys.stderr)

    def _save_evidence(self):
        for request in self.service.requests():
            if request.audio:
                (self.output / f"upload-{request.number}.wav").write_bytes(request.audio)
        try:
            self.desktop.screenshot(self.output / "failure.png")
        except Exception as error:
            print(f"no screenshot: {error!r}", file=sys.stderr)
        try:
            if self.velory.process is not None and self.velory.process.poll() is None:
                (self.output / "accessible-tree.txt").write_text(self.ui.dump_all())
        except Exception as error:
            print(f"no accessibility tree: {error!r}", file=sys.stderr)
        self._save_stacks()
        print(f"journey output: {self.output}", file=sys.stderr)


def main():
    # The accessibility binding's own deprecation notes are not the journey's concern.
    unittest.main(verbosity=2, warnings="ignore")
