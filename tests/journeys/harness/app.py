"""The application under test: the real `velory` binary of the test build (AddressSanitizer and
UndefinedBehaviorSanitizer), started on the journey's desktop with its own XDG folders, its
services pointed at the loopback service, and its accessibility tree published.

Settings are written before a start in the application's own file format (one key a line,
each value in JSON, in $XDG_CONFIG_HOME/velory/velory.conf); keys go to the keyring through
the Secret Service, under the attributes the application looks its items up by.
"""

import json
import os
import re
import sqlite3
import subprocess
from pathlib import Path

from . import waiting
from .desktop import end_process

BUILD_DIR = Path(__file__).resolve().parents[3] / "build" / "test"
KEYRING_SERVICE = "com.zem.velory"
GROQ_ACCOUNT = "groq_api_key"
# What the program logs once a press of the hotkey reaches it (StartupSequence).
HOTKEY_LISTENS = "The hotkey manager listens"
SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|ThreadSanitizer")


def program(variable, built_at, target):
    """A program named by the environment variable (CTest sets it to the test build's; the
    package check to an unpacked package's), else the one in the test build at `built_at`."""
    path = os.environ.get(variable) or str(BUILD_DIR / built_at)
    if not os.access(path, os.X_OK):
        raise FileNotFoundError(f"no program at {path}: build the test preset's {target} target or set {variable}")
    return path


def binary():
    """The program under test: VELORY_APP_BINARY, else the test build's."""
    return program("VELORY_APP_BINARY", "velory/velory", "velory")


class Folders:
    """The XDG folders and home of one journey's user, kept across restarts of the program."""

    def __init__(self, root):
        self.root = Path(root)
        self.home = self._make("home")
        self.config = self._make("config")
        self.data = self._make("data")
        self.cache = self._make("cache")

    def _make(self, name):
        path = self.root / name
        path.mkdir(parents=True, exist_ok=True)
        return path

    @property
    def settings_file(self):
        return self.config / "velory" / "velory.conf"

    @property
    def database(self):
        return self.data / "velory" / "transcripts.db"

    def environment(self):
        return {"HOME": self.home, "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data,
                "XDG_CACHE_HOME": self.cache}

    def files(self):
        return [p for folder in (self.config, self.data, self.cache, self.home) for p in folder.rglob("*")
                if p.is_file()]


