"""The control API for tests: plain HTTP on its own loopback port, never reachable by the client under test."""

from aiohttp import web


def make_control_app(state, server):
    async def health(request):
        return web.json_response({"ok": True})

    async def add_script(request):
        body = await request.json()
        for spec in body if isinstance(body, list) else [body]:
            state.add_script(spec)
        return web.json_response({"ok": True})

    async def clear_scripts(request):
        state.scripts.clear()
        return web.json_response({"ok": True})

    async def requests(request):
        # With "from": only the entries from that index on, and how many there are in all, for a reader that
        # keeps what it read before (the record grows with every request, and cases read it many times a second).
        if "from" not in request.query:
            return web.json_response(state.requests)
        start = max(0, int(request.query["from"]))
        return web.json_response({"total": len(state.requests), "entries": state.requests[start:]})

    async def foreign_token_requests(request):
        return web.json_response(state.foreign_token_requests())

    async def refused(request):
        return web.json_response(state.refused)

    async def clear_refused(request):
        taken = list(state.refused)
        state.refused.clear()
        return web.json_response(taken)

    async def clear_requests(request):
        state.requests.clear()
        return web.json_response({"ok": True})

    async def set_token(request):
        body = await request.json()
        ok = state.set_token(int(body["user_id"]), body["token"])
        return web.json_response({"ok": ok}, status=200 if ok else 404)

    async def set_softphone(request):
        body = await request.json()
        ok = state.set_softphone(int(body["user_id"]), str(body["extension_route"]), str(body["softphone_password"]))
        return web.json_response({"ok": ok}, status=200 if ok else 404)

    async def grant_permissions(request):
        body = await request.json()
        ok = state.grant_permissions(int(body["user_id"]), [str(p) for p in body["permissions"]])
        return web.json_response({"ok": ok}, status=200 if ok else 404)

    async def office_choice(request):
        body = await request.json()
        ok = state.require_office_choice(int(body["user_id"]))
        return web.json_response({"ok": ok}, status=200 if ok else 404)

    async def silent_peers(request):
        return web.json_response({"count": len(server.silent_peers)})

    async def set_billing(request):
        body = await request.json()
        reply = None
        if body.get("suspended", True):
            reply = {"status": int(body.get("status", 402)),
                     "json": {"success": False, "billing_suspended": True, "message": body.get("message", ""),
                              "billing_suspended_reason": body.get("reason", "")}}
        ok = state.set_billing(int(body["user_id"]), reply)
        return web.json_response({"ok": ok}, status=200 if ok else 404)

    async def restart(request):
        body = await request.json() if request.can_read_body else {}
        await server.restart(float(body.get("down_ms", 0)) / 1000)
        return web.json_response({"ok": True})

    app = web.Application()
    app.router.add_get("/health", health)
    app.router.add_post("/script", add_script)
    app.router.add_delete("/script", clear_scripts)
    app.router.add_get("/requests", requests)
    app.router.add_delete("/requests", clear_requests)
    app.router.add_get("/requests/foreign-tokens", foreign_token_requests)
    app.router.add_get("/requests/refused", refused)
    app.router.add_delete("/requests/refused", clear_refused)
    app.router.add_post("/accounts/token", set_token)
    app.router.add_post("/accounts/softphone", set_softphone)
    app.router.add_post("/accounts/billing", set_billing)
    app.router.add_post("/accounts/office-choice", office_choice)
    app.router.add_post("/accounts/permissions", grant_permissions)
    app.router.add_post("/restart", restart)
    app.router.add_get("/silent/peers", silent_peers)
    server.add_control_routes(app)
    return app
