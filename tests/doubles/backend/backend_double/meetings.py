"""Meetings routes of the meetings origin under /api/organization/{org}/meetings: the upcoming and past lists
(paged, in the {"data": {"rows", "count", "page", "limit"}} shape), instant and scheduled meetings, a meeting's
detail, cancel and complete; and the public /api/meet/{slug}/info. Organisations start without meetings; the
control route /meetings/demo gives one a few upcoming meetings and a paged history (tools/run), and
/meetings/seed stores meetings as given."""

import datetime
import secrets

from aiohttp import web

from .auth import organization_route
from .calendar import iso, parse_time, unprocessable
from .messaging import forbidden, json_body, not_found

ORG = "/api/organization/{org}/meetings"
UPCOMING = ("scheduled", "upcoming", "live", "")
ROOM_URL = "wss://127.0.0.1:9/rtc"  # where a room would be; the room itself is another double's


class Meetings:
    def __init__(self):
        self.orgs = {}
        self.next_id = 300

    def of(self, org_id):
        return self.orgs.setdefault(str(org_id), [])

    def find(self, org_id, meeting_id):
        return next((m for m in self.of(org_id) if m["id"] == meeting_id), None)

    def by_slug(self, slug):
        for meetings in self.orgs.values():
            for meeting in meetings:
                if meeting["slug"] == slug:
                    return meeting
        return None

    def store(self, org_id, fields):
        self.next_id += 1
        meeting = {"id": self.next_id, "slug": f"m{self.next_id}-{secrets.token_hex(3)}",
                   "join_code": secrets.token_hex(4), "status": "scheduled", "type": "scheduled",
                   "settings": {}, "invites": [], **fields}
        self.of(org_id).append(meeting)
        return meeting


def public(meeting, origin):
    """The meeting as the lists and the detail give it."""
    item = {k: v for k, v in meeting.items() if k not in ("passcode", "invites")}
    item["meet_url"] = f"{origin}/{meeting['slug']}"
    item["requires_passcode"] = bool(meeting.get("passcode"))
    return item


def add_routes(app, state):
    state.meetings = Meetings()
    data = state.meetings

    route = organization_route(state)

    def origin(request):
        return f"{request.scheme}://{request.host}"

    def meeting_of(request, org_id):
        return data.find(org_id, int(request.match_info["id"]))

    @route
    async def list_meetings(request, user, org_id):
        status = request.query.get("status", "upcoming")
        try:
            page = max(1, int(request.query.get("page", 1)))
            limit = max(1, int(request.query.get("limit", 20)))
        except ValueError:
            return unprocessable("The page and limit must be numbers.")
        if status == "past":
            chosen = [m for m in data.of(org_id) if m["status"] not in UPCOMING]
            chosen.sort(key=lambda m: m.get("ended_at") or m.get("scheduled_at") or "", reverse=True)
        else:
            chosen = [m for m in data.of(org_id) if m["status"] in UPCOMING]
            chosen.sort(key=lambda m: m.get("scheduled_at") or "")
        rows = [public(m, origin(request)) for m in chosen[(page - 1) * limit:page * limit]]
        return web.json_response({"success": True, "data": {"rows": rows, "count": len(chosen), "page": page,
                                                             "limit": limit}})

    def host_of(user):
        return {"id": user["id"], "name": user.get("name", ""), "email": user.get("email", "")}

    @route
    async def instant(request, user, org_id):
        body = await json_body(request) or {}
        now = datetime.datetime.now(datetime.timezone.utc)
        meeting = data.store(org_id, {"title": str(body.get("title") or "Instant Meeting"), "type": "instant",
                                      "status": "live", "host_user_id": user["id"], "host": host_of(user),
                                      "scheduled_at": iso(now), "started_at": iso(now)})
        session = {**public(meeting, origin(request)), "role": "host", "livekit_url": ROOM_URL,
                   "token": "room." + secrets.token_urlsafe(12) + ".sig", "room_name": meeting["slug"]}
        return web.json_response({"success": True, "data": session}, status=201)

    @route
    async def schedule(request, user, org_id):
        body = await json_body(request)
        if body is None:
            return unprocessable("The body must be a JSON object.")
        title = body.get("title")
        when = parse_time(body.get("scheduled_at"))
        if not isinstance(title, str) or not title.strip():
            return unprocessable("The title field is required.")
        if when is None:
            return unprocessable("The scheduled at field must be a date with a time zone.")
        settings = body.get("settings") if isinstance(body.get("settings"), dict) else {}
        meeting = data.store(org_id, {"title": title.strip(), "scheduled_at": iso(when), "host_user_id": user["id"],
                                      "host": host_of(user), "passcode": body.get("passcode") or "",
                                      "settings": settings, "invites": body.get("invites") or []})
        return web.json_response({"success": True, "data": public(meeting, origin(request))}, status=201)

    @route
    async def detail(request, user, org_id):
        meeting = meeting_of(request, org_id)
        if meeting is None:
            return not_found()
        return web.json_response({"success": True, "data": public(meeting, origin(request))})

    @route
    async def cancel(request, user, org_id):
        meeting = meeting_of(request, org_id)
        if meeting is None:
            return not_found()
        if meeting.get("host_user_id") != user["id"]:
            return forbidden()
        if meeting["status"] not in ("scheduled", "upcoming", ""):
            return unprocessable("Only a scheduled meeting can be cancelled.")
        meeting["status"] = "cancelled"
        return web.json_response({"success": True, "message": "Meeting cancelled"})

    @route
    async def complete(request, user, org_id):
        meeting = meeting_of(request, org_id)
        if meeting is None:
            return not_found()
        now = datetime.datetime.now(datetime.timezone.utc)
        meeting["status"] = "ended"
        meeting["ended_at"] = iso(now)
        started = parse_time(meeting.get("started_at")) or now
        meeting["duration_seconds"] = int((now - started).total_seconds())
        return web.json_response({"success": True})

    async def info(request):
        meeting = data.by_slug(request.match_info["slug"])
        if meeting is None:
            return not_found()
        return web.json_response({"success": True, "data": {"title": meeting["title"],
                                                             "requires_passcode": bool(meeting.get("passcode"))}})

    app.router.add_get(ORG, list_meetings)
    app.router.add_post(ORG + "/instant", instant)
    app.router.add_post(ORG + "/schedule", schedule)
    app.router.add_get(ORG + r"/{id:\d+}", detail)
    app.router.add_post(ORG + r"/{id:\d+}/cancel", cancel)
    app.router.add_post(ORG + r"/{id:\d+}/complete", complete)
    app.router.add_get("/api/meet/{slug}/info", info)


