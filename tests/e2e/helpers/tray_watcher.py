"""A desktop panel's side of the tray, over the session bus, to read what a tray icon says.

    tray_watcher.py serve READY_FILE
        Owns org.kde.StatusNotifierWatcher, answers that a host (a panel) is present, and
        keeps the list of registered items until it is ended. Writes "ready" into READY_FILE
        once the name is owned. Applications built on Qt export their tray icon as a
        StatusNotifierItem to such a watcher instead of embedding it into an X tray.

    tray_watcher.py tooltip PID [EXPECTED]
        Prints the tooltip title of the item that the process PID registered, waiting up to
        60 seconds for the item to appear. With EXPECTED it keeps reading until the tooltip
        title is exactly that text; it exits 1 (after printing the last title seen) when the
        time runs out.

    tray_watcher.py icon PID [EXPECTED]
        Prints "name=<IconName> pixmaps=<count of IconPixmap entries>" of the item that the
        process PID registered, waiting as tooltip does; with EXPECTED it keeps reading until
        the icon name is exactly that text (an empty EXPECTED waits for an item with pixmaps
        and no name).

    tray_watcher.py menu PID
        Opens the item's menu as a panel does (the menu's AboutToShow, so the application
        brings its items up to date) and prints the labels of its top-level items, one a line,
        a tab in a label shown as "\\t", separators as "-".

    tray_watcher.py choose PID LABEL
        Chooses the top-level item with exactly that label, as a click on it in the panel's
        menu would.
"""

import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
ITEM_PATH = "/StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
WAIT_SECONDS = 60

