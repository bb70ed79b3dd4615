"""What a live meeting's host asks of the meetings origin, under /api/organization/{org}/meetings/{id}: the
waiting list (`/waiting`, every entry with its admitted time, the client keeps those not admitted), admitting
a guest (`/participants/admit` {"identity"}) and starting and stopping the recording (`/recording/start`,
`/recording/stop`, answered with {"recording_active"}). Only the meeting's host may; others get 403.

When a media-server double is linked (control route /meetings/media-server {"control": its control URL}),
the recording switch is passed on to the room there (its room name: the meeting's "room_name", else its
slug), so the participants hear the room's recording flag change as from the real server. Control routes
/meetings/waiting adds entries to a meeting's waiting list."""

import datetime

import aiohttp
from aiohttp import web

from .auth import bearer, unauthenticated
from .calendar import iso, unprocessable
from .messaging import forbidden, json_body, not_found

ORG = "/api/organization/{org}/meetings"


def entry_identity(entry):
    if entry.get("livekit_identity"):
        return entry["livekit_identity"]
    if entry.get("user_id") is not None:
        return f"user-{entry['user_id']}"
    return ""


def add_routes(app, state):
    state.media_server_control = None

    def hosted(handler):
        async def guarded(request):
            user = state.user_by_token(bearer(request))
            if user is None:
                return unauthenticated()
            org_id = request.match_info["org"]
            if str(user.get("organization_id")) != org_id:
                return forbidden()
            meeting = state.meetings.find(org_id, int(request.match_info["id"]))
            if meeting is None:
                return not_found()
            if meeting.get("host_user_id") != user["id"]:
                return forbidden()
            return await handler(request, meeting)
        return guarded

    @hosted
    async def waiting(request, meeting):
        return web.json_response({"success": True, "data": meeting.setdefault("waiting", [])})

    @hosted
    async def admit(request, meeting):
        body = await json_body(request) or {}
        identity = body.get("identity")
        if not isinstance(identity, str) or not identity.strip():
            return unprocessable("The identity field is required.")
        entry = next((e for e in meeting.setdefault("waiting", []) if entry_identity(e) == identity.strip()), None)
        if entry is None:
            return web.json_response({"success": False, "message": "This guest is not waiting."}, status=404)
        entry["admitted_at"] = iso(datetime.datetime.now(datetime.timezone.utc))
        return web.json_response({"success": True, "message": "Participant admitted"})

    def recording(active):
        @hosted
        async def switch(request, meeting):
            meeting["recording_active"] = active
            if active:
                meeting["recording_status"] = "recording"
            if state.media_server_control:
                room = meeting.get("room_name") or meeting["slug"]
                async with aiohttp.ClientSession() as session:
                    async with session.post(f"{state.media_server_control}/recording",
                                            json={"room": room, "active": active}) as reply:
                        if reply.status >= 300:
                            return web.json_response({"success": False, "message": "The room is not live."},
                                                     status=409)
            return web.json_response({"success": True, "data": {"recording_active": active}})
        return switch

    app.router.add_get(ORG + r"/{id:\d+}/waiting", waiting)
    app.router.add_post(ORG + r"/{id:\d+}/participants/admit", admit)
    app.router.add_post(ORG + r"/{id:\d+}/recording/start", recording(True))
    app.router.add_post(ORG + r"/{id:\d+}/recording/stop", recording(False))


def add_control_routes(app, state):
    async def waiting(request):
        """Adds {"entries": [...]} to the waiting list of {"organization_id", "meeting_id"}; ids are made."""
        body = await request.json()
        meeting = state.meetings.find(str(body["organization_id"]), int(body["meeting_id"]))
        if meeting is None:
            raise web.HTTPNotFound(text="no such meeting")
        entries = meeting.setdefault("waiting", [])
        for entry in body.get("entries", []):
            entries.append({"id": 900 + len(entries), "meeting_id": meeting["id"], "admitted_at": None, **entry})
        return web.json_response({"ok": True, "waiting": entries})

    async def media_server(request):
        """Links the media-server double whose control URL is {"control"} (none to unlink)."""
        body = await request.json()
        state.media_server_control = body.get("control") or None
        return web.json_response({"ok": True})

    app.router.add_post("/meetings/waiting", waiting)
    app.router.add_post("/meetings/media-server", media_server)
