#!/usr/bin/env python3
"""Every machine in one view, end to end, with real parts: two Syncthing
instances on this machine (offline: local addresses only; discovery, relays,
NAT and usage reporting off; configured through their REST API) carry one
shared folder between two homes; a tokvane-headless engine runs in each home
with a log tree of its own, and a third engine whose logs equal the first's
writes beside the first. Within 30 s of the last log line each side's view of
every machine, as `tokvane report daily --machines all` prints it, holds the
sum of the two distinct trees, per day and model, and `tokvane report
machines` names the third as reading the same logs. Then hostile files, and a
Syncthing killed with SIGKILL in the middle of a transfer: nothing wrong is
counted and both ledgers stay as they were.

The first engine takes its folder and name from the settings file, the third
from its options, the second from both (the command line reads the
settings).

    syncthing_end_to_end.py BIN_DIR

BIN_DIR holds tokvane-headless and tokvane. Without syncthing the test says
so and is skipped (exit code 77).
"""

import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request
from datetime import datetime, timedelta, timezone

SKIP = 77
API_KEY = "tokvane-end-to-end"
DEADLINE = 30.0


def log(text):
    print(text, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout, nudge=lambda: None):
    """Waits for check() to be true; nudge() is called about once a second meanwhile."""
    end = time.monotonic() + timeout
    nudged = 0.0
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        if time.monotonic() - nudged >= 1.0:
            nudge()
            nudged = time.monotonic()
        time.sleep(0.2)


