#!/usr/bin/python3
"""The telephony side of the demo that tools/run starts: kamailio on wss://localhost:4443 with the demo
accounts' SIP users, coturn on 127.0.0.1:3478 and the PBX double behind kamailio.

  demo.py --state-dir D --accounts tests/doubles/backend/fixtures/accounts.json --trust <backend CA>

Kamailio gets a certificate of a test authority made for this run; the file `ca-bundle.pem` in the state
folder holds that authority and the one given with --trust, for the program to trust both. Prints one JSON
line when everything listens ({"ca_bundle", "turn_user", "turn_password", "pbx_control", "accounts"}) and
stops everything when its standard input closes or on SIGTERM. Fails with a message on its error stream when
a part cannot start (a port in use, for example)."""

import argparse
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

import trustme

here = os.path.dirname(os.path.abspath(__file__))
KAMAILIO_CFG = os.path.join(here, "..", "sip", "kamailio.cfg")
DB_TABLES = "/usr/share/kamailio/dbtext/kamailio"
TURN_USER, TURN_PASSWORD = "tolvane", "relay-secret"


def sip_users(accounts):
    """The SIP authorization user (organisation code and extension, upper-cased) and password of each demo
    account that has both; the SIP server knows three users."""
    users = []
    for account in accounts:
        user = account.get("user", account)
        code = (user.get("organization") or {}).get("code", "")
        extension = user.get("extension_route", "")
        password = user.get("softphone_password", "")
        if code and extension and password:
            users.append((("%s_%s" % (code, extension)).upper(), password))
    return users[:3]


def listening(port, kind=socket.SOCK_STREAM, timeout=15):
    """Waits until something listens on 127.0.0.1:port (TCP), or is bound there (UDP)."""
    end = time.time() + timeout
    while time.time() < end:
        s = socket.socket(socket.AF_INET, kind)
        try:
            if kind == socket.SOCK_STREAM:
                s.settimeout(0.2)
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    return True
            else:
                s.bind(("127.0.0.1", port))
        except OSError:
            return True
        finally:
            s.close()
        time.sleep(0.1)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--accounts", required=True)
    parser.add_argument("--trust", required=True, help="a CA certificate (PEM) the bundle also holds")
    args = parser.parse_args()

    state = os.path.join(args.state_dir, "telephony")
    db = os.path.join(state, "db")
    os.makedirs(db, exist_ok=True)
    for table in ("version", "presentity", "active_watchers", "watchers", "xcap", "pua"):
        shutil.copy(os.path.join(DB_TABLES, table), os.path.join(db, table))

    ca = trustme.CA()
    server = ca.issue_cert("localhost", "127.0.0.1")
    cert, key = os.path.join(state, "server.pem"), os.path.join(state, "server.key")
    server.private_key_pem.write_to_path(key)
    with open(cert, "wb") as f:
        for blob in server.cert_chain_pems:
            f.write(blob.bytes())
    bundle = os.path.join(args.state_dir, "ca-bundle.pem")
    with open(bundle, "wb") as f:
        f.write(open(args.trust, "rb").read().rstrip(b"\n") + b"\n")
        f.write(ca.cert_pem.bytes())

    for port, kind, what in ((4443, socket.SOCK_STREAM, "kamailio (wss)"), (5060, socket.SOCK_DGRAM, "kamailio (udp)"),
                             (5080, socket.SOCK_DGRAM, "the PBX double"), (3478, socket.SOCK_DGRAM, "coturn")):
        if listening(port, kind, timeout=0):
            sys.stderr.write("demo.py: port %d, needed by %s, is in use\n" % (port, what))
            return 1

    children = []
    log = open(os.path.join(state, "telephony.log"), "ab")

    def stop(*_):
        for child in reversed(children):
            if child.poll() is None:
                child.terminate()
        for child in children:
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()

    signal.signal(signal.SIGTERM, lambda *_: (stop(), sys.exit(0)))
    try:
        children.append(subprocess.Popen(
            ["turnserver", "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1", "--listening-port=3478",
             "--lt-cred-mech", "--user=%s:%s" % (TURN_USER, TURN_PASSWORD), "--realm=tolvane.test", "--no-tls",
             "--no-dtls", "--no-cli", "--allow-loopback-peers", "--log-file=stdout",
             "--pidfile=" + os.path.join(state, "turn.pid"), "--userdb=" + os.path.join(state, "turn.db")],
            stdout=log, stderr=log, stdin=subprocess.DEVNULL))
        pbx = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "server.py"), "--turn", "turn:127.0.0.1:3478",
                                "--turn-user", TURN_USER, "--turn-password", TURN_PASSWORD],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        children.append(pbx)
        users = sip_users(json.load(open(args.accounts))["accounts"])
        defines = ['TLS_CERT="%s"' % cert, 'TLS_KEY="%s"' % key, 'DB_URL="text://%s"' % db, 'PBX="sip:127.0.0.1:5080"']
        for n, (user, password) in enumerate(users, 1):
            defines += ['USER%d="%s"' % (n, user), 'PASSWORD%d="%s"' % (n, password)]
        command = ["kamailio", "-f", KAMAILIO_CFG, "-DD", "-E", "-m", "64", "-M", "8", "-Y", state,
                   "-P", os.path.join(state, "kamailio.pid"), "-w", state]
        for define in defines:
            command += ["-A", define]
        children.append(subprocess.Popen(command, stdout=log, stderr=log, stdin=subprocess.DEVNULL))

        ready = select.select([pbx.stdout], [], [], 30)[0]
        pbx_info = json.loads(pbx.stdout.readline()) if ready else None
        if not pbx_info or not listening(4443) or not listening(3478, socket.SOCK_DGRAM):
            sys.stderr.write("demo.py: the telephony servers did not start; see %s\n" % log.name)
            stop()
            return 1
        print(json.dumps({"ca_bundle": bundle, "turn_user": TURN_USER, "turn_password": TURN_PASSWORD,
                          "pbx_control": pbx_info["control"], "accounts": [u for u, _ in users]}), flush=True)
        # Until our input closes, or a part stops.
        while True:
            readable = select.select([sys.stdin], [], [], 1)[0]
            if readable and not os.read(sys.stdin.fileno(), 4096):
                break
            if any(child.poll() is not None for child in children):
                sys.stderr.write("demo.py: a telephony server stopped; see %s\n" % log.name)
                break
    finally:
        stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
