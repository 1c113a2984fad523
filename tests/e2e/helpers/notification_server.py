"""A notification service on the session bus, as a desktop runs one, that keeps a record.

    notification_server.py serve READY_FILE RECORD_FILE
        Owns org.freedesktop.Notifications and answers Notify like a real service: each call
        gets a fresh id and is appended to RECORD_FILE as one JSON object a line (id, app_name,
        app_icon, summary, body, actions, hints). Writes "ready" into READY_FILE once the name
        is owned.

    The running service also offers org.lumaquill.TestNotifications.InvokeAction(u id, s key)
    at /org/freedesktop/Notifications: it emits ActionInvoked(id, key) and then
    NotificationClosed(id, 2), as a service does when the user chooses an action; the id need
    not be one it handed out. With dbus-send:

        dbus-send --session --print-reply --dest=org.freedesktop.Notifications \\
            /org/freedesktop/Notifications org.lumaquill.TestNotifications.InvokeAction \\
            uint32:1 string:open-folder
"""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "org.lumaquill.TestNotifications"
CLOSED_BY_ACTION = 2


class Server(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, PATH)
        self.record = record
        self.lastId = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, appName, replacesId, appIcon, summary, body, actions, hints, timeout):
        self.lastId += 1
        entry = {
            "id": self.lastId,
            "app_name": str(appName),
            "app_icon": str(appIcon),
            "summary": str(summary),
            "body": str(body),
            "actions": [str(action) for action in actions],
            "hints": {str(key): str(value) for key, value in hints.items()},
        }
        with open(self.record, "a", encoding="utf-8") as output:
            output.write(json.dumps(entry, ensure_ascii=False) + "\n")
        return dbus.UInt32(self.lastId)

    @dbus.service.method(NAME, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NAME, out_signature="ssss")
    def GetServerInformation(self):
        return ("lumaquill-test", "lumaquill", "1", "1.2")

    @dbus.service.method(NAME, in_signature="u")
    def CloseNotification(self, notificationId):
        self.NotificationClosed(notificationId, 3)

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notificationId, key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notificationId, reason):
        pass

    @dbus.service.method(CONTROL, in_signature="us")
    def InvokeAction(self, notificationId, key):
        self.ActionInvoked(notificationId, key)
        self.NotificationClosed(notificationId, CLOSED_BY_ACTION)


def serve(readyFile, record):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, record)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    open(record, "a").close()
    with open(readyFile, "w") as ready:
        ready.write("ready\n")
    GLib.MainLoop().run()
    del server, name


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
