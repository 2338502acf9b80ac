"""Driving the desktop as a person does.

Widgets are found as assistive technology finds them, through the accessibility tree over
AT-SPI (Qt publishes it with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1): by role and accessible name,
never by a position on the screen. They are then clicked and typed into through XTest
(xdotool), where the widget is on the screen now, so a click goes through the same X events a
mouse gives: the window must really be mapped, on top and enabled for the click to land.
The tray icon has no accessible object (it is an embedded X window), so it is found in the X
window tree by its class.
"""

import ctypes
import os
import re
import subprocess

from . import waiting

WINDOW_LIMIT = 90  # seconds for a window or widget to show


class Screen:
    """Keyboard and pointer of one desktop, through XTest."""

    def __init__(self, desktop):
        self.desktop = desktop

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.desktop.environment(), check=True,
                       stdout=subprocess.DEVNULL)

    def key_down(self, key):
        self.xdotool("keydown", key)

    def key_up(self, key):
        self.xdotool("keyup", key)

    def press(self, *keys):
        """Taps each key (or chord, "ctrl+alt+d") in turn."""
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def click_at(self, x, y):
        # XTest events reach the server in order: the click lands where the move put the
        # pointer. (--sync would wait for a motion that never comes when it is there already.)
        self.xdotool("mousemove", int(x), int(y), "click", "1")

    def mouse_down_at(self, x, y):
        self.xdotool("mousemove", int(x), int(y), "mousedown", "1")

    def mouse_up(self):
        self.xdotool("mouseup", "1")

    def find_tray_icon(self, window_class="velory"):
        """The centre of the application's icon in the tray host, or None while it is not
        embedded there."""
        lines = self.desktop.window_tree().splitlines()
        panel = next((i for i, line in enumerate(lines) if '"panel": ("panel" "trayer")' in line), None)
        if panel is None:
            return None
        depth = len(lines[panel]) - len(lines[panel].lstrip())
        for line in lines[panel + 1:]:
            if line.strip() and len(line) - len(line.lstrip()) <= depth:
                break  # past the panel's own windows
            match = re.search(rf'\("{window_class}" "[^"]*"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)',
                              line)
            if match:
                w, h, x, y = map(int, match.groups())
                if w > 1 and h > 1 and x >= 0:
                    return x + w // 2, y + h // 2
        return None

    def tray_icon(self, window_class="velory"):
        return waiting.until(lambda: self.find_tray_icon(window_class), WINDOW_LIMIT,
                             f"the {window_class} icon in the tray")

    def click_tray_icon(self):
        self.click_at(*self.tray_icon())

    def close_window(self, title):
        """Asks the window titled `title` to close, as a window manager's close button does:
        a WM_DELETE_WINDOW message, which the application may still refuse."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                               env=self.desktop.environment(), capture_output=True, text=True)
        windows = found.stdout.split()
        if not windows:
            raise AssertionError(f"no window {title!r} to close")
        _send_delete_window(self.desktop.environment()["DISPLAY"], int(windows[0]))


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _send_delete_window(display_name, window):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise AssertionError(f"cannot open the display {display_name}")
    try:
        event = _XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class Accessibility:
    """The accessibility tree of one application on the desktop's AT-SPI bus."""

    def __init__(self, desktop, application="velory"):
        # pyatspi finds the accessibility bus through the session bus it is given at import.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.bus_address
        os.environ["DISPLAY"] = desktop.display
        import pyatspi  # noqa: E402 (after the bus is named)
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self._context = GLib.MainContext.default()
        self.screen = Screen(desktop)
        self.application_name = application
        # A popup (the tray's popover, a menu) is no child of the application in Qt's tree:
        # assistive technology learns of it from the events it sends when it shows or takes
        # the focus. Their windows are kept here and searched beside the top-level ones.
        self._popups = []
        pyatspi.Registry.registerEventListener(self._on_event, "object:state-changed:showing",
                                               "object:state-changed:focused", "window:activate")

    def _on_event(self, event):
        try:
            node = event.source
            while node is not None:
                parent = node.parent
                if parent is None or parent.getRoleName() == "application":
                    break
                node = parent
            if node is not None and all(node.path != p.path for p in self._popups):
                self._popups.append(node)
        except Exception:
            pass

    def forget_popups(self):
        """Drops the popups of a program that ended: a new one's objects may have their paths."""
        self._pump()
        self._popups.clear()

    def _pump(self):
        """Delivers the accessibility events that arrived."""
        while self._context.iteration(False):
            pass

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == self.application_name:
                return app
        return None

    # -- finding -----------------------------------------------------------------------------

    def find_all(self, role=None, name=None, contains=None, within=None, showing=True):
        """Every object that matches: `role` is AT-SPI's role name ("push button", "frame",
        "text", "label"...), `name` the accessible name exactly, `contains` a part of it (or of
        the object's text). Only objects on screen unless showing=False."""
        roots = [within] if within is not None else self.windows()
        found = []

        def visit(node, depth):
            if node is None or depth > 60:
                return
            try:
                states = node.getState()
                if showing and not states.contains(self.pyatspi.STATE_SHOWING) and depth > 0:
                    return
                if self._matches(node, role, name, contains):
                    found.append(node)
                for index in range(node.childCount):
                    visit(node.getChildAtIndex(index), depth + 1)
            except Exception:  # an object that went away while we looked
                return

        for root in roots:
            visit(root, 0)
        return found

    def _matches(self, node, role, name, contains):
        if role is not None and node.getRoleName() != role:
            return False
        if name is not None and node.name != name:
            return False
        if contains is not None and contains not in node.name and contains not in self.text(node):
            return False
        return True

    def find(self, **query):
        found = self.find_all(**query)
        return found[0] if found else None

    def wait_for(self, what=None, limit=WINDOW_LIMIT, **query):
        return waiting.until(lambda: self.find(**query), limit, what or f"an object {_described(query)} on screen")

    def wait_gone(self, what=None, limit=WINDOW_LIMIT, **query):
        return waiting.until(lambda: self.find(**query) is None, limit,
                             what or f"no object {_described(query)} on screen")

    def windows(self):
        """The application's top-level windows and popups on screen."""
        self._pump()
        app = self.application()
        if app is None:
            return []
        candidates = [app.getChildAtIndex(index) for index in range(app.childCount)] + self._popups
        found = []
        for child in candidates:
            try:
                if child is not None and child.getState().contains(self.pyatspi.STATE_SHOWING) \
                        and all(child.path != f.path for f in found):
                    found.append(child)
            except Exception:
                continue
        return found

    def window_of(self, node):
        """The top-level window or popup that holds the object."""
        while node.parent is not None and node.parent.getRoleName() != "application":
            node = node.parent
        return node

    def find_window(self, title):
        return next((w for w in self.windows() if w.name == title), None)

    def window(self, title, limit=WINDOW_LIMIT):
        """A top-level window of the application by its title, once shown."""
        return waiting.until(lambda: self.find_window(title), limit, f"the window {title!r}")

    def window_gone(self, title, limit=WINDOW_LIMIT):
        return waiting.until(lambda: self.find_window(title) is None, limit, f"the window {title!r} to close")

    # -- reading -----------------------------------------------------------------------------

    def text(self, node):
        """What a person reads in the object: its text, or else its name."""
        try:
            text = node.queryText()
            return text.getText(0, text.characterCount)
        except NotImplementedError:
            return node.name or ""
        except Exception:
            return node.name or ""

    def texts(self, within=None, role=None):
        """The readable texts of every showing object, in tree order."""
        return [t for t in (self.text(n) for n in self.find_all(role=role, within=within)) if t]

    def is_enabled(self, node):
        return node.getState().contains(self.pyatspi.STATE_ENABLED)

    def dump_all(self):
        """Every window's tree, for the journey's output."""
        return "\n".join(self.dump(window) for window in self.windows())

    def dump(self, node, depth=0):
        """The tree as lines of role, name and text."""
        try:
            text = self.text(node)
            states = node.getState()
            flag = "" if states.contains(self.pyatspi.STATE_SHOWING) else " (hidden)"
            lines = [f"{'  ' * depth}{node.getRoleName()} {node.name!r}"
                     f"{' text=' + repr(text) if text and text != node.name else ''}{flag}"]
            for index in range(node.childCount):
                lines.append(self.dump(node.getChildAtIndex(index), depth + 1))
            return "\n".join(line for line in lines if line)
        except Exception as error:
            return f"{'  ' * depth}<gone: {error!r}>"

    # -- acting ------------------------------------------------------------------------------

    def centre(self, node):
        extents = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return extents.x + extents.width // 2, extents.y + extents.height // 2

    def click(self, node):
        """Clicks the object where it is shown, once it is enabled."""
        waiting.until(lambda: self.is_enabled(node), WINDOW_LIMIT, f"{node.name!r} to be enabled")
        self.screen.click_at(*self.centre(node))

    def click_trailing_icon(self, node):
        """Clicks the icon a field draws inside its trailing end (a line edit's clear button)."""
        extents = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        self.screen.click_at(extents.x + extents.width - extents.height // 2, extents.y + extents.height // 2)

    def enabled_button(self, name, within=None, limit=WINDOW_LIMIT):
        """The button of that name once one is shown and enabled. It is looked up anew on every
        try: a window that rebuilds its bar leaves an object found earlier dead."""
        def ready():
            return next((button for button in self.find_all(role="push button", name=name, within=within)
                         if self.is_enabled(button)), None)
        return waiting.until(ready, limit, f"the button {name!r}, enabled")

    def click_button(self, name, within=None, limit=WINDOW_LIMIT):
        """Clicks the button of that name once one is shown and enabled."""
        button = self.enabled_button(name, within, limit)
        self.screen.click_at(*self.centre(button))
        return button

    def type_into(self, node, text, replace=False):
        """Clicks the field and types the text, as a person does; with replace, what the field
        held is selected first and so typed over."""
        self.click(node)
        waiting.until(lambda: node.getState().contains(self.pyatspi.STATE_FOCUSED), WINDOW_LIMIT,
                      f"the field {node.name!r} to take the focus")
        if replace:
            self.screen.press("ctrl+a")
        self.screen.type(text)


def _described(query):
    return ", ".join(f"{key}={value!r}" for key, value in query.items() if key != "within")
