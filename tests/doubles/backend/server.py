#!/usr/bin/python3
"""Starts the backend double's hub and, unless --hub-only, one double on it. Prints one JSON line with the
addresses when it is ready; stops when its standard input closes (so a test that dies takes the double with
it), when the --owner-pid process is gone, on the hub's POST /shutdown, or on SIGTERM/SIGINT."""

import argparse
import asyncio
import json
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from backend_double.double import BACKEND_HOST, MEETINGS_HOST, PAGES_HOST  # noqa: E402
from backend_double.hub import Hub  # noqa: E402
from backend_double.tls import TestPki  # noqa: E402


async def watch_owner(pid, stop):
    """Stops the hub once the process that owns it (the test runner) is gone, even if it never said so."""
    while not stop.is_set():
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            stop.set()
            return
        except PermissionError:
            pass
        await asyncio.sleep(1)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state-dir", required=True, help="folder for the per-run CA certificate")
    parser.add_argument("--port", type=int, default=0, help="port of the first double's backend and meetings origins")
    parser.add_argument("--ping-interval", type=float, default=25, help="first double's socket ping interval, seconds")
    parser.add_argument("--ping-timeout", type=float, default=20, help="first double's socket ping timeout, seconds")
    parser.add_argument("--hub-only", action="store_true", help="start no double: tests ask the hub for them")
    parser.add_argument("--owner-pid", type=int, help="stop when this process is gone instead of on end of input")
    parser.add_argument("--sip-certificate", action="store_true",
                        help="also write a certificate and key of the run's CA for a SIP server on localhost")
    args = parser.parse_args()
    os.makedirs(args.state_dir, exist_ok=True)

    loop = asyncio.get_running_loop()
    hub = Hub(TestPki(args.state_dir, [BACKEND_HOST, MEETINGS_HOST, PAGES_HOST], args.sip_certificate))
    stop = hub.stopped
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)

    if args.owner_pid:
        watcher = asyncio.ensure_future(watch_owner(args.owner_pid, stop))
    else:
        def watch_stdin():
            sys.stdin.buffer.read()
            loop.call_soon_threadsafe(stop.set)

        threading.Thread(target=watch_stdin, daemon=True).start()

    info = {"ready": True, "hub": await hub.start(), "ca": hub.pki.ca_path}
    if hub.pki.sip_cert_path:
        info.update({"sip_cert": hub.pki.sip_cert_path, "sip_key": hub.pki.sip_key_path})
    if not args.hub_only:
        info.update(await hub.open_double(args.port, (args.ping_interval, args.ping_timeout)))
    print(json.dumps(info), flush=True)
    await stop.wait()
    await hub.stop()
    if args.owner_pid:
        watcher.cancel()


if __name__ == "__main__":
    asyncio.run(main())
