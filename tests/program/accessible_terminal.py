#!/usr/bin/python3
"""The terminal as a screen reader reads it: varn on a real X display against
a scripted loopback host, read over the accessibility bus (text, caret,
selection, the scroll-back view and the change events).

    accessible_terminal.py VARN

Needs a display, a session bus of its own (dbus-run-session) and
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 for varn; ctest runs it that way."""
import os
import socket
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

ROWS = 24
ESC = b"\x1b"
failures = []
events = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")
        print(f"FAIL {what}: got {got!r}, want {want!r}", flush=True)
    else:
        print(f"ok   {what}", flush=True)


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_until(cond, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump()
        if cond():
            return True
        time.sleep(0.02)
    pump()
    return cond()


def on_event(event):
    try:
        if event.source.getRole() == pyatspi.ROLE_TERMINAL:
            events.append((event.type, event.detail1, event.detail2, event.any_data))
    except Exception:  # the source went away
        pass


def find_terminal():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.name != "varn":
            continue
        found = pyatspi.findDescendant(app, lambda a: a.getRole() == pyatspi.ROLE_TERMINAL)
        if found is not None:
            return found
    return None


def screen_text(rows):
    return "\n".join(r.rstrip(" ") for r in rows)


def offset(rows, row, col):
    """The offset of a cell in the screen's text; past a row's end, its end."""
    start = sum(len(r.rstrip(" ")) + 1 for r in rows[:row])
    return start + min(col, len(rows[row].rstrip(" ")))


def put(row, col, text, rows):
    line = rows[row].ljust(80)
    rows[row] = line[:col] + text + line[col + len(text):]


def cell_centre(text_iface, off):
    x, y, w, h = text_iface.getCharacterExtents(off, pyatspi.DESKTOP_COORDS)
    return x + w // 2, y + h // 2


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def main():
    varn = sys.argv[1]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(30)
    port = listener.getsockname()[1]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    proc = subprocess.Popen([varn, "127.0.0.1", str(port)], env=env)
    try:
        host, _ = listener.accept()
        run(host)
    finally:
        proc.terminate()
        proc.wait(10)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


def run(host):
    if not wait_until(lambda: find_terminal() is not None, 30):
        failures.append("no terminal object on the accessibility bus")
        print("FAIL no terminal object on the accessibility bus")
        return
    terminal = find_terminal()
    text = terminal.queryText()
    pyatspi.Registry.registerEventListener(
        on_event, "object:text-changed", "object:text-caret-moved", "object:text-selection-changed")
    # The toolkit learns of the listener through the registry: the cursor
    # goes back and forth until a caret event arrives, then home.
    for i in range(100):
        host.sendall(ESC + b"[%dH" % (i % 2 + 1))
        if wait_until(lambda: any(e[0] == "object:text-caret-moved" for e in events), 0.2):
            break
    host.sendall(ESC + b"[H")

    def read():
        return text.getText(0, -1)

    # Known lines; cells never written between two words read as blanks.
    rows = [""] * ROWS
    rows[0], rows[1] = "alpha", "beta     gamma"
    host.sendall(b"alpha\r\nbeta" + ESC + b"[2;10Hgamma\r\n")
    wait_until(lambda: read() == screen_text(rows))
    check("text of known lines", read(), screen_text(rows))
    check("caret at the cursor below them", text.caretOffset, offset(rows, 2, 0))
    check("name is the window title", terminal.name, terminal.parent.name)

    # Host output is announced.
    events.clear()
    rows[2] = "delta"
    host.sendall(b"delta")
    caret_event = ("object:text-caret-moved", offset(rows, 2, 5))
    wait_until(lambda: caret_event in [(e[0], e[1]) for e in events])
    check("insert event after host output", [e[3] for e in events if e[0].endswith(":insert")], ["delta"])
    check("caret event after host output", caret_event in [(e[0], e[1]) for e in events], True)

    # A full-screen layout: clear, cursor moves, erases to end and to start
    # of line.
    rows = [""] * ROWS
    out = ESC + b"[2J" + ESC + b"[H"
    out += ESC + b"[1;70Hcorner"
    out += ESC + b"[5;10Hmiddle part" + ESC + b"[5;13H" + ESC + b"[K"
    out += ESC + b"[12;1Hleft" + ESC + b"[12;40Hright" + ESC + b"[12;3H" + ESC + b"[1K"
    out += ESC + b"[24;1Hbottom line" + ESC + b"[24;3H"
    put(0, 69, "corner", rows)
    put(4, 9, "mid", rows)
    put(11, 3, "t", rows)
    put(11, 39, "right", rows)
    put(23, 0, "bottom line", rows)
    host.sendall(out)
    wait_until(lambda: read() == screen_text(rows) and text.caretOffset == offset(rows, 23, 2))
    check("text of a full-screen layout", read(), screen_text(rows))
    check("caret on the cursor's cell", text.caretOffset, offset(rows, 23, 2))

    # The caret follows the cursor, and stays at a row's end past it.
    for row, col in ((4, 10), (0, 78)):
        events.clear()
        host.sendall(ESC + b"[%d;%dH" % (row + 1, col + 1))
        want = offset(rows, row, col)
        wait_until(lambda: ("object:text-caret-moved", want) in [(e[0], e[1]) for e in events])
        check(f"caret after a move to row {row} column {col}", text.caretOffset, want)
        check(f"caret event for row {row} column {col}",
              ("object:text-caret-moved", want) in [(e[0], e[1]) for e in events], True)

    # A mouse selection from row 4 column 9 to row 11 column 2.
    first, end = offset(rows, 4, 9), offset(rows, 11, 2)
    x1, y1 = cell_centre(text, first)
    x2, y2 = cell_centre(text, end)
    events.clear()
    xdotool("mousemove", x1, y1, "mousedown", 1, "sleep", 0.2, "mousemove", (x1 + x2) // 2, (y1 + y2) // 2,
            "sleep", 0.2, "mousemove", x2, y2, "sleep", 0.2, "mouseup", 1)
    wait_until(lambda: text.getNSelections() == 1 and text.getSelection(0) == (first, end))
    check("selection count", text.getNSelections(), 1)
    check("selected range", text.getSelection(0), (first, end))
    check("selected text", text.getText(first, end), screen_text(rows)[first:end])
    check("selection event", any(e[0] == "object:text-selection-changed" for e in events), True)
    xdotool("mousemove", x1, y1, "click", 1)
    wait_until(lambda: text.getNSelections() == 0)
    check("a click clears the selection", text.getNSelections(), 0)

    # Lines that scroll the screen: the rows that left and the row that came
    # are announced, not the whole screen.
    host.sendall(ESC + b"[24;1H" + b"".join(b"\r\nline %02d" % n for n in range(1, 30)))
    rows = ["line %02d" % n for n in range(6, 30)]
    wait_until(lambda: read() == screen_text(rows))
    check("text after 29 scrolled lines", read(), screen_text(rows))
    events.clear()
    host.sendall(b"\r\nline 30")
    rows = ["line %02d" % n for n in range(7, 31)]
    wait_until(lambda: read() == screen_text(rows) and "line 30" in "".join(
        e[3] for e in events if e[0].endswith(":insert")))
    check("text after the 30th line", read(), screen_text(rows))
    check("removed text of a scroll", "".join(e[3] for e in events if e[0].endswith(":delete")), "line 06\n")
    check("inserted text of a scroll", "".join(e[3] for e in events if e[0].endswith(":insert")), "\nline 30")
    live_caret = offset(rows, 23, 7)
    check("caret after the last line", text.caretOffset, live_caret)

    # The scroll-back view, one line up through the scroll bar's arrow, has
    # no caret; one line down is the live screen again.
    bar = pyatspi.findDescendant(terminal.parent, lambda a: a.getRole() == pyatspi.ROLE_SCROLL_BAR)
    bx, by, bw, bh = bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    events.clear()
    xdotool("mousemove", bx + bw // 2, by + bw // 2, "click", 1)
    view = ["line %02d" % n for n in range(6, 30)]
    wait_until(lambda: read() == screen_text(view) and any(e[0].endswith(":delete") for e in events))
    check("text of the scroll-back view", read(), screen_text(view))
    check("no caret in the scroll-back view", text.caretOffset, -1)
    check("inserted text of a line up", "".join(e[3] for e in events if e[0].endswith(":insert")), "line 06\n")
    check("removed text of a line up", "".join(e[3] for e in events if e[0].endswith(":delete")), "\nline 30")
    xdotool("mousemove", bx + bw // 2, by + bh - bw // 2, "click", 1)
    wait_until(lambda: read() == screen_text(rows))
    check("text of the live screen again", read(), screen_text(rows))
    check("caret back on the cursor", text.caretOffset, live_caret)
    host.close()


if __name__ == "__main__":
    sys.exit(main())
