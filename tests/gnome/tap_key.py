# Presses keys through a remote-desktop session of mutter's own, as a
# user's keyboard would, and prints the seat's Caps Lock state after them.
#   tap_key.py [KEYS...]
# KEYS: evdev codes held together, joined by "+" (Caps Lock: 58; the next
# input source: 125+57, Super+Space); 0 presses nothing.
import sys
import time

import dbus

bus = dbus.SessionBus()
name = "org.gnome.Mutter.RemoteDesktop"
path = bus.get_object(name, "/org/gnome/Mutter/RemoteDesktop").CreateSession(dbus_interface=name)
obj = bus.get_object(name, path)
session = dbus.Interface(obj, name + ".Session")
session.Start()


def key(code, down):
    session.NotifyKeyboardKeycode(dbus.UInt32(code), dbus.Boolean(down))


# A new session's first key is dropped.
key(42, True)
key(42, False)
for combo in sys.argv[1:]:
    codes = [int(c) for c in combo.split("+") if int(c)]
    for c in codes:
        key(c, True)
    time.sleep(0.05)
    for c in reversed(codes):
        key(c, False)
    time.sleep(0.2)


def caps():
    return bool(obj.Get(name + ".Session", "CapsLockState", dbus_interface=dbus.PROPERTIES_IFACE))


for _ in range(50):
    if caps():
        break
    time.sleep(0.05)
print("caps lock", caps())
session.Stop()
