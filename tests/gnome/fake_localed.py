# A stand-in for systemd's localed on the bus $DBUS_SYSTEM_BUS_ADDRESS: the
# X11 layout named on the command line, which mutter reads at its start.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SystemBus()
name = dbus.service.BusName("org.freedesktop.locale1", bus)
layout, _, variant = sys.argv[1].partition("(")


class Locale(dbus.service.Object):
    props = {
        "X11Layout": layout,
        "X11Variant": variant.rstrip(")"),
        "X11Model": "pc105",
        "X11Options": "",
        "Locale": dbus.Array(["LANG=C.UTF-8"], "s"),
        "VConsoleKeymap": "",
        "VConsoleKeymapToggle": "",
    }

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        return self.props[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return self.props


Locale(bus, "/org/freedesktop/locale1")
print("READY", flush=True)
GLib.MainLoop().run()
