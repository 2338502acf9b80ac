"""The paste target as the journey sees it: a Tk window in its own process (paste_target_tk.py)
whose reports arrive on a pipe and are kept in order."""

import base64
import subprocess
import sys
import threading
from pathlib import Path

from . import waiting

PROGRAM = Path(__file__).with_name("paste_target_tk.py")
# Debian's interpreter: it has Tk (python3-tk); another python3 on PATH may not.
PYTHON = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable


class ReportingProgram:
    """A program of the desktop that reports on its standard output, one line at a time; the
    lines are kept in order and waited for. It is ready once it has said "ready"."""

    def __init__(self, desktop, name, argv, env=None, what="the paste target to take the keyboard focus"):
        self.desktop = desktop
        self.process = desktop.spawn(name, argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self._lines = []
        self._changed = threading.Condition()
        threading.Thread(target=self._read, name=name, daemon=True).start()
        self._wait_line(lambda line: line == "ready", what)

    def _read(self):
        for raw in self.process.stdout:
            with self._changed:
                self._lines.append(raw.decode().strip())
                self._changed.notify_all()

    def _send(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def _wait_line(self, accept, what, after=0, limit=60):
        with self._changed:
            return waiting.on_condition(
                self._changed, lambda: next((l for l in self._lines[after:] if accept(l)), None), limit, what)


class PasteTarget(ReportingProgram):
    def __init__(self, desktop):
        super().__init__(desktop, "paste-target", [PYTHON, "-B", str(PROGRAM)])

    @property
    def text(self):
        """The window's whole text as last reported."""
        with self._changed:
            reports = [l for l in self._lines if l.startswith("text ")]
        return _decode(reports[-1][5:]) if reports else ""

    def wait_for_text(self, accept, what, limit=90):
        """Waits until the window's text satisfies accept(text); returns the text."""
        line = self._wait_line(lambda l: l.startswith("text ") and accept(_decode(l[5:])), what, limit=limit)
        return _decode(line[5:])

    def keys(self):
        """The keys it received, as "KEYSYM MODIFIERS" ("k ctrl+alt"), in order."""
        with self._changed:
            return [l[4:] for l in self._lines if l.startswith("key ")]

    def wait_for_key(self, key, what, limit=60):
        return self._wait_line(lambda l: l == f"key {key}", what, limit=limit)

    def own_clipboard(self, text):
        with self._changed:
            mark = len(self._lines)
        self._send("own " + _encode(text))
        self._wait_line(lambda l: l == "owned", "the paste target to own the clipboard", after=mark)

    def clipboard(self):
        """The clipboard's text as another application reads it now (None: nobody owns it)."""
        with self._changed:
            mark = len(self._lines)
        self._send("clipboard")
        line = self._wait_line(lambda l: l.startswith("clipboard "), "the clipboard's text", after=mark)
        return None if line == "clipboard -" else _decode(line[len("clipboard "):])

    def focus(self):
        with self._changed:
            mark = len(self._lines)
        self._send("focus")
        self._wait_line(lambda l: l == "ready", "the paste target to take the focus back", after=mark)


def _encode(text):
    return base64.b64encode(text.encode()).decode()


def _decode(text):
    return base64.b64decode(text).decode()
