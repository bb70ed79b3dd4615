"""Meetings routes of the meetings origin under /api/organization/{org}/meetings: the upcoming and past lists
(paged, in the {"data": {"rows", "count", "page", "limit"}} shape), instant and scheduled meetings, a meeting's
detail, cancel and complete, the waiting list and admit; and the public paths under /api/meet/{slug}: info, the
host join, the guest join, the join-code exchange, the guest's admission check and leaving the waiting room.
Organisations start without meetings; the control route /meetings/demo gives one a few upcoming meetings and a
paged history (tools/run), and /meetings/seed stores meetings as given.

Room tokens: once /meetings/media-server has named a media-server double ({"url", "control"}), every join
gets that server's URL and a token from its /control/token, for the room named after the meeting's slug;
before that, a made-up URL and token. A meeting whose settings have "waiting_room" holds every joiner but
its host in the waiting room until admitted (by the host's admit route, the control route /meetings/admit,
or by itself after the meeting's "auto_admit_seconds").

A meeting with a ready recording answers its recording URL with /api/meetings/recordings/{id}.webm, a short
real WebM video; a meeting may name its own "recording_url" (a path on the same origin or a full address). The
video's query can slow it down (?chunk=bytes&pause_ms=ms between chunks) or cut it short (?cut=bytes: the full
length is announced, then the connection closes)."""

import asyncio
import datetime
import os
import secrets
import time

import aiohttp
from aiohttp import web

from hmac import compare_digest as hmac_equal

from .auth import bearer, organization_route, unauthenticated
from .calendar import iso, parse_time, unprocessable
from .messaging import forbidden, json_body, not_found

ORG = "/api/organization/{org}/meetings"
UPCOMING = ("scheduled", "upcoming", "live", "")
ROOM_URL = "wss://127.0.0.1:9/rtc"  # where a room would be; the room itself is another double's
RECORDING_FILE = os.path.join(os.path.dirname(__file__), "..", "..", "..", "fixtures", "media", "recording.webm")
READY = ("ready", "true", "1", "yes")


class Meetings:
    def __init__(self):
        self.orgs = {}
        self.next_id = 300
        self.media = None  # {"url", "control"} of the media-server double
        self.waiting = {}  # slug -> list of waiting-room entries
        self.next_waiting_id = 1
        self.leaves = []  # every accepted leave: slug, identity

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


async def room_credentials(data, meeting, identity, name, admin):
    """The media server's URL and a token it accepts for `identity` in the meeting's room."""
    if data.media is None:
        return {"livekit_url": ROOM_URL, "token": "room." + secrets.token_urlsafe(12) + ".sig",
                "room_name": meeting["slug"]}
    async with aiohttp.ClientSession() as client:
        async with client.post(data.media["control"] + "/token", json={
                "room": meeting["slug"], "identity": identity, "name": name, "admin": admin}) as reply:
            token = (await reply.json())["token"]
    return {"livekit_url": data.media["url"], "token": token, "room_name": meeting["slug"]}


def has_waiting_room(meeting):
    settings = meeting.get("settings")
    return isinstance(settings, dict) and settings.get("waiting_room") is True


def waiting_entry(data, meeting, identity, name, user_id=None):
    """The joiner's entry in the meeting's waiting list: the one it has, else a new one with a join proof."""
    entries = data.waiting.setdefault(meeting["slug"], [])
    for entry in entries:
        if entry["livekit_identity"] == identity:
            return entry
    entry = {"id": data.next_waiting_id, "meeting_id": meeting["id"], "user_id": user_id, "guest_name": name,
             "livekit_identity": identity, "role": "guest", "admitted_at": None, "joined_at": iso(now_utc()),
             "join_proof": secrets.token_urlsafe(16), "since": time.monotonic()}
    data.next_waiting_id += 1
    entries.append(entry)
    return entry


def is_admitted(meeting, entry):
    if entry["admitted_at"] is None:
        after = meeting.get("auto_admit_seconds")
        if isinstance(after, (int, float)) and time.monotonic() - entry["since"] >= after:
            entry["admitted_at"] = iso(now_utc())
    return entry["admitted_at"] is not None


def now_utc():
    return datetime.datetime.now(datetime.timezone.utc)


