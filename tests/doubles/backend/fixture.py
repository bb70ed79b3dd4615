#!/usr/bin/python3
"""The CTest fixture around the backend double's hub: one hub per CTest run, shared by every test case of it.

    fixture.py start <folder>   starts a hub that lives until `stop` or until this CTest run is gone
    fixture.py stop <folder>    stops it

The hub's ready line goes to <folder>/hub-<pid of CTest>.json; a test program (a child of the same CTest)
finds it there by its parent's pid, so two CTest runs on one build tree keep to their own hubs."""

import json
import os
import shutil
import subprocess
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))


def hub_file(folder, owner):
    return os.path.join(folder, f"hub-{owner}.json")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def forget_dead_runs(folder):
    """Files left by CTest runs that were killed: their hubs stopped by themselves."""
    for name in os.listdir(folder):
        if name.startswith("hub-") and name.endswith(".json"):
            pid = name[len("hub-"):-len(".json")]
            if pid.isdigit() and not alive(int(pid)):
                os.remove(os.path.join(folder, name))


def start(folder, owner):
    os.makedirs(folder, exist_ok=True)
    forget_dead_runs(folder)
    with open(os.path.join(folder, f"hub-{owner}.log"), "wb") as log:
        hub = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "server.py"), "--state-dir", os.path.join(folder, str(owner)),
             "--hub-only", "--owner-pid", str(owner)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log, start_new_session=True)
    line = hub.stdout.readline()
    hub.stdout.close()  # the hub prints nothing after its ready line
    try:
        info = json.loads(line)
    except ValueError:
        hub.kill()
        sys.exit(f"the backend double's hub did not start: {line!r}; see {folder}/hub-{owner}.log")
    info["pid"] = hub.pid
    path = hub_file(folder, owner)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(info, f)
    os.replace(path + ".tmp", path)
    print(f"backend double hub {info['hub']} (pid {hub.pid})")


def stop(folder, owner):
    path = hub_file(folder, owner)
    try:
        with open(path, encoding="utf-8") as f:
            info = json.load(f)
    except FileNotFoundError:
        return
    os.remove(path)
    try:
        urllib.request.urlopen(urllib.request.Request(info["hub"] + "/shutdown", method="POST"), timeout=10)
    except OSError as e:
        print(f"the hub did not answer ({e}); it stops by itself once this CTest run is over")
        return
    shutil.rmtree(os.path.join(folder, str(owner)), ignore_errors=True)
    log = os.path.join(folder, f"hub-{owner}.log")
    if os.path.exists(log) and os.path.getsize(log) == 0:
        os.remove(log)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    folder, owner = sys.argv[2], os.getppid()
    (start if sys.argv[1] == "start" else stop)(folder, owner)


if __name__ == "__main__":
    main()
