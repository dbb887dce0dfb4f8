#!/usr/bin/python3
"""Listens, as a screen reader would, to the terminal's text, caret and
selection events until it is stopped, then says on stderr how many came.
Used by session_access.sh."""
import signal
import sys

import pyatspi
from gi.repository import GLib

count = 0


def on_event(event):
    global count
    count += 1


def stop(*_):
    print(f"listener: {count} events", file=sys.stderr)
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
pyatspi.Registry.registerEventListener(
    on_event, "object:text-changed", "object:text-caret-moved", "object:text-selection-changed")
loop = GLib.MainLoop()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: (loop.quit(), False)[1])
loop.run()
stop()
