# The plain client the GNOME benchmark measures Tolvan against: a session
# of mutter's remote desktop, then every key press and release of the text
# as a call of its own, each waited for before the next (on the us layout).
#   gnome_one_call_per_key.py TEXT
import sys

import dbus

ROWS = {
    "1234567890-=": 2, "qwertyuiop[]": 16, "asdfghjkl;'": 30, "zxcvbnm,./": 44,
}
SHIFTED = {
    "!@#$%^&*()_+": "1234567890-=", "QWERTYUIOP{}": "qwertyuiop[]", "ASDFGHJKL:\"": "asdfghjkl;'",
    "ZXCVBNM<>?": "zxcvbnm,./",
}
code = {" ": (57, False), "`": (41, False), "~": (41, True), "\\": (43, False), "|": (43, True)}
for row, first in ROWS.items():
    for i, c in enumerate(row):
        code[c] = (first + i, False)
for upper, lower in SHIFTED.items():
    for u, l in zip(upper, lower):
        code[u] = (code[l][0], True)

bus = dbus.SessionBus()
name = "org.gnome.Mutter.RemoteDesktop"
rd = bus.get_object(name, "/org/gnome/Mutter/RemoteDesktop")
path = rd.CreateSession(dbus_interface=name)
session = dbus.Interface(bus.get_object(name, path), name + ".Session")
session.Start()


def key(c, down):
    session.NotifyKeyboardKeycode(dbus.UInt32(c), dbus.Boolean(down))


# mutter drops a session's first key.
key(42, True)
key(42, False)
for ch in sys.argv[1]:
    c, shift = code[ch]
    if shift:
        key(42, True)
    key(c, True)
    key(c, False)
    if shift:
        key(42, False)
session.Stop()
