#!/usr/bin/python3
# Reads an application's accessibility tree from outside, as a screen reader
# does: through AT-SPI on the session's accessibility bus. Prints one JSON
# object per element, depth first: its depth, role, name, states and value.
# Waits until the application is listed with an element named NAME (when
# given) and exits 1 when it never is.
#   read-accessibility-tree.py APPLICATION [--wait-for NAME] [--timeout SECONDS]
import argparse
import json
import sys
import time

import pyatspi

STATES = {
    "selected": pyatspi.STATE_SELECTED,
    "checked": pyatspi.STATE_CHECKED,
    "focused": pyatspi.STATE_FOCUSED,
    "focusable": pyatspi.STATE_FOCUSABLE,
    "showing": pyatspi.STATE_SHOWING,
}


def describe(accessible, depth, out):
    try:
        states = accessible.getState()
        entry = {
            "depth": depth,
            "role": accessible.getRoleName(),
            "name": accessible.name or "",
            "states": sorted(name for name, state in STATES.items() if states.contains(state)),
        }
        try:
            entry["value"] = accessible.queryValue().currentValue
        except NotImplementedError:
            pass
        out.append(entry)
        for i in range(accessible.childCount):
            child = accessible.getChildAtIndex(i)
            if child is not None and depth < 40:
                describe(child, depth + 1, out)
    except Exception as error:  # an element gone while reading
        out.append({"depth": depth, "role": "error", "name": str(error), "states": []})


def read(application):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == application:
            out = []
            describe(app, 0, out)
            return out
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("application")
    parser.add_argument("--wait-for", default=None)
    parser.add_argument("--timeout", type=float, default=20)
    args = parser.parse_args()
    deadline = time.monotonic() + args.timeout
    tree = None
    while True:
        tree = read(args.application)
        if tree is not None and (args.wait_for is None or any(e["name"] == args.wait_for for e in tree)):
            break
        if time.monotonic() > deadline:
            listed = [a.name for a in pyatspi.Registry.getDesktop(0) if a is not None]
            print(f"not found; applications: {listed}; last tree: {json.dumps(tree)}", file=sys.stderr)
            return 1
        time.sleep(0.25)
    for entry in tree:
        print(json.dumps(entry))
    return 0


if __name__ == "__main__":
    sys.exit(main())