INTROSPECTION = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="data" type="s" direction="out"/></method>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        # "unique-bus-name/object/path" for each registered item.
        self.items = []
        bus.add_signal_receiver(
            self.nameOwnerChanged,
            signal_name="NameOwnerChanged",
            dbus_interface="org.freedesktop.DBus",
        )

    @dbus.service.method(WATCHER_NAME, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Items name either an object path on their own connection or a bus name that holds
        # the item at the usual path; keep the unique name, which the owner cannot lose.
        if service.startswith("/"):
            item = sender + service
        elif service.startswith(":"):
            item = service + ITEM_PATH
        else:
            item = self.bus.get_name_owner(service) + ITEM_PATH
        if item not in self.items:
            self.items.append(item)
            self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER_NAME, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER_NAME, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER_NAME, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    def nameOwnerChanged(self, name, oldOwner, newOwner):
        if newOwner:
            return
        for item in [item for item in self.items if item.startswith(name + "/")]:
            self.items.remove(item)
            self.StatusNotifierItemUnregistered(item)

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    # Qt reads the watcher's properties through an interface built from this description, so
    # it has to declare them (dbus-python's own description lists methods and signals only).
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != WATCHER_NAME or name not in self.properties():
            raise dbus.exceptions.DBusException(
                "no property " + name, name="org.freedesktop.DBus.Error.UnknownProperty"
            )
        return self.properties()[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == WATCHER_NAME else {}


def serve(readyFile):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER_NAME, bus, do_not_queue=True)
    with open(readyFile, "w") as ready:
        ready.write("ready\n")
    GLib.MainLoop().run()
    del watcher, name


def tooltipOf(bus, pid):
    """The tooltip title of the item registered by the process, or None."""
    watcher = bus.get_object(WATCHER_NAME, WATCHER_PATH)
    items = watcher.Get(WATCHER_NAME, "RegisteredStatusNotifierItems",
                        dbus_interface=dbus.PROPERTIES_IFACE)
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    for item in items:
        service, path = item[: item.index("/")], item[item.index("/"):]
        try:
            owner = daemon.GetConnectionUnixProcessID(service, dbus_interface="org.freedesktop.DBus")
            if int(owner) != pid:
                continue
            icon = bus.get_object(service, path)
            # (icon name, icon pixmaps, title, description)
            tooltip = icon.Get(ITEM_INTERFACE, "ToolTip", dbus_interface=dbus.PROPERTIES_IFACE)
            return str(tooltip[2])
        except dbus.exceptions.DBusException:
            continue
    return None


def iconOf(bus, pid):
    """(icon name, number of pixmaps) of the item registered by the process, or None."""
    watcher = bus.get_object(WATCHER_NAME, WATCHER_PATH)
    items = watcher.Get(WATCHER_NAME, "RegisteredStatusNotifierItems",
                        dbus_interface=dbus.PROPERTIES_IFACE)
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    for item in items:
        service, path = item[: item.index("/")], item[item.index("/"):]
        try:
            owner = daemon.GetConnectionUnixProcessID(service, dbus_interface="org.freedesktop.DBus")
            if int(owner) != pid:
                continue
            icon = bus.get_object(service, path)
            name = icon.Get(ITEM_INTERFACE, "IconName", dbus_interface=dbus.PROPERTIES_IFACE)
            pixmaps = icon.Get(ITEM_INTERFACE, "IconPixmap", dbus_interface=dbus.PROPERTIES_IFACE)
            return str(name), len(pixmaps)
        except dbus.exceptions.DBusException:
            continue
    return None


def icon(pid, expected):
    bus = dbus.SessionBus()
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        found = iconOf(bus, pid)
        if found is not None and (expected is None or (found[0] == expected and
                                                       (expected or found[1] > 0))):
            print("name=%s pixmaps=%d" % found)
            return 0
        if time.monotonic() > deadline:
            print("name=%s pixmaps=%d" % found if found else "(no tray item registered by %d)" % pid)
            return 1
        time.sleep(0.1)


def itemOf(bus, pid):
    """The (service, object path) of the item registered by the process, or None."""
    watcher = bus.get_object(WATCHER_NAME, WATCHER_PATH)
    items = watcher.Get(WATCHER_NAME, "RegisteredStatusNotifierItems",
                        dbus_interface=dbus.PROPERTIES_IFACE)
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    for item in items:
        service, path = item[: item.index("/")], item[item.index("/"):]
        try:
            owner = daemon.GetConnectionUnixProcessID(service, dbus_interface="org.freedesktop.DBus")
        except dbus.exceptions.DBusException:
            continue
        if int(owner) == pid:
            return service, path
    return None


def openMenu(pid):
    """The menu object of the item and its top-level entries as (id, label), once shown."""
    bus = dbus.SessionBus()
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        found = itemOf(bus, pid)
        if found is not None:
            service, path = found
            try:
                icon = bus.get_object(service, path)
                menuPath = icon.Get(ITEM_INTERFACE, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
                menu = bus.get_object(service, menuPath)
                menu.AboutToShow(dbus.Int32(0), dbus_interface=MENU_INTERFACE)
                _, layout = menu.GetLayout(dbus.Int32(0), dbus.Int32(1), dbus.Array([], signature="s"),
                                           dbus_interface=MENU_INTERFACE)
                entries = []
                for child in layout[2]:
                    properties = child[1]
                    label = "-" if properties.get("type") == "separator" else str(properties.get("label", ""))
                    entries.append((int(child[0]), label))
                if entries:
                    return menu, entries
            except dbus.exceptions.DBusException:
                pass
        if time.monotonic() > deadline:
            return None, []
        time.sleep(0.1)


def menuLabels(pid):
    _, entries = openMenu(pid)
    if not entries:
        print("(no tray menu of %d)" % pid)
        return 1
    for _, label in entries:
        print(label.replace("\t", "\\t"))
    return 0


def choose(pid, wanted):
    menu, entries = openMenu(pid)
    for identifier, label in entries:
        if label == wanted:
            menu.Event(dbus.Int32(identifier), "clicked", dbus.Int32(0, variant_level=1),
                       dbus.UInt32(0), dbus_interface=MENU_INTERFACE)
            return 0
    print("no item %r in %r" % (wanted, [label for _, label in entries]))
    return 1


def tooltip(pid, expected):
    bus = dbus.SessionBus()
    deadline = time.monotonic() + WAIT_SECONDS
    title = None
    while True:
        title = tooltipOf(bus, pid)
        if title is not None and (expected is None or title == expected):
            print(title)
            return 0
        if time.monotonic() > deadline:
            print(title if title is not None else "(no tray item registered by %d)" % pid)
            return 1
        time.sleep(0.1)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "serve":
        serve(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "tooltip":
        sys.exit(tooltip(int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else None))
    elif len(sys.argv) >= 3 and sys.argv[1] == "icon":
        sys.exit(icon(int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else None))
    elif len(sys.argv) >= 3 and sys.argv[1] == "menu":
        sys.exit(menuLabels(int(sys.argv[2])))
    elif len(sys.argv) >= 4 and sys.argv[1] == "choose":
        sys.exit(choose(int(sys.argv[2]), sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
