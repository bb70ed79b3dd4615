"""The PBX double's control interface: plain HTTP on loopback, JSON in and out (README.md lists the calls)."""

from aiohttp import web


def make_control_app(pbx):
    app = web.Application()

    def leg_or_404(request):
        leg = pbx.legs.get(request.match_info["id"])
        if leg is None:
            raise web.HTTPNotFound(text="no such call")
        return leg

    async def script(request):
        body = await request.json()
        if "replaces" in body:
            pbx.pull_status = body["replaces"]
        elif "number" in body and isinstance(body.get("behaviour", {}), dict):
            pbx.plan.script(str(body["number"]), body.get("behaviour", {}))
        else:
            raise web.HTTPBadRequest(text='expected {"number", "behaviour": {...}} or {"replaces": status}')
        return web.json_response({"ok": True})

    async def clear_script(request):
        pbx.plan.reset()
        pbx.pull_status = None
        return web.json_response({"ok": True})

    async def requests(request):
        return web.json_response(pbx.records)

    async def clear_requests(request):
        pbx.records.clear()
        return web.json_response({"ok": True})

    async def calls(request):
        return web.json_response([leg.summary() for leg in pbx.legs.values()])

    async def place_call(request):
        spec = await request.json()
        if not spec.get("to"):
            raise web.HTTPBadRequest(text="\"to\" names the registered user to call")
        leg = await pbx.call(spec)
        return web.json_response({"id": leg.id})

    async def hangup(request):
        leg = leg_or_404(request)
        body = await request.json() if request.can_read_body else {}
        code = await pbx.hangup(leg, body.get("reason"))
        return web.json_response({"ok": True, "code": code})

    async def listen(request):
        leg = leg_or_404(request)
        if leg.media is None:
            raise web.HTTPConflict(text="the call has no media")
        command = {"cmd": "listen", "ms": int(request.query.get("ms", 500))}
        if "freq" in request.query:
            command["freq"] = float(request.query["freq"])
        return web.json_response(await leg.media.handle(command))

    async def vanish(request):
        leg = leg_or_404(request)
        if not await pbx.vanish(leg):
            raise web.HTTPConflict(text="the call has no media")
        return web.json_response({"ok": True})

    async def reinvite(request):
        leg = leg_or_404(request)
        if leg.media is None or leg.dialog is None:
            raise web.HTTPConflict(text="the call has no media")
        return web.json_response(await pbx.reinvite(leg, await request.json() if request.can_read_body else {}))

    async def transfers(request):
        return web.json_response(pbx.transfers)

    async def rooms(request):
        return web.json_response(pbx.rooms)

    async def reset(request):
        for leg in list(pbx.legs.values()):
            await pbx.hangup(leg)
        pbx.legs.clear()
        pbx.plan.reset()
        pbx.pull_status = None
        pbx.records.clear()
        pbx.transfers.clear()
        pbx.rooms.clear()
        return web.json_response({"ok": True})

    app.add_routes([
        web.post("/script", script), web.delete("/script", clear_script),
        web.get("/requests", requests), web.delete("/requests", clear_requests),
        web.get("/calls", calls), web.post("/calls", place_call),
        web.post("/calls/{id}/hangup", hangup), web.get("/calls/{id}/listen", listen),
        web.post("/calls/{id}/vanish", vanish),
        web.post("/calls/{id}/reinvite", reinvite),
        web.get("/transfers", transfers), web.get("/rooms", rooms), web.post("/reset", reset),
    ])
    return app
