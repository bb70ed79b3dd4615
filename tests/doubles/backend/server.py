#!/usr/bin/python3
"""Starts the backend double. Prints one JSON line with its addresses when it is ready; stops when its
standard input closes (so a test that dies takes the double with it) or on SIGTERM/SIGINT."""

import argparse
import asyncio
import json
import os
import signal
import sys
import threading

from aiohttp import web

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from backend_double.control import make_control_app  # noqa: E402
from backend_double.realtime import Realtime  # noqa: E402
from backend_double.rest import make_rest_app  # noqa: E402
from backend_double.state import DoubleState  # noqa: E402
from backend_double.tls import TestPki  # noqa: E402

BACKEND_HOST = "localhost"
MEETINGS_HOST = "127.0.0.1"
BIND = "127.0.0.1"


def bound_port(site):
    return site._server.sockets[0].getsockname()[1]


class DoubleServer:
    def __init__(self, state_dir, port, ping, sip_certificate):
        self.state = DoubleState()
        self.pki = TestPki(state_dir, [BACKEND_HOST, MEETINGS_HOST], sip_certificate)
        self.app = make_rest_app(self.state, {BACKEND_HOST: "backend", MEETINGS_HOST: "meetings"})
        self.realtime = Realtime(self.state, self.app, ping)
        self.port = port
        self.sites = {}

    def add_control_routes(self, app):
        self.realtime.add_control_routes(app)

    async def start(self):
        self.runner = web.AppRunner(self.app, handle_signals=False)
        await self.runner.setup()
        self.main = web.TCPSite(self.runner, BIND, self.port, ssl_context=self.pki.server_context())
        await self.main.start()
        self.port = bound_port(self.main)
        wrong = web.TCPSite(self.runner, BIND, 0, ssl_context=self.pki.wrong_name_context())
        untrusted = web.TCPSite(self.runner, BIND, 0, ssl_context=self.pki.untrusted_context())
        await wrong.start()
        await untrusted.start()
        # Accepts connections and never says a word: the client's connect time-out has to end them.
        self.silent_peers = []
        self.blackhole = await asyncio.start_server(self._swallow, BIND, 0)
        self.control_runner = web.AppRunner(make_control_app(self.state, self), handle_signals=False)
        await self.control_runner.setup()
        control = web.TCPSite(self.control_runner, BIND, 0)
        await control.start()
        return {
            "ready": True,
            "ca": self.pki.ca_path,
            "port": self.port,
            "backend_origin": f"https://{BACKEND_HOST}:{self.port}",
            "meetings_origin": f"https://{MEETINGS_HOST}:{self.port}",
            "wrong_name_origin": f"https://{BACKEND_HOST}:{bound_port(wrong)}",
            "untrusted_origin": f"https://{BACKEND_HOST}:{bound_port(untrusted)}",
            "silent_origin": f"https://{BACKEND_HOST}:{self.blackhole.sockets[0].getsockname()[1]}",
            "control": f"http://{BIND}:{bound_port(control)}",
            **({"sip_cert": self.pki.sip_cert_path, "sip_key": self.pki.sip_key_path} if self.pki.sip_cert_path else {}),
        }

    async def _swallow(self, reader, writer):
        self.silent_peers.append(writer)

    async def restart(self, down_seconds):
        """Drops every connection of the main port and listens again on the same port."""
        # Not TCPSite.stop(): that shuts the whole runner down and waits for connections to finish.
        old, self.main = self.main, None
        old._server.close()
        self.runner._unreg_site(old)
        await self.realtime.drop_all()
        for handler in list(self.runner.server.connections):
            handler.force_close()
            if handler.transport is not None:
                handler.transport.abort()
        if down_seconds > 0:
            await asyncio.sleep(down_seconds)
        self.main = web.TCPSite(self.runner, BIND, self.port, ssl_context=self.pki.server_context())
        await self.main.start()

    async def stop(self):
        for w in self.silent_peers:
            w.close()
        self.blackhole.close()
        await self.control_runner.cleanup()
        await self.runner.cleanup()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state-dir", required=True, help="folder for the per-run CA certificate")
    parser.add_argument("--port", type=int, default=0, help="port of the backend and meetings origins")
    parser.add_argument("--ping-interval", type=float, default=25, help="realtime socket ping interval, seconds")
    parser.add_argument("--ping-timeout", type=float, default=20, help="realtime socket ping timeout, seconds")
    parser.add_argument("--sip-certificate", action="store_true",
                        help="also write a certificate and key of the run's CA for a SIP server on localhost")
    args = parser.parse_args()
    os.makedirs(args.state_dir, exist_ok=True)

    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)

    def watch_stdin():
        sys.stdin.buffer.read()
        loop.call_soon_threadsafe(stop.set)

    threading.Thread(target=watch_stdin, daemon=True).start()

    server = DoubleServer(args.state_dir, args.port, (args.ping_interval, args.ping_timeout), args.sip_certificate)
    info = await server.start()
    print(json.dumps(info), flush=True)
    await stop.wait()
    await server.stop()


if __name__ == "__main__":
    asyncio.run(main())
