#!/usr/bin/python3
"""A desktop portal of our own for the tests: org.freedesktop.portal.GlobalShortcuts (and, when
asked, the host registry) on the session bus, as the portal's documentation describes them, plus
a control interface through which a test plays the desktop and the person.

  fake_portal.py [--version N] [--no-registry] [--no-shortcuts] [--bind-on-create]

--bind-on-create answers as KDE Plasma 5.27 does: CreateSession binds the shortcuts its options
carry ("shortcuts") and lists them in its Response, and BindShortcuts binds nothing (KDE opens its
System Settings instead) and answers response 0 with no shortcut.

Control (app.brisko.test.FakePortal at /app/brisko/test):
  SetNextBind(s mode, s trigger)  how the next bind (BindShortcuts, or CreateSession with
                                  --bind-on-create) is answered: "bind" (bound, described by
                                  `trigger`, or by the preferred trigger when empty), "refuse"
                                  (response 1), "nothing" (response 0, no shortcut bound) or
                                  "blank" (listed with an empty trigger: bound to no key)
  HoldAnswers(b hold)             while held, Responses wait; released, they are sent
  SetNextConfigure(s trigger)     the trigger ShortcutsChanged reports after ConfigureShortcuts;
                                  empty: no ShortcutsChanged at all
  Press(s token)                  Activated on every session with a bound shortcut, the token as
                                  "activation_token" (none when empty); Release() Deactivated
  CloseSessions()                 the desktop closes every session (Session.Closed)
  Log() -> as                     the calls received, in order ("CreateSession TOKEN SHORTCUTS",
                                  "BindShortcuts SHORTCUTS", SHORTCUTS as id=preferred_trigger)
  Sessions() -> u                 how many sessions are open
A CreateSession whose session path is open already fails, as the portal's does. A Register after
another portal call of the same connection fails, as the portal's does, and is
logged as "Register ID too late". org.freedesktop.portal.Settings answers with no settings.
Prints "ready" on standard output once it owns its names.
"""
import sys

from gi.repository import Gio, GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"

XML = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <method name="ConfigureShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.host.portal.Registry">
    <method name="Register">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
  </interface>
  <interface name="app.brisko.test.FakePortal">
    <method name="SetNextBind">
      <arg type="s" name="mode" direction="in"/><arg type="s" name="trigger" direction="in"/>
    </method>
    <method name="SetNextConfigure"><arg type="s" name="trigger" direction="in"/></method>
    <method name="HoldAnswers"><arg type="b" name="hold" direction="in"/></method>
    <method name="Press"><arg type="s" name="token" direction="in"/></method>
    <method name="Release"/>
    <method name="CloseSessions"/>
    <method name="Log"><arg type="as" name="calls" direction="out"/></method>
    <method name="Sessions"><arg type="u" name="count" direction="out"/></method>
  </interface>
