"""Hands out backend doubles: one process and one test CA for a whole test run, a fresh double for every test
case. A case gets a double with nothing scripted, recorded or connected and the fixture accounts as they are
in the file, and gives it back when it ends; cases running at the same time never see each other's."""

import asyncio
import itertools

from aiohttp import web

from .double import BIND, Double, bound_port


class Hub:
    def __init__(self, pki):
        self.pki = pki
        self.doubles = {}
        self.stopped = asyncio.Event()
        self._ids = itertools.count(1)

    async def open_double(self, port=0, ping=(25, 20)):
        double = Double(self.pki, port, ping)
        info = await double.start()
        double_id = str(next(self._ids))
        self.doubles[double_id] = double
        return {**info, "id": double_id}

    async def close_double(self, double_id):
        double = self.doubles.pop(double_id, None)
        if double is not None:
            await double.stop()
        return double is not None

    async def start(self):
        self.runner = web.AppRunner(self._control_app(), handle_signals=False)
        await self.runner.setup()
        site = web.TCPSite(self.runner, BIND, 0)
        await site.start()
        return f"http://{BIND}:{bound_port(site)}"

    async def stop(self):
        for double_id in list(self.doubles):
            await self.close_double(double_id)
        await self.runner.cleanup()

    def _control_app(self):
        async def open_double(request):
            body = await request.json() if request.can_read_body else {}
            ping = (float(body.get("ping_interval", 25)), float(body.get("ping_timeout", 20)))
            return web.json_response(await self.open_double(int(body.get("port", 0)), ping))

        async def close_double(request):
            found = await self.close_double(request.match_info["id"])
            return web.json_response({"ok": found}, status=200 if found else 404)

        async def shutdown(request):
            self.stopped.set()
            return web.json_response({"ok": True})

        app = web.Application()
        app.router.add_post("/doubles", open_double)
        app.router.add_delete("/doubles/{id}", close_double)
        app.router.add_post("/shutdown", shutdown)
        return app
