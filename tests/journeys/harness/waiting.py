"""Waiting for an event: a window shown, a request received, a file written, a row stored.

A journey never sleeps for a time and then looks: it asks until the state is there. The limit
only ends a journey that would otherwise hang (a sanitized build on two busy cores takes
seconds where a desktop takes milliseconds); reaching it fails with what was awaited.
"""

import os
import time

# Every limit is multiplied by this, for a machine slower still.
SCALE = float(os.environ.get("VELORY_JOURNEY_WAIT_SCALE", "1"))
# Where each wait is noted with the time it took (the journey's timeline), when set.
TIMELINE = None
_START = time.monotonic()


def note(text):
    if TIMELINE is not None:
        with open(TIMELINE, "a") as out:
            out.write(f"{time.monotonic() - _START:8.2f} s  {text}\n")


class WaitFailed(AssertionError):
    pass


def until(probe, limit, what, interval=0.05):
    """Calls probe() until it returns something true and returns that; fails after `limit`
    seconds with `what` and the last exception the probe raised, if any."""
    started = time.monotonic()
    deadline = started + limit * SCALE
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                note(f"{what} (after {time.monotonic() - started:.2f} s)")
                return value
        except Exception as error:  # a probe reading a half-made state may throw: ask again
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            note(f"GAVE UP waiting for {what}")
            raise WaitFailed(f"waited {limit * SCALE:.0f} s for {what}{detail}")
        time.sleep(interval)


def on_condition(condition, probe, limit, what):
    """The same under a held threading.Condition that is notified on every change."""
    started = time.monotonic()
    deadline = started + limit * SCALE
    while True:
        value = probe()
        if value:
            note(f"{what} (after {time.monotonic() - started:.2f} s)")
            return value
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            note(f"GAVE UP waiting for {what}")
            raise WaitFailed(f"waited {limit * SCALE:.0f} s for {what}")
        condition.wait(remaining)


def for_line(path, needle, limit, what=None, start=0):
    """Waits until the file holds a line containing `needle` after byte `start`; returns it."""
    def probe():
        try:
            with open(path, "rb") as handle:
                handle.seek(start)
                for line in handle.read().decode("utf-8", "replace").splitlines():
                    if needle in line:
                        return line
        except FileNotFoundError:
            return None
        return None

    return until(probe, limit, what or f"{needle!r} in {path}")