</node>
"""
NODE = Gio.DBusNodeInfo.new_for_xml(XML)


def interface(name):
    return NODE.lookup_interface(name)


class FakePortal:
    def __init__(self, bus, version, registry, shortcuts, bind_on_create):
        self.bus = bus
        self.version = version
        self.bind_on_create = bind_on_create
        self.held = None  # the Responses held back, oldest first; None: none held
        self.log = []
        self.next_bind = []  # (mode, trigger), oldest first; empty: bind as preferred
        self.next_configure = ""
        self.sessions = {}  # path -> {"id": registration id, "bound": {shortcut id: trigger}}
        self.clock = 0
        self.callers = set()  # the connections that have called the portal
        if shortcuts:
            bus.register_object(PATH, interface("org.freedesktop.portal.GlobalShortcuts"),
                                self.on_call, self.on_property, None)
        if registry:
            bus.register_object(PATH, interface("org.freedesktop.host.portal.Registry"),
                                self.on_call, None, None)
        # Nothing to say, but GTK asks: so a program's connection may have called the portal
        # before it registers.
        bus.register_object(PATH, interface("org.freedesktop.portal.Settings"), self.on_call,
                            self.on_property, None)
        bus.register_object("/app/brisko/test", interface("app.brisko.test.FakePortal"),
                            self.on_call, None, None)

    def on_property(self, bus, sender, path, iface, name):
        return GLib.Variant("u", self.version)

    @staticmethod
    def element(sender):
        return sender.lstrip(":").replace(".", "_")

    def respond(self, request, code, results):
        # After the method's reply, as a desktop's answer comes.
        def emit():
            self.bus.emit_signal(None, request, "org.freedesktop.portal.Request", "Response",
                                 GLib.Variant("(ua{sv})", (code, results)))
            return GLib.SOURCE_REMOVE
        if self.held is not None:
            self.held.append(emit)
        else:
            GLib.idle_add(emit)

    @staticmethod
    def listed(shortcuts):
        return " ".join("%s=%s" % (sid, props.get("preferred_trigger", ""))
                        for sid, props in shortcuts)

    def bind(self, state, shortcuts):
        """Binds as the next mode says; the answer's (code, results)."""
        mode, trigger = self.next_bind.pop(0) if self.next_bind else ("bind", "")
        if mode == "refuse":
            return 1, {}
        if mode in ("bind", "blank"):
            for sid, props in shortcuts:
                bound = trigger or props.get("preferred_trigger", "")
                state["bound"][sid] = "" if mode == "blank" else bound
        return 0, {"shortcuts": GLib.Variant("a(sa{sv})", self.described(state))}

    def emit_shortcut(self, member, path, token):
        options = {"activation_token": GLib.Variant("s", token)} if token else {}
        self.clock += 1
        for session, state in list(self.sessions.items()):
            for shortcut in state["bound"]:
                self.bus.emit_signal(None, PATH, "org.freedesktop.portal.GlobalShortcuts", member,
                                     GLib.Variant("(osta{sv})",
                                                  (session, shortcut, self.clock, options)))

    def described(self, state):
        return [(shortcut, {"description": GLib.Variant("s", "toggle"),
                            "trigger_description": GLib.Variant("s", trigger)})
                for shortcut, trigger in state["bound"].items()]

    def close_session(self, path, by_desktop):
        state = self.sessions.pop(path, None)
        if state is None:
            return
        self.bus.unregister_object(state["id"])
        if by_desktop:
            self.bus.emit_signal(None, path, "org.freedesktop.portal.Session", "Closed",
                                 GLib.Variant("(a{sv})", ({},)))

    def on_call(self, bus, sender, path, iface, method, params, invocation):
        args = params.unpack()
        if iface != "app.brisko.test.FakePortal":
            known = sender in self.callers
            self.callers.add(sender)
        if iface == "org.freedesktop.portal.Settings":
            if method == "ReadAll":
                invocation.return_value(GLib.Variant("(a{sa{sv}})", ({},)))
            else:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "none")
        elif iface == "org.freedesktop.host.portal.Registry":
            # As the portal does: the id counts only before any other call of that connection.
            if known:
                self.log.append("Register %s too late" % args[0])
                invocation.return_dbus_error("org.freedesktop.portal.Error.InvalidArgument",
                                             "Registered too late")
                return
            self.log.append("Register " + args[0])
            invocation.return_value(None)
        elif iface == "org.freedesktop.portal.Session":
            self.log.append("Close")
            self.close_session(path, False)
            invocation.return_value(None)
        elif method == "CreateSession":
            options = args[0]
            request = "%s/request/%s/%s" % (PATH, self.element(sender), options["handle_token"])
            token = options["session_handle_token"]
            session = "%s/session/%s/%s" % (PATH, self.element(sender), token)
            shortcuts = options.get("shortcuts", [])
            self.log.append(("CreateSession %s %s" % (token, self.listed(shortcuts))).strip())
            if session in self.sessions:
                invocation.return_dbus_error("org.freedesktop.portal.Error.Failed",
                                             "session exists")
                return
            reg = bus.register_object(session, interface("org.freedesktop.portal.Session"),
                                      self.on_call, None, None)
            self.sessions[session] = {"id": reg, "bound": {}}
            invocation.return_value(GLib.Variant("(o)", (request,)))
            results = {"session_handle": GLib.Variant("s", session)}
            if self.bind_on_create:
                code, bound = self.bind(self.sessions[session], shortcuts)
                if code != 0:  # no session, then
                    self.close_session(session, False)
                    self.respond(request, code, {})
                    return
                results.update(bound)
            self.respond(request, 0, results)
        elif method == "BindShortcuts":
            session, shortcuts, _parent, options = args
            request = "%s/request/%s/%s" % (PATH, self.element(sender), options["handle_token"])
            state = self.sessions.get(session)
            self.log.append("BindShortcuts " + self.listed(shortcuts))
            invocation.return_value(GLib.Variant("(o)", (request,)))
            if state is None:
                self.respond(request, 1, {})
            elif self.bind_on_create:
                self.respond(request, 0, {"shortcuts": GLib.Variant("a(sa{sv})", [])})
            else:
                self.respond(request, *self.bind(state, shortcuts))
        elif method == "ConfigureShortcuts":
            session = args[0]
            self.log.append("ConfigureShortcuts")
            invocation.return_value(None)
            state = self.sessions.get(session)
            if state is None or not self.next_configure:
                return
            for sid in state["bound"]:
                state["bound"][sid] = self.next_configure

            def changed():
                self.bus.emit_signal(None, PATH, "org.freedesktop.portal.GlobalShortcuts",
                                     "ShortcutsChanged",
                                     GLib.Variant("(oa(sa{sv}))",
                                                  (session, self.described(state))))
                return GLib.SOURCE_REMOVE
            GLib.idle_add(changed)
        elif method == "ListShortcuts":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", "not here")
        elif method == "SetNextBind":
            self.next_bind.append((args[0], args[1]))
            invocation.return_value(None)
        elif method == "HoldAnswers":
            held, self.held = self.held, ([] if args[0] else None)
            for emit in held or []:
                GLib.idle_add(emit)
            invocation.return_value(None)
        elif method == "SetNextConfigure":
            self.next_configure = args[0]
            invocation.return_value(None)
        elif method in ("Press", "Release"):
            self.emit_shortcut("Activated" if method == "Press" else "Deactivated", path,
                               args[0] if args else "")
            invocation.return_value(None)
        elif method == "CloseSessions":
            for session in list(self.sessions):
                self.close_session(session, True)
            invocation.return_value(None)
        elif method == "Log":
            invocation.return_value(GLib.Variant("(as)", (self.log,)))
        elif method == "Sessions":
            invocation.return_value(GLib.Variant("(u)", (len(self.sessions),)))


def main():
    argv = sys.argv[1:]
    version = int(argv[argv.index("--version") + 1]) if "--version" in argv else 1
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    portal = FakePortal(bus, version, "--no-registry" not in argv, "--no-shortcuts" not in argv,
                        "--bind-on-create" in argv)
    loop = GLib.MainLoop()

    def owned(_bus, _name):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, PORTAL, Gio.BusNameOwnerFlags.NONE, owned,
                                   lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del portal


if __name__ == "__main__":
    main()
