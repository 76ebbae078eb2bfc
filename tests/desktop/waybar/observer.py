# Prints, whenever one changes, what the tray program's status item says
# ("tray <its label>", read from the item over the session bus) and what
# Waybar's custom module shows ("bar <its text> <its class's colour>", the
# text from the accessibility tree, the colour from a picture of the bar's
# middle row; "tip <its tooltip>", the text GTK gives as the label's
# description: its first tooltip without the markup, or nothing when that
# did not parse, for GTK does not tell a later one). Ends when its standard
# input closes.
import re
import select
import subprocess
import sys
import time

import dbus
import pyatspi

bus = dbus.SessionBus()
PROPERTIES = "org.freedesktop.DBus.Properties"
COLOURS = {(0, 0xC0, 0): "normal", (0, 0, 0xFF): "low", (0xFF, 0, 0): "critical", (0x80, 0x80, 0x80): "stale"}
SHOWN = re.compile(r"^(\d+%.*|—)$")


def tray_label():
    try:
        watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
        items = watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems", dbus_interface=PROPERTIES)
        for item in items:
            name, slash, path = str(item).partition("/")
            item = bus.get_object(name, "/" + path if slash else "/StatusNotifierItem")
            return str(item.Get("org.kde.StatusNotifierItem", "XAyatanaLabel", dbus_interface=PROPERTIES))
    except dbus.DBusException:
        return None
    return None


def labels(node, depth=0):
    if node is None or depth > 30:
        return
    try:
        if node.getRole() == pyatspi.ROLE_LABEL:
            yield node.name, node.description
        for child in node:
            yield from labels(child, depth + 1)
    except Exception:
        return


def bar_label():
    """The module's text and tooltip."""
    try:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "waybar":
                # Names read from the cache would be those of an earlier look.
                app.clearCache()
                for text, tip in labels(app):
                    if SHOWN.match(text or ""):
                        return text, tip
    except Exception:
        return None, None
    return None, None


def bar_class():
    picture = subprocess.run(["grim", "-t", "ppm", "-g", "0,15 1280x1", "-"], capture_output=True).stdout
    # A binary PPM: "P6\n<w> <h>\n<max>\n" and then the pixels.
    header = picture.split(b"\n", 3)
    if len(header) < 4:
        return None
    pixels = header[3]
    for at in range(0, len(pixels) - 2, 3):
        found = COLOURS.get(tuple(pixels[at:at + 3]))
        if found:
            return found
    return None


shown = {}
while True:
    text, tip = bar_label()
    bar = (text, bar_class()) if text is not None else None
    for key, value in (("tray", tray_label()), ("bar", bar), ("tip", tip if text is not None else None)):
        if value is not None and value != shown.get(key):
            shown[key] = value
            line = "%s %s" % value if key == "bar" else value
            print(key, line.replace("\n", " | "), flush=True)
    ready, _, _ = select.select([sys.stdin], [], [], 0.1)
    if ready and not sys.stdin.read(1):
        break