class Syncthing:
    def __init__(self, root, name):
        self.name = name
        self.home = os.path.join(root, "syncthing-" + name)
        self.gui = free_port()
        self.listen = free_port()
        self.proc = None
        subprocess.run(["syncthing", "generate", "--home=" + self.home, "--no-default-folder"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start(self):
        env = dict(os.environ, STNOUPGRADE="1", STNODEFAULTFOLDER="1")
        self.logfile = open(os.path.join(self.home, "log.txt"), "a")
        # The port was free when picked; another program may have taken it
        # since. A Syncthing that cannot bind it ends: it is started again
        # on another port.
        for attempt in range(5):
            self.proc = subprocess.Popen(
                ["syncthing", "serve", "--home=" + self.home, "--no-browser", "--no-restart",
                 "--gui-address=127.0.0.1:%d" % self.gui, "--gui-apikey=" + API_KEY, "--no-default-folder"],
                stdout=self.logfile, stderr=subprocess.STDOUT, env=env)
            if wait_for("syncthing %s to answer or end" % self.name,
                        lambda: "pong" if self.ping() else ("ended" if self.proc.poll() is not None else None),
                        60) == "pong":
                return
            log("syncthing %s ended before it answered on port %d; another port" % (self.name, self.gui))
            self.gui = free_port()
        raise AssertionError("syncthing %s did not start" % self.name)

    def ping(self):
        try:
            return self.call("GET", "/rest/system/ping").get("ping") == "pong"
        except OSError:
            return False

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.gui, path), data=data, method=method,
                                         headers={"X-API-Key": API_KEY, "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            text = answer.read()
        return json.loads(text) if text else {}

    def scan(self):
        """Asks for a scan of the shared folder now. Syncthing notices new
        files through inotify; where it cannot watch (a machine whose inotify
        instances are used up) it would only look at the next hourly rescan."""
        if self.proc and self.proc.poll() is None:
            try:
                self.call("POST", "/rest/db/scan?folder=tokvane")
            except OSError:
                pass

    def watch_error(self):
        try:
            return self.call("GET", "/rest/db/status?folder=tokvane").get("watchError", "")
        except OSError as failed:
            return str(failed)

    def log_tail(self):
        try:
            with open(os.path.join(self.home, "log.txt")) as f:
                return f.read()[-3000:]
        except OSError:
            return ""

    def device_id(self):
        return self.call("GET", "/rest/system/status")["myID"]

    def offline_options(self):
        self.call("PATCH", "/rest/config/options", {
            "listenAddresses": ["tcp://127.0.0.1:%d" % self.listen],
            "globalAnnounceEnabled": False, "localAnnounceEnabled": False, "relaysEnabled": False,
            "natEnabled": False, "urAccepted": -1, "autoUpgradeIntervalH": 0, "crashReportingEnabled": False,
            "startBrowser": False,
            # A nearly full disk (a shared CI machine's /tmp) must not stop
            # a folder of a few kilobytes: Syncthing wants 1 % free.
            "minHomeDiskFree": {"value": 0, "unit": "%"}})

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                self.call("POST", "/rest/system/shutdown")
            except OSError:
                pass
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        self.proc = None


class Engine:
    def __init__(self, root, name, folder, bin_dir, settings, options):
        self.name = name
        self.home = os.path.join(root, "home-" + name)
        self.folder = folder
        self.bin_dir = bin_dir
        self.options = options
        self.lines = []
        os.makedirs(os.path.join(self.home, ".config", "app.tokvane"), exist_ok=True)
        if settings:
            with open(self.settings_file, "w") as f:
                json.dump({"shareUsage": True, "shareFolder": folder, "machineName": name}, f)

    @property
    def settings_file(self):
        return os.path.join(self.home, ".config", "app.tokvane", "defaults.json")

    def environment(self):
        return dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                    XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                    XDG_CACHE_HOME=os.path.join(self.home, ".cache"))

    @property
    def ledger(self):
        return os.path.join(self.home, ".local", "share", "Tokvane", "usage.sqlite")

    def start(self):
        self.out = open(os.path.join(self.home, "engine.txt"), "w")
        options = ["--share-folder", self.folder, "--machine-name", self.name] if self.options else []
        self.proc = subprocess.Popen([os.path.join(self.bin_dir, "tokvane-headless")] + options, stdout=self.out,
                                     stderr=subprocess.STDOUT, env=self.environment())

    def output(self):
        with open(os.path.join(self.home, "engine.txt")) as f:
            return f.read()

    def machine_id(self):
        try:
            with open(self.settings_file) as f:
                return json.load(f).get("machineID")
        except (OSError, ValueError):
            return None

    def report(self, *arguments):
        """What `tokvane report ARGUMENTS --format json` prints, read back."""
        answer = subprocess.run([os.path.join(self.bin_dir, "tokvane"), "report"] + list(arguments) +
                                ["--format", "json"], capture_output=True, text=True, env=self.environment())
        assert answer.returncode == 0, (self.name, arguments, answer.stderr)
        assert answer.stderr == "", answer.stderr
        return json.loads(answer.stdout)

    def probe(self):
        """Every machine's tokens and cost, the machines as listed, and every
        machine's rows per provider, model and day: what the command line says
        of the last 30 days."""
        daily = self.report("daily", "--machines", "all")
        rows = {}
        for row in daily["rows"]:
            key = (row["provider"], row["model"], row["day"])
            rows[key] = rows.get(key, 0) + row["totalTokens"]
        total = (daily["total"]["totalTokens"], daily["total"]["costUSD"])
        machines = {}
        for machine in self.report("machines")["machines"]:
            # Keyed by the machine's name, a refused file by its file name.
            name, file_name, standing = machine["name"], machine["file"], machine["statusText"]
            machines[name if name and (file_name is None or name not in machines) and
                     not standing.startswith(("Copy", "Unreadable: named")) else file_name] = standing
        return total, machines, rows

    def daily(self):
        db = sqlite3.connect("file:%s?mode=ro" % self.ledger, uri=True)
        try:
            return sorted(db.execute("SELECT * FROM daily").fetchall())
        finally:
            db.close()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(20)


def write_tree(home, events):
    """Claude Code logs: one session file per day, one reply per event."""
    by_day = {}
    for event in events:
        by_day.setdefault(event["stamp"][:10], []).append(event)
    for day, items in by_day.items():
        path = os.path.join(home, ".claude", "projects", "-work-app", "session-%s.jsonl" % day)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "a") as f:
            for e in items:
                f.write(json.dumps({"type": "assistant", "sessionId": "s-" + day, "timestamp": e["stamp"],
                                    "message": {"id": e["id"], "model": e["model"],
                                                "usage": {"input_tokens": e["input"], "output_tokens": e["output"]}}})
                        + "\n")


def events_for(tree, models, days_back, seed):
    now = datetime.now(timezone.utc).replace(microsecond=0)
    events = []
    n = 0
    for back in days_back:
        for model in models:
            for k in range(3):
                n += 1
                # Always in the past, so every event lies in this machine's last 30 days.
                stamp = now - timedelta(days=back, minutes=k + 1)
                events.append({"id": "msg_%s_%d" % (tree, n), "model": model, "stamp": stamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
                               "input": seed * 100 + n, "output": seed * 10 + k})
    return events


