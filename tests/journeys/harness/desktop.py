"""A private desktop for one journey: an X server (Xvfb) with a tray host (trayer), a session
bus with an unlocked keyring and the accessibility bus on it, and a PulseAudio server whose
default sink is "system audio" (testsink) and whose microphone (testmic) hears what is played
into a second null sink (micsink). Nothing is shared with the session around it or with
another journey, so journeys run side by side.

Desktop.start() brings everything up or raises; stop() ends exactly the processes it started,
in reverse order. `environment()` is what a program on this desktop runs with.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

from . import waiting

SOURCE_DIR = Path(__file__).resolve().parents[3]
PULSE_SCRIPT = SOURCE_DIR / "scripts" / "pulse-test-server"
START_LIMIT = 60  # seconds for one service to come up


class DesktopError(RuntimeError):
    """The desktop could not be made: the journey fails (it never skips)."""


class Desktop:
    def __init__(self, output_dir):
        self.output = Path(output_dir)
        self.output.mkdir(parents=True, exist_ok=True)
        # Sockets live under /tmp: a build folder's path may be too long for a socket name.
        self.run = Path(tempfile.mkdtemp(prefix="velory-journey-"))
        self.run.chmod(0o700)
        self.runtime = self._folder("runtime")
        self.display = None
        self.bus_address = None
        self.pulse_server = None
        self._processes = []  # (name, Popen), in start order
        self._pulse_started = False

    # -- the environment of a program on this desktop -----------------------------------------

    def environment(self, **extra):
        # The sanitizers' options as scripts/test-session sets them, unless the caller set its own.
        base = {"ASAN_OPTIONS": "detect_leaks=1:detect_stack_use_after_return=1",
                "LSAN_OPTIONS": f"suppressions={SOURCE_DIR / 'tests' / 'lsan.supp'}:print_suppressions=0",
                "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}
        base.update({key: os.environ[key] for key in ("PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
                                                      "TERM") if key in os.environ})
        base.update({
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "PULSE_SERVER": self.pulse_server,
            "XDG_RUNTIME_DIR": str(self.runtime),
            "HOME": str(self._folder("home")),
            "LANG": "C.UTF-8",
            "LANGUAGE": "en",
            "LC_ALL": "C.UTF-8",
            "NO_AT_BRIDGE": "0",
        })
        base.update({k: str(v) for k, v in extra.items()})
        return {k: v for k, v in base.items() if v is not None}

    # -- start and stop -----------------------------------------------------------------------

    def start(self):
        try:
            self._start_x()
            self._start_bus()
            self._start_keyring()
            self._start_accessibility_bus()
            self._start_tray()
            self._start_pulse()
        except Exception:
            self.stop()
            raise

    def stop(self):
        if self._pulse_started:
            subprocess.run([str(PULSE_SCRIPT), "stop", str(self.run / "pulse")], check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self._pulse_started = False
        for name, process in reversed(self._processes):
            end_process(process)
        self._processes.clear()
        shutil.rmtree(self.run, ignore_errors=True)

    def spawn(self, name, argv, env=None, stdin=None, stdout=None, log=True):
        """Starts a program of the desktop, logged to OUTPUT/name.log, ended by stop()."""
        log_file = open(self.output / f"{name}.log", "ab") if log else subprocess.DEVNULL
        try:
            process = subprocess.Popen(argv, env=env or self.environment(), stdin=stdin,
                                       stdout=stdout if stdout is not None else log_file,
                                       stderr=log_file, start_new_session=True)
        except FileNotFoundError:
            raise DesktopError(f"{argv[0]} is not installed (scripts/bootstrap installs what the journeys use)")
        finally:
            if log:
                log_file.close()
        self._processes.append((name, process))
        return process

    def forget(self, process):
        self._processes = [(n, p) for n, p in self._processes if p is not process]

    # -- the services -------------------------------------------------------------------------

    def _folder(self, name, mode=0o700):
        path = self.run / name
        path.mkdir(parents=True, exist_ok=True)
        path.chmod(mode)
        return path

    def _start_x(self):
        read_end, write_end = os.pipe()
        try:
            self._spawn_with_fd("xvfb", write_end)
        finally:
            os.close(write_end)
        number = waiting.until(lambda: _read_line(read_end), START_LIMIT, "the X server's display number")
        os.close(read_end)
        self.display = f":{number}"

    def _spawn_with_fd(self, name, fd):
        with open(self.output / f"{name}.log", "ab") as log_file:
            try:
                process = subprocess.Popen(["Xvfb", "-displayfd", str(fd), "-screen", "0", "1280x800x24",
                                            "-nolisten", "tcp", "-noreset"],
                                           stdout=log_file, stderr=log_file, pass_fds=(fd,), start_new_session=True)
            except FileNotFoundError:
                raise DesktopError("Xvfb is not installed (scripts/bootstrap installs what the journeys use)")
        self._processes.append((name, process))
        return process

    def _start_bus(self):
        address = f"unix:path={self.run / 'bus'}"
        env = self.environment()
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("PULSE_SERVER", None)
        self.spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={address}"], env=env)
        self.bus_address = address
        waiting.until(lambda: self._bus_answers(), START_LIMIT, "the private session bus")

    def _bus_answers(self):
        return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"],
                              env=self.environment(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def has_bus_name(self, name):
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                                env=self.environment(), capture_output=True, text=True)
        return "boolean true" in result.stdout

    def _start_keyring(self):
        # Its own files, away from the application's folders: the key it keeps is encrypted
        # there, and a journey looks for the key in the application's folders.
        data = self._folder("keyring-data")
        runtime = self._folder("keyring-runtime")
        env = self.environment(XDG_DATA_HOME=data, XDG_RUNTIME_DIR=runtime)
        keyring = self.spawn("keyring", ["gnome-keyring-daemon", "--unlock", "--components=secrets",
                                         "--foreground"], env=env, stdin=subprocess.PIPE)
        keyring.stdin.write(b"velory-journey\n")
        keyring.stdin.close()
        waiting.until(lambda: self.has_bus_name("org.freedesktop.secrets"), START_LIMIT,
                      "the keyring on the private bus")

    def _start_accessibility_bus(self):
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if not os.path.exists(launcher):
            raise DesktopError(f"{launcher} is missing (Debian package at-spi2-core)")
        self.spawn("at-spi", [launcher, "--launch-immediately"])
        waiting.until(lambda: self.has_bus_name("org.a11y.Bus"), START_LIMIT, "the accessibility bus")

    def _start_tray(self):
        self.spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                              "--height", "24", "--transparent", "false"])
        waiting.until(lambda: '"panel"' in self.window_tree(), START_LIMIT, "the tray host's panel")

    def _start_pulse(self):
        folder = self.run / "pulse"
        result = subprocess.run([str(PULSE_SCRIPT), "start", str(folder)], capture_output=True, text=True)
        if result.returncode != 0:
            raise DesktopError(f"the sound server did not start: {result.stderr}")
        self._pulse_started = True
        self.pulse_server = (folder / "server").read_text().strip()

    def kill_sound_server(self):
        """Kills the sound server at once, as a crash of the user's sound service does."""
        subprocess.run([str(PULSE_SCRIPT), "kill", str(self.run / "pulse")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._pulse_started = False

    def restart_sound_server(self):
        """Starts it again on the same socket, with the same sinks and microphone."""
        self._start_pulse()

    # -- looking at the sound server ----------------------------------------------------------

    def capture_streams(self, application="velory"):
        """The application's recording streams that run now (not corked), as
        (stream name, source name) pairs: what the sound server says the program listens to."""
        env = self.environment()
        sources = {}
        for line in subprocess.run(["pactl", "list", "short", "sources"], env=env, capture_output=True,
                                   text=True).stdout.splitlines():
            fields = line.split("\t")
            if len(fields) > 1:
                sources[fields[0]] = fields[1]
        streams = []
        listing = subprocess.run(["pactl", "list", "source-outputs"], env=env, capture_output=True, text=True).stdout
        for block in listing.split("Source Output #")[1:]:
            values = dict(re.findall(r"^\s*([\w.]+)(?::| =) \"?(.*?)\"?$", block, re.MULTILINE))
            if values.get("application.name") == application and values.get("Corked") == "no":
                streams.append((values.get("media.name"), sources.get(values.get("Source"))))
        return streams

    # -- looking at the X server --------------------------------------------------------------

    def window_tree(self):
        result = subprocess.run(["xwininfo", "-root", "-tree"], env=self.environment(),
                                capture_output=True, text=True)
        return result.stdout

    def screenshot(self, path):
        """The whole screen as a PNG file."""
        from . import picture
        raw = subprocess.run(["xwd", "-root", "-silent"], env=self.environment(), capture_output=True).stdout
        if raw:
            picture.xwd_to_png(raw, path)


def _read_line(fd):
    import select
    ready, _, _ = select.select([fd], [], [], 0)
    if not ready:
        return None
    data = os.read(fd, 64).decode().strip()
    if not data:
        raise DesktopError("Xvfb ended before it named its display")
    return data


def end_process(process, grace=10):
    """Ends one process we started: TERM, then KILL after the grace time."""
    if process.poll() is not None:
        return
    try:
        process.send_signal(signal.SIGTERM)
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    except ProcessLookupError:
        pass
