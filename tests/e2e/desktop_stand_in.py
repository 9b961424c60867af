"""What a desktop gives the window under test: a notification server on the session bus that
writes down each notification it gets and presses its buttons when told, and another
application's window that takes the focus from the window under test.

Speaks JSON lines. It writes {"ready": true} once it owns the notification service, then
{"notify": {...}} for each notification, {"closed": ID} when one is taken back, and
{"focus": "in" | "out"} as its own window gains or loses the focus. It reads
{"press": ID, "action": KEY} (KEY as the notification listed it), {"takeFocus": true}, and
{"leave": true}, which gives the notification service up to a real one; {"left": true} follows.
It ends when its standard input closes.
"""
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = f"""
<node>
  <interface name="{NAME}">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{{sv}}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg name="id" type="u" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg name="capabilities" type="as" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg name="id" type="u"/>
      <arg name="reason" type="u"/>
    </signal>
    <signal name="ActionInvoked">
      <arg name="id" type="u"/>
      <arg name="action_key" type="s"/>
    </signal>
  </interface>
</node>
"""
# Why a notification closed, in the protocol's numbers.
CLOSED_BY_USER = 2
CLOSED_BY_CALL = 3


def tell(**event):
    print(json.dumps(event), flush=True)


class NotificationServer:
    def __init__(self):
        self.connection = None
        self.last_id = 0

    def on_bus(self, connection, _name):
        self.connection = connection
        interface = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
        connection.register_object(PATH, interface, self.on_call, None, None)

    def on_call(self, _connection, _sender, _path, _interface, method, parameters, invocation):
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, timeout = parameters.unpack()
            if replaces_id == 0:
                self.last_id += 1
            notification_id = replaces_id or self.last_id
            tell(notify={"id": notification_id, "appName": app_name, "appIcon": app_icon, "summary": summary,
                         "body": body, "actions": actions, "hints": hints, "timeout": timeout})
            invocation.return_value(GLib.Variant("(u)", (notification_id,)))
        elif method == "CloseNotification":
            (notification_id,) = parameters.unpack()
            tell(closed=notification_id)
            invocation.return_value(None)
            self.signal("NotificationClosed", "(uu)", notification_id, CLOSED_BY_CALL)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1", "1.2")))

    def press(self, notification_id, action):
        # As a notification server does: the action, then the notification goes.
        self.signal("ActionInvoked", "(us)", notification_id, action)
        self.signal("NotificationClosed", "(uu)", notification_id, CLOSED_BY_USER)

    def signal(self, name, signature, *values):
        self.connection.emit_signal(None, PATH, NAME, name, GLib.Variant(signature, values))


def other_application():
    window = Gtk.Window(title="Another application")
    window.set_default_size(240, 120)
    window.move(1000, 880)
    window.connect("focus-in-event", lambda *_: tell(focus="in"))
    window.connect("focus-out-event", lambda *_: tell(focus="out"))
    return window


def main():
    server = NotificationServer()
    window = other_application()
    pending = b""

    def on_orders(fd, _condition):
        nonlocal pending
        chunk = os.read(fd, 4096)
        if not chunk:
            Gtk.main_quit()
            return False
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for line in filter(None, lines):
            order = json.loads(line)
            if "press" in order:
                server.press(order["press"], order["action"])
            elif order.get("takeFocus") and window.is_active():
                tell(focus="in")
            elif order.get("takeFocus"):
                window.show_all()
                window.present()
            elif order.get("leave"):
                Gio.bus_unown_name(owner)
                tell(left=True)
        return True

    owner = Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, server.on_bus,
                             lambda *_: tell(ready=True), lambda *_: tell(lost=NAME))
    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_orders)
    Gtk.main()


if __name__ == "__main__":
    main()
