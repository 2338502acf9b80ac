"""The application a dictation is pasted into: a Tk text window, another toolkit than the
application's, in its own process and X client. Run with /usr/bin/python3.

It takes the keyboard focus and says "ready" once it has it; after every change of its text
(a paste, a typed key) it says "text BASE64" with the whole text, and for every key press it
receives "key KEYSYM MODIFIERS" (modifiers as "ctrl+alt", "-" for none). Commands on stdin, one a line:
  own BASE64    owns the clipboard with this text; replies "owned"
  clipboard     replies "clipboard BASE64" with the clipboard's text as Tk reads it from its
                owner now ("clipboard -" when nobody owns it)
  focus         takes the focus again; replies "ready" once it has it
  quit
"""

import base64
import os
import sys
import tkinter


def encode(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


def decode(text):
    return base64.b64decode(text).decode("utf-8")


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


root = tkinter.Tk(className="pastetarget")
root.title("paste target")
root.geometry("480x160+40+480")
box = tkinter.Text(root, width=60, height=6)
box.pack(fill="both", expand=True)
last = [None]


def report(*_):
    text = box.get("1.0", "end-1c")
    if text != last[0]:
        last[0] = text
        say("text " + encode(text))


def on_modified(_):
    box.edit_modified(False)
    root.after_idle(report)


box.bind("<<Modified>>", on_modified)

MODIFIERS = (("shift", 0x1), ("ctrl", 0x4), ("alt", 0x8), ("super", 0x40))


def on_key(event):
    held = [name for name, mask in MODIFIERS if event.state & mask]
    say(f"key {event.keysym} {'+'.join(held) or '-'}")


box.bind("<KeyPress>", on_key, add="+")


def take_focus():
    def check():
        if root.focus_get() is box:
            say("ready")
        else:
            box.focus_force()
            root.after(20, check)

    box.focus_force()
    root.after(20, check)


def command(line):
    words = line.split()
    if not words:
        return
    if words[0] == "own":
        root.clipboard_clear()
        root.clipboard_append(decode(words[1]) if len(words) > 1 else "")
        say("owned")
    elif words[0] == "clipboard":
        try:
            say("clipboard " + encode(root.clipboard_get()))
        except tkinter.TclError:
            say("clipboard -")
    elif words[0] == "focus":
        take_focus()
    elif words[0] == "quit":
        root.destroy()


pending = [b""]


def read_commands(*_):
    chunk = os.read(sys.stdin.fileno(), 65536)
    if not chunk:
        root.destroy()
        return
    pending[0] += chunk
    *lines, pending[0] = pending[0].split(b"\n")
    for line in lines:
        command(line.decode("ascii").strip())


root.tk.createfilehandler(sys.stdin, tkinter.READABLE, read_commands)
root.after(0, take_focus)
root.mainloop()
