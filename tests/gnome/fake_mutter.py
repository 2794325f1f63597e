# A stand-in for mutter's remote desktop on the session bus.
#   fake_mutter.py refuse LOG    every session refused, as a desktop that
#                                keeps the service to itself would
#   fake_mutter.py slow LOG      sessions whose key calls are answered
#                                slowly, eight every 20 ms: each key goes
#                                to LOG as "code state", and the most
#                                calls ever waiting for an answer to LOG.max
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
NAME = "org.gnome.Mutter.RemoteDesktop"
mode, log = sys.argv[1], sys.argv[2]
waiting = []
most = [0]


def answer_some():
    for _ in range(min(8, len(waiting))):
        waiting.pop(0)()
    return True


class Session(dbus.service.Object):
    @dbus.service.method(NAME + ".Session", in_signature="", out_signature="")
    def Start(self):
        pass

    @dbus.service.method(NAME + ".Session", in_signature="", out_signature="")
    def Stop(self):
        pass

    @dbus.service.method(NAME + ".Session", in_signature="ub", out_signature="",
                         async_callbacks=("reply", "error"))
    def NotifyKeyboardKeycode(self, code, state, reply, error):
        with open(log, "a") as f:
            f.write(f"{code} {int(state)}\n")
        waiting.append(reply)
        if len(waiting) > most[0]:
            most[0] = len(waiting)
            with open(log + ".max", "w") as f:
                f.write(f"{most[0]}\n")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        return {"CapsLockState": False, "NumLockState": False, "SessionId": "1"}[prop]


class RemoteDesktop(dbus.service.Object):
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        return {"SupportedDeviceTypes": dbus.UInt32(7), "Version": dbus.Int32(1)}[prop]

    @dbus.service.method(NAME, in_signature="", out_signature="o")
    def CreateSession(self):
        if mode == "refuse":
            with open(log, "a") as f:
                f.write("asked\n")
            raise dbus.exceptions.DBusException("Remote desktop sessions are not allowed",
                                                name="org.freedesktop.DBus.Error.AccessDenied")
        Session(bus, "/org/gnome/Mutter/RemoteDesktop/Session/u1")
        return "/org/gnome/Mutter/RemoteDesktop/Session/u1"


name = dbus.service.BusName(NAME, bus)
RemoteDesktop(bus, "/org/gnome/Mutter/RemoteDesktop")
GLib.timeout_add(20, answer_some)
print("READY", flush=True)
GLib.MainLoop().run()
