#!/usr/bin/env python3
"""The idle engine's memory with twenty other machines in the shared folder,
against the same engine with sharing off.

    bench/run-machines-memory.py [BUILD_DIR] [SECONDS]

Runs tokvane-headless twice over one home (a month of Claude Code logs) in a
temporary folder: once with sharing off, once sharing a folder that holds
twenty machines' files of 90 days (3 providers, 10 models a day). Each run
waits for the first publish (with sharing on, the one that sums all 21
machines), then SECONDS idle (15 unless given), and reads the process's
resident memory (VmRSS). Prints both and the difference, which should stay
within 20 MiB: reading other machines' files costs memory while it reads,
not after.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timedelta, timezone


def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def machine_file(machine_id, name, rows):
    body = {"machine": machine_id, "name": name, "madeAt": datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "rows": rows, "sessions": [], "fingerprint": []}
    data = (json.dumps(body, separators=(",", ":")) + "\n").encode()
    return ("tokvane-machine 1 %d %s\n" % (len(data), fnv1a(data))).encode() + data


def write_logs(home):
    now = datetime.now(timezone.utc).replace(microsecond=0)
    path = os.path.join(home, ".claude", "projects", "-work-app")
    os.makedirs(path)
    n = 0
    for back in range(30):
        with open(os.path.join(path, "session-%d.jsonl" % back), "w") as f:
            for model in ("claude-sonnet-4-5", "claude-opus-4-1"):
                for k in range(3):
                    n += 1
                    stamp = (now - timedelta(days=back, minutes=k + 1)).strftime("%Y-%m-%dT%H:%M:%SZ")
                    f.write(json.dumps({"type": "assistant", "sessionId": "s-%d" % back, "timestamp": stamp,
                                        "message": {"id": "msg_%d" % n, "model": model,
                                                    "usage": {"input_tokens": 100 + n, "output_tokens": 10 + k}}})
                            + "\n")


def run(bin_dir, root, sharing, seconds):
    home, share = os.path.join(root, "home"), os.path.join(root, "share")
    os.makedirs(os.path.join(home, ".config", "app.tokvane"))
    os.makedirs(share)
    write_logs(home)
    days = [(datetime.now() - timedelta(days=back)).strftime("%Y-%m-%d") for back in range(90)]
    for m in range(20):
        rows = [[provider, "%s-model-%d" % (provider, k), day, 1000, 50000, 2000, 0, 1500, 200, None]
                for day in days for provider in ("claude", "codex", "grok") for k in range(10)]
        machine_id = "%032x" % (m + 1)
        with open(os.path.join(share, machine_id + ".tokvane-machine"), "wb") as f:
            f.write(machine_file(machine_id, "machine %d" % m, rows))
    with open(os.path.join(home, ".config", "app.tokvane", "defaults.json"), "w") as f:
        json.dump({"shareUsage": sharing, "shareFolder": share, "machineName": "bench"}, f)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
    output = os.path.join(root, "engine.txt")
    with open(output, "w") as out:
        engine = subprocess.Popen([os.path.join(bin_dir, "tokvane-headless")], stdout=out, stderr=subprocess.STDOUT,
                                  env=env)
    try:
        awaited = "all 21 machines" if sharing else " tokens"
        deadline = time.monotonic() + 300
        while awaited not in open(output).read():
            if engine.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("the engine did not publish:\n" + open(output).read()[-2000:])
            time.sleep(0.2)
        time.sleep(seconds)
        with open("/proc/%d/status" % engine.pid) as status:
            kib = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
        return kib / 1024
    finally:
        engine.terminate()
        engine.wait(30)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 15
    bin_dir = os.path.join(os.path.abspath(build), "bin")
    root = tempfile.mkdtemp(prefix="tokvane-machines-memory-")
    try:
        off = run(bin_dir, os.path.join(root, "off"), False, seconds)
        on = run(bin_dir, os.path.join(root, "on"), True, seconds)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("idle engine, sharing off: %.1f MiB" % off)
    print("idle engine, 20 other machines of 90 days: %.1f MiB" % on)
    print("difference: %.1f MiB (within 20 MiB: %s)" % (on - off, "yes" if on - off <= 20 else "NO"))
    return 0 if on - off <= 20 else 1


if __name__ == "__main__":
    sys.exit(main())
