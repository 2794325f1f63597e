# A stand-in for mutter's remote desktop on the session bus that refuses
# every session, as a desktop that keeps the service to itself would.
import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
NAME = "org.gnome.Mutter.RemoteDesktop"


class RemoteDesktop(dbus.service.Object):
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        return {"SupportedDeviceTypes": dbus.UInt32(7), "Version": dbus.Int32(1)}[prop]

    @dbus.service.method(NAME, in_signature="", out_signature="o")
    def CreateSession(self):
        with open(__import__("sys").argv[1], "a") as f:
            f.write("asked\n")
        raise dbus.exceptions.DBusException("Remote desktop sessions are not allowed",
                                            name="org.freedesktop.DBus.Error.AccessDenied")


name = dbus.service.BusName(NAME, bus)
RemoteDesktop(bus, "/org/gnome/Mutter/RemoteDesktop")
print("READY", flush=True)
GLib.MainLoop().run()
