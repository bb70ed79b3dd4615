"""One backend double: its own state, REST app, realtime socket, TLS sites and control API, on ports of its own.
Doubles in one process share nothing but the test CA, so each test case can have a fresh one."""

import asyncio

from aiohttp import web

from . import calendar, fax, meeting_room, meetings, messaging
from . import notes
from .control import make_control_app
from .realtime import Realtime
from .rest import STOPPING, make_rest_app
from .state import DoubleState

BACKEND_HOST = "localhost"
MEETINGS_HOST = "127.0.0.1"
# A dotted name in the certificate for web pages (link previews); nothing resolves it, the client is told
# where it lives.
PAGES_HOST = "pages.example.test"
BIND = "127.0.0.1"


def bound_port(site):
    return site._server.sockets[0].getsockname()[1]


class Double:
    def __init__(self, pki, port=0, ping=(25, 20)):
        self.state = DoubleState()
        self.pki = pki
        self.app = make_rest_app(self.state, {BACKEND_HOST: "backend", MEETINGS_HOST: "meetings", PAGES_HOST: "pages"})
        self.realtime = Realtime(self.state, self.app, ping)
        self.state.realtime = self.realtime  # routes whose answers the sockets hear later (the demo's faxes)
        self.port = port
        self.main = None
        self._relisten = None

    def add_control_routes(self, app):
        self.realtime.add_control_routes(app)
        messaging.add_control_routes(app, self.state, self.realtime)
        calendar.add_control_routes(app, self.state)
        fax.add_control_routes(app, self.state)
        notes.add_control_routes(app, self.state)
        meetings.add_control_routes(app, self.state)
        meeting_room.add_control_routes(app, self.state)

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
            "pages_origin": f"https://{PAGES_HOST}:{self.port}",
            "wrong_name_origin": f"https://{BACKEND_HOST}:{bound_port(wrong)}",
            "untrusted_origin": f"https://{BACKEND_HOST}:{bound_port(untrusted)}",
            "silent_origin": f"https://{BACKEND_HOST}:{self.blackhole.sockets[0].getsockname()[1]}",
            "control": f"http://{BIND}:{bound_port(control)}",
        }

    async def _swallow(self, reader, writer):
        self.silent_peers.append(writer)

    def _drop_connections(self):
        self.realtime.drop_all()
        for handler in list(self.runner.server.connections):
            handler.force_close()
            if handler.transport is not None:
                handler.transport.abort()

    async def restart(self, down_seconds):
        """Drops every connection of the main port and listens again on the same port: at once, or after
        `down_seconds` in the background (the caller is answered while the port is still closed)."""
        # Not TCPSite.stop(): that shuts the whole runner down and waits for connections to finish.
        if self.main is not None:
            old, self.main = self.main, None
            old._server.close()
            self.runner._unreg_site(old)
        if self._relisten is not None:
            self._relisten.cancel()
        self._drop_connections()
        if down_seconds > 0:
            self._relisten = asyncio.ensure_future(self._listen_after(down_seconds))
        else:
            await self._listen_after(0)

    async def _listen_after(self, down_seconds):
        await asyncio.sleep(down_seconds)
        self.main = web.TCPSite(self.runner, BIND, self.port, ssl_context=self.pki.server_context())
        await self.main.start()

    async def stop(self):
        """Cuts every connection at once (stalled replies included) and gives up every port."""
        if self._relisten is not None:
            self._relisten.cancel()
        self.app[STOPPING].set()
        self._drop_connections()
        for w in self.silent_peers:
            w.transport.abort()
        self.blackhole.close()
        self.realtime.stop()
        await self.control_runner.cleanup()
        await self.runner.cleanup()
