#!/usr/bin/python3
# Reads an application's accessibility tree from outside, as a screen reader
# does: through AT-SPI on the session's accessibility bus. Prints one JSON
# object per element, depth first: its depth, role, name, states, actions and
# value. Waits until the application is listed with an element named NAME
# (when given) and exits 1 when it never is. With --press, first presses the
# element named PRESSED (its "Press" action, as a screen reader's user does)
# and then waits for NAME.
#   read-accessibility-tree.py APPLICATION [--wait-for NAME] [--press PRESSED]
#                              [--timeout SECONDS]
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


def actions_of(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def press(accessible, name):
    """Presses the first element named `name` under `accessible`; whether
    one was found."""
    if accessible.name == name:
        action = accessible.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == "Press":
                action.doAction(i)
                return True
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None and press(child, name):
            return True
    return False


def describe(accessible, depth, out):
    try:
        states = accessible.getState()
        entry = {
            "depth": depth,
            "role": accessible.getRoleName(),
            "name": accessible.name or "",
            "states": sorted(name for name, state in STATES.items() if states.contains(state)),
            "actions": actions_of(accessible),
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


def find_application(application):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == application:
            return app
    return None


def read(application):
    app = find_application(application)
    if app is None:
        return None
    out = []
    describe(app, 0, out)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("application")
    parser.add_argument("--wait-for", default=None)
    parser.add_argument("--press", default=None)
    parser.add_argument("--timeout", type=float, default=20)
    args = parser.parse_args()
    deadline = time.monotonic() + args.timeout
    if args.press is not None:
        while True:
            app = find_application(args.application)
            try:
                if app is not None and press(app, args.press):
                    break
            except Exception:  # an element gone while looking
                pass
            if time.monotonic() > deadline:
                print(f"nothing named {args.press} to press", file=sys.stderr)
                return 1
            time.sleep(0.25)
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