DEMO_TITLES = ["Weekly sync", "Design review", "Customer onboarding", "Sprint planning", "Sales pipeline",
               "Retrospective", "Support handover", "Quarterly review"]


def demo_meetings(host, now, past=25):
    """Two upcoming meetings and `past` ended ones (every third with a recording), times relative to now."""
    meetings = [
        {"title": "Team stand-up", "scheduled_at": iso(now + datetime.timedelta(days=1, hours=1)), "status": "scheduled"},
        {"title": "Product demo", "scheduled_at": iso(now + datetime.timedelta(days=2, hours=3)), "status": "scheduled",
         "passcode": "2468"},
    ]
    for i in range(past):
        start = now - datetime.timedelta(days=i + 1, hours=2)
        duration = 900 + 300 * (i % 7)
        meetings.append({"title": DEMO_TITLES[i % len(DEMO_TITLES)], "type": "instant" if i % 4 == 0 else "scheduled",
                         "status": "ended", "scheduled_at": iso(start), "started_at": iso(start),
                         "ended_at": iso(start + datetime.timedelta(seconds=duration)), "duration_seconds": duration,
                         "recording_status": "ready" if i % 3 == 0 else "none"})
    return [{"host_user_id": host["id"], "host": host, **m} for m in meetings]


def add_control_routes(app, state):
    async def seed(request):
        """Stores meetings as given for {"organization_id", "meetings": [...]}; ids and slugs are made."""
        body = await request.json()
        stored = [state.meetings.store(body["organization_id"], m) for m in body.get("meetings", [])]
        return web.json_response({"ok": True, "meetings": stored})

    async def demo(request):
        """Demo meetings for {"organization_id", "host": {"id", "name", "email"}, "past": count}."""
        body = await request.json()
        now = datetime.datetime.now(datetime.timezone.utc)
        meetings = demo_meetings(body["host"], now, int(body.get("past", 25)))
        stored = [state.meetings.store(body["organization_id"], m) for m in meetings]
        return web.json_response({"ok": True, "meetings": stored})

    app.router.add_post("/meetings/seed", seed)
    app.router.add_post("/meetings/demo", demo)