def expected_rows(*trees):
    rows = {}
    for events in trees:
        for e in events:
            day = datetime.strptime(e["stamp"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=timezone.utc).astimezone().strftime("%Y-%m-%d")
            key = ("claude", e["model"], day)
            rows[key] = rows.get(key, 0) + e["input"] + e["output"]
    return rows


def machine_file(machine_id, name, rows, made_at=None, format_version=1, extra_body=None):
    made_at = made_at or datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    body = {"machine": machine_id, "name": name, "madeAt": made_at, "rows": rows, "sessions": [], "fingerprint": []}
    if extra_body:
        body.update(extra_body)
    text = json.dumps(body, separators=(",", ":")) + "\n"
    data = text.encode()
    return ("tokvane-machine %d %d %s\n" % (format_version, len(data), fnv1a(data))).encode() + data


def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def main():
    bin_dir = sys.argv[1]
    if not shutil.which("syncthing"):
        log("SKIPPED: syncthing is not installed (scripts/install-deps --test installs it)")
        return SKIP
    root = tempfile.mkdtemp(prefix="tokvane-machines-")
    started = time.monotonic()
    syncthings, engines = [], []
    try:
        share_a, share_b = os.path.join(root, "share-a"), os.path.join(root, "share-b")
        os.makedirs(share_a)
        os.makedirs(share_b)

        # Two Syncthing instances, offline, one folder between them.
        a, b = Syncthing(root, "a"), Syncthing(root, "b")
        syncthings = [a, b]
        for s in syncthings:
            s.start()
            s.offline_options()
        ids = {s.name: s.device_id() for s in syncthings}
        for s, other in ((a, b), (b, a)):
            s.call("POST", "/rest/config/devices", {"deviceID": ids[other.name], "name": other.name,
                                                     "addresses": ["tcp://127.0.0.1:%d" % other.listen]})
        for s, path in ((a, share_a), (b, share_b)):
            s.call("POST", "/rest/config/folders", {
                "id": "tokvane", "label": "tokvane", "path": path, "type": "sendreceive",
                "devices": [{"deviceID": ids["a"]}, {"deviceID": ids["b"]}],
                "fsWatcherEnabled": True, "fsWatcherDelayS": 1, "rescanIntervalS": 3600,
                "minDiskFree": {"value": 0, "unit": "%"}})
        # The listen addresses take effect at the next start.
        for s in syncthings:
            s.stop()
            s.start()
        wait_for("the two Syncthings to connect",
                 lambda: a.call("GET", "/rest/system/connections")["connections"].get(ids["b"], {}).get("connected"),
                 60)
        log("syncthing: connected after %.1f s" % (time.monotonic() - started))
        for s in syncthings:
            if s.watch_error():
                log("syncthing %s does not watch the folder (%s); the test asks it to scan" % (s.name, s.watch_error()))
        # Every later wait asks both to scan, in case one cannot watch.
        scan = lambda: [s.scan() for s in syncthings]

        # Three homes: one and three read the same logs.
        one, two, three = (Engine(root, "one", share_a, bin_dir, settings=True, options=False),
                           Engine(root, "two", share_b, bin_dir, settings=True, options=True),
                           Engine(root, "three", share_a, bin_dir, settings=False, options=True))
        engines = [one, two, three]
        tree_one = events_for("one", ["claude-sonnet-4-5", "claude-opus-4-1"], [0, 1, 5], 1)
        tree_two = events_for("two", ["claude-sonnet-4-5", "claude-haiku-4-5"], [0, 2, 9], 2)
        write_tree(one.home, tree_one)
        write_tree(two.home, tree_two)
        shutil.copytree(os.path.join(one.home, ".claude"), os.path.join(three.home, ".claude"))
        last_line = time.monotonic()
        for e in engines:
            e.start()
        expected = expected_rows(tree_one, tree_two)
        expected_tokens = sum(expected.values())

        def converged(engine):
            # Before its engine made the ledger the command line would read
            # the logs into one itself.
            if engine.machine_id() is None or not os.path.exists(engine.ledger):
                return None
            try:
                total, machines, rows = engine.probe()
            except AssertionError as failed:
                # The engine may still be opening its ledger, which a reader
                # does not wait for.
                log("%s: %s" % (engine.name, failed))
                return None
            line = "all 2 machines:" in engine.output() and ("%d tokens" % expected_tokens) in engine.output()
            if total and total[0] == expected_tokens and rows == expected and line:
                return machines
            return None

        views = {e.name: wait_for("%s to count every machine" % e.name, lambda e=e: converged(e), DEADLINE, scan)
                 for e in (one, two)}
        took = time.monotonic() - last_line
        log("converged %.1f s after the last line" % took)
        assert took <= DEADLINE, took
        assert views["one"]["three"] == "Same logs as this machine", views["one"]
        assert views["one"]["two"] == "Counted", views["one"]
        sharing = [n for n in ("one", "three") if views["two"][n].startswith("Same logs as ")]
        assert len(sharing) == 1 and views["two"]["one" if sharing == ["three"] else "three"] == "Counted", views["two"]
        ledgers = {e.name: e.daily() for e in engines}
        totals = {e.name: e.probe()[0] for e in (one, two)}
        assert totals["one"] == totals["two"], totals

        # Hostile files, written on b's side and carried to a's.
        id_one = one.machine_id()
        own_file = open(os.path.join(share_a, id_one + ".tokvane-machine"), "rb").read()
        row = ["claude", "claude-sonnet-4-5", datetime.now().strftime("%Y-%m-%d"), 1000, 0, 0, 0, 0, 0, None]
        valid = machine_file("4" * 32, "four", [row])
        hostile = {
            "4" * 32 + ".tokvane-machine": valid[: len(valid) - 20],
            "5" * 32 + ".tokvane-machine": b"just some notes\n",
            "6" * 32 + ".tokvane-machine": b"tokvane-machine 1 " + b"0" * (17 << 20),
            "7" * 32 + ".tokvane-machine": machine_file("7" * 32, "seven", [row], format_version=2),
            "8" * 32 + ".tokvane-machine": machine_file("8" * 32, "eight", [row[:3] + [10 ** 13] + row[4:]]),
            # A copy of one's own file under another name (a copied home folder).
            "9" * 32 + ".tokvane-machine": own_file,
            "4" * 32 + ".sync-conflict-20261213-120000-ABCDEFG.tokvane-machine": machine_file("4" * 32, "four", [row]),
            "4" * 32 + " (conflicted copy 2026-12-13).tokvane-machine": machine_file("4" * 32, "four", [row]),
            "~syncthing~x.tokvane-machine.tmp": machine_file("4" * 32, "four", [row]),
        }
        for name, data in hostile.items():
            with open(os.path.join(share_b, name), "wb") as f:
                f.write(data)
        with open(os.path.join(share_a, ".syncthing.x.tokvane-machine.tmp"), "wb") as f:
            f.write(machine_file("4" * 32, "four", [row]))
        expected_refusals = {
            "4" * 32 + ".tokvane-machine": "Incomplete",
            "5" * 32 + ".tokvane-machine": "Not a Tokvane file",
            "6" * 32 + ".tokvane-machine": "Larger than 16 MiB",
            "7" * 32 + ".tokvane-machine": "Needs a newer Tokvane",
            "8" * 32 + ".tokvane-machine": "Impossible values: a count out of range",
        }

        def hostile_named(engine, copy_text):
            _, machines, _ = engine.probe()
            ok = all(machines.get(k) == v for k, v in expected_refusals.items())
            ok = ok and machines.get("9" * 32 + ".tokvane-machine") == copy_text
            # Conflict copies and temporary files are not even listed.
            ok = ok and not any("conflict" in k or k.endswith(".tmp") for k in machines)
            return machines if ok else None

        views["one"] = wait_for("one to name the hostile files",
                                lambda: hostile_named(one, "Copy of this machine's file"), 60, scan)
        views["two"] = wait_for("two to name the hostile files",
                                lambda: hostile_named(two, "Unreadable: named after another machine"), 60, scan)
        for e in (one, two):
            assert e.probe()[0] == totals[e.name], (e.name, e.probe()[0])
            assert "four" not in e.probe()[1], e.probe()[1]
        log("hostile files named and not counted")

        # This machine's file deleted on another machine: back at once.
        own_path = lambda folder: os.path.join(folder, id_one + ".tokvane-machine")
        def made_at(path):
            try:
                with open(path, "rb") as f:
                    data = f.read()
                return json.loads(data[data.index(b"\n") + 1:])["madeAt"]
            except (OSError, ValueError):
                return None
        os.remove(own_path(share_b))
        wait_for("one's deleted file to come back", lambda: made_at(own_path(share_b)), 60, scan)
        log("one's deleted file came back")

        # An older copy of it put back: written over with what one last wrote.
        written = made_at(own_path(share_b))
        data = open(own_path(share_b), "rb").read()
        body = json.loads(data[data.index(b"\n") + 1:])
        body["madeAt"] = (datetime.now(timezone.utc) - timedelta(hours=3)).strftime("%Y-%m-%dT%H:%M:%SZ")
        body["rows"] = body["rows"][:1]
        text = (json.dumps(body, separators=(",", ":")) + "\n").encode()
        older = ("tokvane-machine 1 %d %s\n" % (len(text), fnv1a(text))).encode() + text
        with open(own_path(share_b) + ".new", "wb") as f:
            f.write(older)
        os.replace(own_path(share_b) + ".new", own_path(share_b))
        wait_for("one's older copy to be written over",
                 lambda: (made_at(own_path(share_b)) or "") >= written, 60, scan)
        wait_for("two to count one whole again", lambda: two.probe()[0] == totals["two"], 60, scan)
        log("an older copy of one's file was written over")

        # A copied ~/.config: a fourth home with one's settings (its machine
        # id) and logs of its own. It takes a new id, and every machine counts.
        four = Engine(root, "four", share_b, bin_dir, settings=False, options=False)
        engines.append(four)
        shutil.copyfile(one.settings_file, four.settings_file)
        tree_four = events_for("four", ["claude-sonnet-4-5"], [0, 3], 4)
        write_tree(four.home, tree_four)
        four.start()
        tokens_four = sum(expected_rows(tree_four).values())
        for e in (one, two):
            wait_for("%s to count the copied home as a machine of its own" % e.name,
                     lambda e=e: e.probe()[0][0] == totals[e.name][0] + tokens_four, DEADLINE, scan)
        assert one.machine_id() == id_one and four.machine_id() not in (None, id_one), four.machine_id()
        log("the copied home took a new id; both count")
        four.stop()
        engines.remove(four)
        os.remove(os.path.join(share_b, four.machine_id() + ".tokvane-machine"))
        for e in (one, two):
            wait_for("%s to drop the copied home" % e.name, lambda e=e: e.probe()[0] == totals[e.name], 60, scan)

        # A large file in transfer when a's Syncthing dies.
        # Slowed down (on the local network too) so that the kill lands mid-transfer.
        a.call("PATCH", "/rest/config/options", {"maxRecvKbps": 1500, "limitBandwidthInLan": True})
        big_rows = []
        days = [(datetime.now() - timedelta(days=back)).strftime("%Y-%m-%d") for back in range(3)]
        for m in range(50000):
            for day in days:
                big_rows.append(["codex", "model-%05d" % m, day, 1, 2, 0, 0, 3, 0, None])
        big = machine_file("f" * 32, "five", big_rows)
        with open(os.path.join(share_b, "f" * 32 + ".tokvane-machine"), "wb") as f:
            f.write(big)
        def in_transfer():
            names = os.listdir(share_a)
            assert "f" * 32 + ".tokvane-machine" not in names, "the transfer ended before it could be cut"
            return any(n.startswith(".syncthing.") and "ffff" in n for n in names)

        wait_for("a transfer to begin", in_transfer, 60, scan)
        a.kill()
        log("killed syncthing a during a transfer of %d bytes" % len(big))
        time.sleep(3)
        assert not os.path.exists(os.path.join(share_a, "f" * 32 + ".tokvane-machine"))
        assert one.probe()[0] == totals["one"], one.probe()[0]
        assert "five" not in one.probe()[1]
        out = one.output()
        assert "five" not in out, out[-2000:]
        # Restarted, it finishes the transfer, and the machine counts whole.
        a.start()
        five_tokens = 6 * len(big_rows)
        wait_for("one to count the fifth machine once it arrived",
                 lambda: one.probe()[0][0] == totals["one"][0] + five_tokens, 120, scan)
        log("the transfer finished after the restart; the machine counts whole")

        for e in engines:
            assert e.daily() == ledgers[e.name], e.name
        log("ledgers unchanged")
        log("PASSED in %.1f s" % (time.monotonic() - started))
        return 0
    except Exception:
        for e in engines:
            try:
                log("---- %s\n%s" % (e.name, e.output()[-3000:]))
            except OSError:
                pass
        for s in syncthings:
            log("---- syncthing %s\n%s" % (s.name, s.log_tail()))
        raise
    finally:
        for e in engines:
            try:
                e.stop()
            except Exception:
                pass
        for s in syncthings:
            try:
                s.stop()
            except Exception:
                pass
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
