"""A Wayland compositor beside the journey's X desktop: sway with its headless backend and
no input devices, in a runtime folder of its own, so native Wayland clients (the paste
target on Qt's wayland platform, wl-copy and wl-paste) meet the program there. The program
itself stays on the X server (its tray, its hotkey) and reaches the compositor through
WAYLAND_DISPLAY, as it does in a Wayland session with XWayland.

sway refuses to run as root, and CI runs as root: there it runs as the user "nobody", whose
socket root may still use."""

import base64
import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

from . import app, waiting
from .paste import ReportingProgram


class Sway:
    def __init__(self, desktop):
        self.desktop = desktop
        # Not under the desktop's folder: "nobody" could not pass through it.
        self.runtime = Path(tempfile.mkdtemp(prefix="velory-sway-"))
        config = self.runtime / "config"
        config.write_text("default_border none\n")
        argv = ["sway", "-c", str(config)]
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            for path in (self.runtime, config):
                os.chown(path, nobody.pw_uid, nobody.pw_gid)
            argv = ["runuser", "-u", "nobody", "--"] + argv
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": str(self.runtime),
               "HOME": str(self.runtime), "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.process = desktop.spawn("sway", argv, env=env)
        self.socket = waiting.until(self._socket, 60, "sway's Wayland socket")

    def remove_folder(self):
        shutil.rmtree(self.runtime, ignore_errors=True)

    def _socket(self):
        if self.process.poll() is not None:
            raise RuntimeError("sway ended at its start (see sway.log)")
        names = [p for p in self.runtime.glob("wayland-*") if not p.name.endswith(".lock")]
        return names[0] if names else None

    def client_environment(self, **extra):
        """A client of the compositor: Qt on its wayland platform, no X display."""
        env = self.desktop.environment(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket.name,
                                       QT_QPA_PLATFORM="wayland", **extra)
        env.pop("DISPLAY", None)
        return env

    def copy(self, text):
        """Puts text on the clipboard as another application does (wl-copy, data-control);
        returns once another application reads it (wl-copy's child may set it after the
        parent has ended)."""
        subprocess.run(["wl-copy", text], env=self.client_environment(), check=True, timeout=60)
        waiting.until(lambda: self.clipboard() == text, 60, "the copied text on the clipboard")

    def clipboard(self):
        """The clipboard's text as another application reads it now (None: nobody owns it)."""
        result = subprocess.run(["wl-paste", "--no-newline", "--type", "text/plain"], env=self.client_environment(),
                                capture_output=True, timeout=60)
        return result.stdout.decode() if result.returncode == 0 else None


class WaylandPasteTarget(ReportingProgram):
    """The test build's paste target program (a Qt line edit) as a native Wayland client; it
    reports "ready" with the keyboard focus, "key MODIFIERS" for a paste keystroke and
    "pasted TEXT" (base64) for what it pasted."""

    def __init__(self, sway):
        program = app.program("VELORY_PASTE_TARGET", "tests/velory-paste-target", "velory-paste-target")
        super().__init__(sway.desktop, "wayland-paste-target", [program],
                         env=sway.client_environment(ASAN_OPTIONS="detect_leaks=0"),
                         what="the Wayland paste target to take the keyboard focus")

    def wait_for_paste(self, what, limit=90):
        line = self._wait_line(lambda l: l.startswith("pasted "), what, limit=limit)
        return base64.b64decode(line[len("pasted "):]).decode()

    def keys(self):
        with self._changed:
            return [l[len("key "):] for l in self._lines if l.startswith("key ")]

    def close(self):
        if self.process.poll() is None:
            self._send("quit")
