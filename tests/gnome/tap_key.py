# Taps an evdev key through a remote-desktop session of mutter's own, as a
# user's keyboard would (Caps Lock: 58), and prints the session's Caps Lock
# state after it.
#   tap_key.py CODE     (CODE 0: no key, the state only)
import sys
import time

import dbus

bus = dbus.SessionBus()
name = "org.gnome.Mutter.RemoteDesktop"
path = bus.get_object(name, "/org/gnome/Mutter/RemoteDesktop").CreateSession(dbus_interface=name)
obj = bus.get_object(name, path)
session = dbus.Interface(obj, name + ".Session")
session.Start()
# A new session's first key is dropped.
for code in (42, int(sys.argv[1])) if int(sys.argv[1]) else ():
    session.NotifyKeyboardKeycode(dbus.UInt32(code), True)
    session.NotifyKeyboardKeycode(dbus.UInt32(code), False)
for _ in range(50):
    if obj.Get(name + ".Session", "CapsLockState", dbus_interface=dbus.PROPERTIES_IFACE):
        break
    time.sleep(0.05)
print("caps lock", bool(obj.Get(name + ".Session", "CapsLockState", dbus_interface=dbus.PROPERTIES_IFACE)))
session.Stop()