def listed_entry(entry):
    return {k: v for k, v in entry.items() if k not in ("join_proof", "since")}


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
        credentials = await room_credentials(data, meeting, f"user-{user['id']}", user.get("name", ""), True)
        session = {**public(meeting, origin(request)), "role": "host", **credentials}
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

    @route
    async def recording_url(request, user, org_id):
        meeting = meeting_of(request, org_id)
        if meeting is None:
            return not_found()
        if str(meeting.get("recording_status") or "").strip().lower() not in READY:
            return web.json_response({"success": False, "message": "Recording not found"}, status=404)
        link = meeting.get("recording_url") or f"/api/meetings/recordings/{meeting['id']}.webm"
        if link.startswith("/"):
            link = origin(request) + link
        return web.json_response({"success": True, "data": {"url": link}})

    async def recording_file(request):
        with open(RECORDING_FILE, "rb") as f:
            body = f.read()
        chunk = max(1, int(request.query.get("chunk", len(body))))
        pause = int(request.query.get("pause_ms", 0)) / 1000.0
        cut = int(request.query.get("cut", len(body)))
        response = web.StreamResponse(headers={"Content-Type": "video/webm"})
        response.content_length = len(body)
        await response.prepare(request)
        sent = 0
        while sent < min(cut, len(body)):
            part = body[sent:min(sent + chunk, cut)]
            await response.write(part)
            sent += len(part)
            if pause and sent < len(body):
                await asyncio.sleep(pause)
        if sent < len(body):
            request.transport.close()
            return response
        await response.write_eof()
        return response

    async def info(request):
        meeting = data.by_slug(request.match_info["slug"])
        if meeting is None:
            return not_found()
        return web.json_response({"success": True, "data": {"title": meeting["title"],
                                                             "requires_passcode": bool(meeting.get("passcode"))}})

    @route
    async def waiting_list(request, user, org_id):
        meeting = meeting_of(request, org_id)
        if meeting is None:
            return not_found()
        entries = [listed_entry(e) for e in data.waiting.get(meeting["slug"], [])]
        return web.json_response({"success": True, "data": entries})

    @route
    async def admit(request, user, org_id):
        meeting = meeting_of(request, org_id)
        if meeting is None:
            return not_found()
        if meeting.get("host_user_id") != user["id"]:
            return forbidden()
        body = await json_body(request) or {}
        entry = next((e for e in data.waiting.get(meeting["slug"], []) if e["livekit_identity"] == body.get("identity")),
                     None)
        if entry is None:
            return not_found()
        entry["admitted_at"] = entry["admitted_at"] or iso(now_utc())
        return web.json_response({"success": True})

    def signed_in(request):
        return state.user_by_token(bearer(request))

    def meeting_by_slug(request):
        return data.by_slug(request.match_info["slug"])

    def refused(message, status=403):
        return web.json_response({"success": False, "message": message}, status=status)

    def holds_in_waiting_room(meeting, user):
        return has_waiting_room(meeting) and (user is None or meeting.get("host_user_id") != user["id"])

    def waiting_reply(meeting, entry):
        return web.json_response({"success": True, "data": {
            "slug": meeting["slug"], "title": meeting["title"], "waiting_room": True, "admitted": False,
            "livekit_identity": entry["livekit_identity"], "join_proof": entry["join_proof"]}})

    async def session_reply(request, meeting, identity, name, role):
        """The room's credentials. In a meeting with a waiting room the reply says the joiner is admitted (the
        host, or a joiner the host let in): one that names the waiting room without "admitted" is a wait."""
        credentials = await room_credentials(data, meeting, identity, name, role == "host")
        answer = {**public(meeting, origin(request)), "role": role, "waiting_room": has_waiting_room(meeting)}
        if has_waiting_room(meeting):
            answer["admitted"] = True
        return web.json_response({"success": True, "data": {**answer, **credentials}})

    async def join_host(request):
        """The meeting's host joins with host rights; anybody else is refused."""
        user = signed_in(request)
        if user is None:
            return unauthenticated()
        meeting = meeting_by_slug(request)
        if meeting is None:
            return not_found()
        if meeting.get("host_user_id") != user["id"]:
            return refused("Only the host can join as host.")
        return await session_reply(request, meeting, f"user-{user['id']}", user.get("name", ""), "host")

    async def join(request):
        """A guest join: the passcode when the meeting has one, then the waiting room or the room."""
        meeting = meeting_by_slug(request)
        if meeting is None:
            return not_found()
        body = await json_body(request) or {}
        if meeting.get("passcode") and body.get("passcode") != meeting["passcode"]:
            return refused("The passcode is incorrect.")
        user = signed_in(request)
        name = str(body.get("guest_name") or "Guest")
        identity = f"user-{user['id']}" if user else "guest-" + secrets.token_hex(4)
        if holds_in_waiting_room(meeting, user):
            entry = waiting_entry(data, meeting, identity, name, user["id"] if user else None)
            if not is_admitted(meeting, entry):
                return waiting_reply(meeting, entry)
        return await session_reply(request, meeting, identity, name, "guest")

    async def exchange(request):
        """A link's join code for the room; the waiting room holds everybody but the host."""
        meeting = meeting_by_slug(request)
        if meeting is None:
            return not_found()
        body = await json_body(request) or {}
        if body.get("join_code") != meeting.get("join_code"):
            return refused("The join code is not valid.")
        user = signed_in(request)
        name = user.get("name", "") if user else "Guest"
        identity = f"user-{user['id']}" if user else "guest-" + secrets.token_hex(4)
        if holds_in_waiting_room(meeting, user):
            entry = waiting_entry(data, meeting, identity, name, user["id"] if user else None)
            if not is_admitted(meeting, entry):
                return waiting_reply(meeting, entry)
        role = "host" if user and meeting.get("host_user_id") == user["id"] else "guest"
        return await session_reply(request, meeting, identity, name, role)

    def entry_of(meeting, identity, proof):
        """The waiting entry of `identity` when `proof` is its join proof (a signed-in user's entry of the
        meeting's own organisation needs none: its identity is checked at the join)."""
        for entry in data.waiting.get(meeting["slug"], []):
            if entry["livekit_identity"] == identity:
                return entry if hmac_equal(entry["join_proof"], proof or "") else None
        return None

    async def admission(request):
        meeting = meeting_by_slug(request)
        if meeting is None:
            return not_found()
        entry = entry_of(meeting, request.query.get("identity", ""), request.headers.get("X-Meet-Join-Proof"))
        if entry is None:
            return refused("Not in the waiting room.")
        if not is_admitted(meeting, entry):
            return web.json_response({"success": True, "data": {"admitted": False, "waiting_room": True}})
        credentials = await room_credentials(data, meeting, entry["livekit_identity"], entry["guest_name"], False)
        session = {**public(meeting, origin(request)), "role": "guest", **credentials}
        return web.json_response({"success": True, "data": {"admitted": True, "waiting_room": True,
                                                             "session": session}})

    async def leave(request):
        meeting = meeting_by_slug(request)
        if meeting is None:
            return not_found()
        body = await json_body(request) or {}
        entry = entry_of(meeting, body.get("identity", ""), body.get("join_proof"))
        if entry is None:
            return refused("Not in the waiting room.")
        data.waiting[meeting["slug"]].remove(entry)
        data.leaves.append({"slug": meeting["slug"], "identity": entry["livekit_identity"]})
        return web.json_response({"success": True})

    app.router.add_get(ORG + r"/{id:\d+}/waiting", waiting_list)
    app.router.add_post(ORG + r"/{id:\d+}/participants/admit", admit)
    app.router.add_post("/api/meet/{slug}/join/host", join_host)
    app.router.add_post("/api/meet/{slug}/join", join)
    app.router.add_post("/api/meet/{slug}/exchange", exchange)
    app.router.add_get("/api/meet/{slug}/admission", admission)
    app.router.add_post("/api/meet/{slug}/leave", leave)
    app.router.add_get(ORG, list_meetings)
    app.router.add_post(ORG + "/instant", instant)
    app.router.add_post(ORG + "/schedule", schedule)
    app.router.add_get(ORG + r"/{id:\d+}", detail)
    app.router.add_post(ORG + r"/{id:\d+}/cancel", cancel)
    app.router.add_post(ORG + r"/{id:\d+}/complete", complete)
    app.router.add_get(ORG + r"/{id:\d+}/recording/url", recording_url)
    app.router.add_get(r"/api/meetings/recordings/{name}", recording_file)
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

    async def media_server(request):
        """Joins get rooms of this media server from now on: {"url", "control"} of the media-server double."""
        body = await request.json()
        state.meetings.media = {"url": body["url"], "control": body["control"].rstrip("/")}
        return web.json_response({"ok": True})

    async def admit(request):
        """The host admits {"slug", "identity"} (every waiting entry when no identity is given)."""
        body = await request.json()
        admitted = []
        for entry in state.meetings.waiting.get(body["slug"], []):
            if body.get("identity") in (None, entry["livekit_identity"]):
                entry["admitted_at"] = entry["admitted_at"] or iso(now_utc())
                admitted.append(entry["livekit_identity"])
        return web.json_response({"ok": True, "admitted": admitted})

    async def waiting(request):
        """The waiting list of {"slug"} (join proofs left out) and every leave accepted so far."""
        body = await request.json()
        entries = [listed_entry(e) for e in state.meetings.waiting.get(body["slug"], [])]
        return web.json_response({"waiting": entries, "leaves": state.meetings.leaves})

    app.router.add_post("/meetings/media-server", media_server)
    app.router.add_post("/meetings/admit", admit)
    app.router.add_post("/meetings/waiting", waiting)
    app.router.add_post("/meetings/seed", seed)
    app.router.add_post("/meetings/demo", demo)
