#!/usr/bin/python3
"""The program's resident memory as a person's day goes: after ten seconds of idling, after one
dictation, and after the meeting, history and settings windows have each been opened and
closed. The real program (VELORY_APP_BINARY: the release build's, from compare-tray.sh) is
driven through the journeys' private desktop, loopback service and accessibility tree.

Prints key=value lines: idle_rss_mib, dictation_rss_mib, windows_rss_mib (and after each
window), the anonymous and file-backed parts, and the libraries mapped. The process's smaps at
both points are kept in the output folder, to see which mappings grew."""

import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "journeys"))

from harness import Journey, main, speech, waiting  # noqa: E402


def resident_mib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


def rollup(pid):
    """Resident memory by kind: anonymous (the heap and stacks) and file pages (libraries, fonts)."""
    values = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        parts = line.split()
        if parts[0] in ("Anonymous:", "Rss:"):
            values[parts[0].rstrip(":")] = int(parts[1]) / 1024
    return values["Anonymous"], values["Rss"] - values["Anonymous"]


def mapped_libraries(pid):
    paths = set()
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        parts = line.split(maxsplit=5)
        if len(parts) == 6 and ".so" in parts[5]:
            paths.add(parts[5])
    return len(paths)


class WindowMemory(Journey):
    # The figures settle: freed memory goes back to the system a moment after a window closes.
    SETTLE = 3

    def rss(self):
        time.sleep(self.SETTLE)
        return resident_mib(self.velory.process.pid)

    def open_and_close(self, button, title):
        self.ui.click_button(button, within=self.open_popover())
        self.ui.window(title)
        self.ui.wait_gone("the popover to close as the window opens", role="push button", name="Quit velory")
        time.sleep(1)  # the window's first paint and its first queries
        self.screen.close_window(title)
        self.ui.window_gone(title)

    def test_memory_through_a_day(self):
        self.velory.set_up_for_cloud()
        self.start_velory()
        time.sleep(10)
        pid = self.velory.process.pid
        figures = {"idle_rss_mib": resident_mib(pid), "idle_libraries": mapped_libraries(pid)}

        target = self.paste_target()
        sentence = self.say("note", "Please call the office before noon tomorrow.")
        self.service.answer_transcriptions(speech.transcriber([sentence]))
        self.dictate(sentence)
        target.wait_for_text(lambda text: "office" in text, "the dictation in the paste target")
        waiting.until(lambda: self.velory.query('SELECT count(*) FROM "transcripts"') == [(1,)], 60,
                      "the dictation saved")
        figures["dictation_rss_mib"] = self.rss()

        figures["dictation_anon_mib"], figures["dictation_file_mib"] = rollup(pid)
        shutil.copy(f"/proc/{pid}/smaps", self.output / "smaps-dictation.txt")
        for button, title in (("Meeting", "Meeting"), ("History", "History"), ("Settings…", "Settings")):
            self.open_and_close(button, title)
            figures[f"{title.lower()}_closed_rss_mib"] = self.rss()
        figures["windows_rss_mib"] = figures["settings_closed_rss_mib"]
        figures["windows_anon_mib"], figures["windows_file_mib"] = rollup(pid)
        figures["windows_libraries"] = mapped_libraries(pid)
        shutil.copy(f"/proc/{pid}/smaps", self.output / "smaps-windows.txt")
        for key, value in figures.items():
            print(f"{key}={value:.1f}" if isinstance(value, float) else f"{key}={value}", flush=True)


if __name__ == "__main__":
    main()
