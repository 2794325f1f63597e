# A stand-in for the desktop portal's remote desktop on the session bus
# $DBUS_SESSION_BUS_ADDRESS, as far as Tolvan uses it.  Start shows no
# dialog: it waits for org.tolvan.Test.Answer(allowed) unless the restore
# token given to SelectDevices is one this portal handed out (each good for
# one start, as the real portal's).  Every key call is appended to the file
# KEYS as "code state"; what the portal does is appended to LOG.
#   fake_portal.py KEYS LOG
import itertools
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
PATH = "/org/freedesktop/portal/desktop"
RD = "org.freedesktop.portal.RemoteDesktop"
keys_file, log_file = sys.argv[1], sys.argv[2]
counter = itertools.count(1)
# The tokens it handed out outlive it, as the real portal's permission
# store does.
tokens_file = log_file + ".tokens"
try:
    tokens = set(open(tokens_file).read().split())
except OSError:
    tokens = set()


def keep_tokens():
    with open(tokens_file, "w") as f:
        f.write("\n".join(sorted(tokens)))
sessions = {}


def log(text):
    with open(log_file, "a") as f:
        f.write(text + "\n")


class Request(dbus.service.Object):
    def __init__(self, sender, handle):
        path = f"{PATH}/request/{sender[1:].replace('.', '_')}/{handle}"
        super().__init__(bus, path)
        self.path = path

    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass

    def answer(self, code, results):
        GLib.idle_add(lambda: (self.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv")),
                               self.remove_from_connection(), False)[-1])


class Session(dbus.service.Object):
    def __init__(self, sender, handle):
        path = f"{PATH}/session/{sender[1:].replace('.', '_')}/{handle}"
        super().__init__(bus, path)
        self.path, self.sender, self.token, self.started = path, sender, None, False

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        log("CLOSE")
        sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal("org.freedesktop.portal.Session", signature="a{sv}")
    def Closed(self, details):
        pass


waiting = []


class Portal(dbus.service.Object):
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        return {"AvailableDeviceTypes": dbus.UInt32(7), "version": dbus.UInt32(2)}[prop]

    @dbus.service.method(RD, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender):
        req = Request(sender, options["handle_token"])
        s = Session(sender, options["session_handle_token"])
        sessions[s.path] = s
        req.answer(0, {"session_handle": dbus.String(s.path)})
        return req.path

    @dbus.service.method(RD, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, session, options, sender):
        req = Request(sender, options["handle_token"])
        s = sessions[session]
        assert options["types"] & 1 and options["persist_mode"] == 2, options
        s.token = str(options.get("restore_token", "")) or None
        req.answer(0, {})
        return req.path

    @dbus.service.method(RD, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options, sender):
        req = Request(sender, options["handle_token"])
        s = sessions[session]
        if s.token in tokens:
            tokens.discard(s.token)
            keep_tokens()
            log("RESTORED " + s.token)
            self.grant(req, s)
        else:
            log("DIALOG")
            waiting.append((req, s))
        return req.path

    def grant(self, req, s):
        token = f"token-{next(counter)}"
        tokens.add(token)
        keep_tokens()
        s.started = True
        log("TOKEN " + token)
        req.answer(0, {"devices": dbus.UInt32(1), "restore_token": dbus.String(token)})

    @dbus.service.method(RD, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session, options, code, state):
        s = sessions.get(session)
        if not s or not s.started:
            raise dbus.exceptions.DBusException("no such session", name="org.freedesktop.DBus.Error.AccessDenied")
        with open(keys_file, "a") as f:
            f.write(f"{code} {state}\n")

    @dbus.service.method("org.tolvan.Test", in_signature="b", out_signature="")
    def Answer(self, allowed):
        while waiting:
            req, s = waiting.pop(0)
            if allowed:
                self.grant(req, s)
            else:
                log("DECLINED")
                req.answer(1, {})


name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Portal(bus, PATH)
print("READY", flush=True)
GLib.MainLoop().run()
