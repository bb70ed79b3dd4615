"""Sign-in, profile and office routes over the fixture accounts (fixtures/accounts.json)."""

from aiohttp import web


def bearer(request):
    value = request.headers.get("Authorization", "")
    return value[len("Bearer "):].strip() if value.startswith("Bearer ") else ""


def unauthenticated():
    return web.json_response({"success": False, "message": "Unauthenticated."}, status=401)


def forbidden():
    return web.json_response({"success": False, "message": "This action is unauthorized."}, status=403)


def organization_route(state):
    """Wraps a handler of a route under an organisation's path: 401 without a known token, 403 when the path
    names another organisation than the user's; the handler gets (request, user, org_id)."""
    def route(handler):
        async def guarded(request):
            user = state.user_by_token(bearer(request))
            if user is None:
                return unauthenticated()
            org_id = request.match_info["org"]
            if str(user.get("organization_id")) != org_id:
                return forbidden()
            return await handler(request, user, org_id)
        return guarded
    return route


def add_routes(app, state):
    async def login(request):
        body = await request.json()
        account = state.user_by_email(body.get("email"))
        if account is None or account["password"] != body.get("password"):
            return web.json_response({"success": False, "message": "Invalid email or password"}, status=401)
        user = account["user"]
        return web.json_response({"success": True, "message": "Logged in",
                                  "data": {"token": user["token"], "user": user}})

    async def me(request):
        user = state.user_by_token(bearer(request))
        if user is None:
            return unauthenticated()
        return web.json_response({"success": True, "message": "", "data": user})

    async def logout(request):
        if state.user_by_token(bearer(request)) is None:
            return unauthenticated()
        return web.json_response({"success": True, "message": "Logged out"})

    async def profile(request):
        user = state.user_by_token(bearer(request))
        if user is None:
            return unauthenticated()
        body = await request.json()
        for key in ("name", "timezone", "agent_state"):
            if key in body:
                user[key] = body[key]
        return web.json_response({"success": True, "message": "Profile updated", "data": user})

    async def select_office(request):
        user = state.user_by_token(bearer(request))
        if user is None:
            return unauthenticated()
        body = await request.json()
        office_id = body.get("office_id")
        if not any(o.get("id") == office_id for o in user.get("offices", [])):
            return web.json_response({"success": False, "message": "Office not found"}, status=422)
        user["active_office_id"] = office_id
        user["needs_office_selection"] = False
        return web.json_response({"success": True, "message": "Office selected",
                                  "data": {"user": user, "active_office_id": office_id}})

    async def forgot_password(request):
        # The same answer whether or not the address has an account, as a real backend gives.
        await request.json()
        return web.json_response({"success": True,
                                  "message": "If an account exists for that address, a reset link is on its way."})

    async def change_password(request):
        user = state.user_by_token(bearer(request))
        if user is None:
            return unauthenticated()
        body = await request.json()
        account = next(a for a in state.accounts if a["user"] is user)
        if body.get("current_password") != account["password"]:
            return web.json_response({"success": False, "message": "The current password is incorrect."}, status=422)
        new_password = body.get("new_password")
        if not isinstance(new_password, str) or len(new_password) < 8:
            return web.json_response({"success": False,
                                      "message": "The new password must be at least 8 characters."}, status=422)
        account["password"] = new_password
        return web.json_response({"success": True, "message": "Password changed"})

    async def delete_account(request):
        # The account is gone for good: its token and its sign-in stop working.
        user = state.user_by_token(bearer(request))
        if user is None:
            return unauthenticated()
        state.accounts = [a for a in state.accounts if a["user"] is not user]
        return web.json_response({"success": True, "message": "Account deleted"})

    app.router.add_post("/api/auth/change-password", change_password)
    app.router.add_delete("/api/auth/account", delete_account)
    app.router.add_post("/api/auth/forgot-password", forgot_password)
    app.router.add_post("/api/auth/login", login)
    app.router.add_patch("/api/auth/profile", profile)
    app.router.add_get("/api/auth/me", me)
    app.router.add_post("/api/auth/logout", logout)
    app.router.add_post("/api/auth/select-office", select_office)