class Velory:
    def __init__(self, desktop, folders, service, output):
        self.desktop = desktop
        self.folders = folders
        self.service = service
        self.output = Path(output)
        self.process = None
        self.starts = 0
        self.log = None
        # Added to the program's environment (a Wayland compositor's WAYLAND_DISPLAY, say).
        self.extra_environment = {}

    # -- before a start ----------------------------------------------------------------------

    def write_settings(self, **values):
        """Adds the values to the settings file (as the application's settings store writes)."""
        current = self.settings()
        current.update(values)
        self.folders.settings_file.parent.mkdir(parents=True, exist_ok=True)
        with open(self.folders.settings_file, "w") as out:
            out.write("# velory settings: one key per line, each value in JSON\n")
            for key, value in sorted(current.items()):
                out.write(f"{key}={json.dumps(value)}\n")

    def settings(self):
        values = {}
        if self.folders.settings_file.exists():
            for line in self.folders.settings_file.read_text().splitlines():
                if "=" in line and not line.startswith("#"):
                    key, raw = line.split("=", 1)
                    try:
                        values[key.strip()] = json.loads(raw)
                    except ValueError:
                        values[key.strip()] = raw.strip()
        return values

    def store_key(self, key, account=GROQ_ACCOUNT):
        subprocess.run(["secret-tool", "store", f"--label=velory: {account}", "service", KEYRING_SERVICE,
                        "account", account], input=key.encode(), env=self.desktop.environment(), check=True)

    def stored_key(self, account=GROQ_ACCOUNT):
        """The key in the keyring, or None."""
        result = subprocess.run(["secret-tool", "lookup", "service", KEYRING_SERVICE, "account", account],
                                env=self.desktop.environment(), capture_output=True)
        return result.stdout.decode() if result.returncode == 0 and result.stdout else None

    def install_local_model(self, variant="openai_whisper-tiny"):
        """Puts the tests' random-weight Whisper model in the models folder under the variant's
        name, as a finished download leaves it; returns the text it recognises in a sentence."""
        folder = self.folders.data / "velory" / "Models" / variant
        folder.mkdir(parents=True, exist_ok=True)
        writer = program("VELORY_TINY_WHISPER_MODEL", "tests/velory-tiny-whisper-model", "velory-tiny-whisper-model")
        result = subprocess.run([writer, str(folder / "ggml-model.bin")], capture_output=True, text=True, check=True)
        return result.stdout.strip()

    def set_up_for_cloud(self, key="gsk-journey-key"):
        """Setup done, cloud mode with a Groq key: where a returning user starts."""
        self.write_settings(hasCompletedSetup=True, transcriptionMode="cloud")
        self.store_key(key)

    # -- running -----------------------------------------------------------------------------

    def environment(self):
        url = self.service.url
        return self.desktop.environment(
            **self.folders.environment(),
            QT_QPA_PLATFORM="xcb",
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            QT_ACCESSIBILITY="1",
            VELORY_GROQ_BASE_URL=url,
            VELORY_OPENAI_BASE_URL=url,
            VELORY_PROXY_BASE_URL=url,
            # Downloads stay on loopback too: nothing leaves the machine.
            VELORY_MODEL_HUB_URL=url,
            VELORY_LANGUAGE_MODEL_HUB_URL=url,
            VELORY_VAD_HUB_URL=url,
            OMP_WAIT_POLICY="PASSIVE",
            **self.extra_environment,
        )

    def start(self):
        assert self.process is None or self.process.poll() is not None, "velory already runs"
        self.starts += 1
        self.log = self.output / f"velory-{self.starts}.log"
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen([binary()], env=self.environment(), stdout=log, stderr=log,
                                            stdin=subprocess.DEVNULL, start_new_session=True)
        return self

    def wait_until_ready(self, screen):
        """Returns once the icon is in the tray and the program takes the user's input: the icon
        comes first, and the hotkey listens once the start-up work behind it is done."""
        def embedded():
            self.check_running()
            return screen.find_tray_icon()
        icon = waiting.until(embedded, 120, "velory's icon in the tray")

        def listening():
            self.check_running()
            return HOTKEY_LISTENS in self.log_text()
        waiting.until(listening, 120, "velory's hotkey manager to listen (its log line)")
        return icon

    def check_running(self):
        if self.process is None or self.process.poll() is not None:
            raise AssertionError(f"velory is not running (exit status "
                                 f"{None if self.process is None else self.process.returncode}); "
                                 f"its log: {self.log}\n{self.log_text()[-3000:]}")

    def wait_for_exit(self, limit=60):
        waiting.until(lambda: self.process.poll() is not None, limit, "velory to end")
        return self.process.returncode

    def stop(self):
        if self.process is not None:
            end_process(self.process, grace=20)

    def log_text(self):
        return self.log.read_text(errors="replace") if self.log and self.log.exists() else ""

    def sanitizer_reports(self):
        """Every sanitizer report in the logs of every start."""
        reports = []
        for log in sorted(self.output.glob("velory-*.log")):
            text = log.read_text(errors="replace")
            if SANITIZER_REPORT.search(text):
                reports.append(f"{log.name}:\n{text[-6000:]}")
        return reports

    # -- what the user keeps -----------------------------------------------------------------

    def query(self, sql, *parameters):
        """Rows of the application's database, read as the user's file is (read-only)."""
        if not self.folders.database.exists():
            return []
        connection = sqlite3.connect(f"file:{self.folders.database}?mode=ro", uri=True, timeout=30)
        try:
            return connection.execute(sql, parameters).fetchall()
        finally:
            connection.close()
