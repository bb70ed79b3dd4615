"""What a live meeting's host asks of the meetings origin beyond the waiting list and admission (meetings.py):
starting and stopping the recording, POST /api/organization/{org}/meetings/{id}/recording/start and /stop,
answered with {"recording_active"}; only the meeting's host may (403 otherwise). When a media-server double
is linked (/meetings/media-server), the switch is passed on to the meeting's room there, so its participants
hear the room's recording flag change as from the real server.

Control route /meetings/waiting/add puts entries ({"identity", "name", "user_id"}) on a meeting's waiting list,
as guests held there would be."""

import aiohttp
from aiohttp import web

from .auth import bearer, unauthenticated
from .meetings import waiting_entry
from .messaging import forbidden, not_found

ORG = "/api/organization/{org}/meetings"


def add_routes(app, state):
    def recording(active):
        async def switch(request):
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
            meeting["recording_active"] = active
            if active:
                meeting["recording_status"] = "recording"
            media = state.meetings.media
            if media:
                async with aiohttp.ClientSession() as session:
                    async with session.post(media["control"] + "/recording",
                                            json={"room": meeting["slug"], "active": active}) as reply:
                        if reply.status >= 300:
                            return web.json_response({"success": False, "message": "The room is not live."},
                                                     status=409)
            return web.json_response({"success": True, "data": {"recording_active": active}})
        return switch

    app.router.add_post(ORG + r"/{id:\d+}/recording/start", recording(True))
    app.router.add_post(ORG + r"/{id:\d+}/recording/stop", recording(False))


def add_control_routes(app, state):
    async def add_waiting(request):
        """Puts {"entries": [{"identity", "name", "user_id"}]} on the waiting list of the meeting {"slug"}."""
        body = await request.json()
        meeting = state.meetings.by_slug(body["slug"])
        if meeting is None:
            raise web.HTTPNotFound(text="no such meeting")
        for e in body.get("entries", []):
            waiting_entry(state.meetings, meeting, e.get("identity", ""), e.get("name", ""), e.get("user_id"))
        return web.json_response({"ok": True})

    app.router.add_post("/meetings/waiting/add", add_waiting)
