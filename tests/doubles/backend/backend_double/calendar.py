"""Calendar routes under /organization/{org}/calendar-event: the paged list, create, update, delete and the
member-availability check. Each organisation starts with an empty calendar; the control route adds events
whose times are given relative to the moment they are added (tools/run seeds its demo events that way)."""

import datetime
import json

from aiohttp import web

from .auth import organization_route
from .messaging import json_body, not_found, ok, page_of

ORG = "/api/organization/{org}"
TYPES = ("task", "callback", "meeting")


def iso(moment):
    return moment.astimezone(datetime.timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


def parse_time(text):
    """An aware datetime from an ISO 8601 text with a zone, or None."""
    if not isinstance(text, str) or not text:
        return None
    try:
        moment = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    except ValueError:
        return None
    return moment if moment.tzinfo is not None else None


def unprocessable(message):
    return web.json_response({"success": False, "message": message}, status=422)


class Calendar:
    def __init__(self):
        self.orgs = {}
        self.next_id = 500

    def events(self, org_id):
        return self.orgs.setdefault(str(org_id), [])

    def find(self, org_id, event_id):
        for event in self.events(org_id):
            if event["id"] == event_id:
                return event
        return None

    def store(self, org_id, fields, event_id=None):
        if event_id is None:
            self.next_id += 1
            event_id = self.next_id
        event = {"id": event_id, "organization_id": int(org_id), **fields}
        existing = self.find(org_id, event_id)
        if existing is None:
            self.events(org_id).append(event)
        else:
            existing.clear()
            existing.update(event)
        return event


def event_fields(body):
    """The stored fields of a create or update body, or the 422 text that refuses it."""
    if body is None:
        return None, "The body must be a JSON object."
    if body.get("type") not in TYPES:
        return None, "The selected type is invalid."
    title = body.get("title")
    if not isinstance(title, str) or not title.strip():
        return None, "The title field is required."
    start, end = parse_time(body.get("event_start")), parse_time(body.get("event_end"))
    if start is None or end is None:
        return None, "The event start and end must be dates with a time zone."
    fields = {"type": body["type"], "title": title, "description": body.get("description") or "",
              "event_start": iso(start), "event_end": iso(end)}
    if body["type"] == "meeting":
        members = body.get("members")
        if not isinstance(members, list):
            return None, "The members field must be a list."
        fields["members"] = [m for m in members if isinstance(m, dict)]
        if body.get("meeting_link"):
            fields["meeting_link"] = body["meeting_link"]
    if body["type"] == "callback":
        for key in ("contact_id", "contact_number"):
            if key in body:
                fields[key] = body[key]
    return fields, None


def busy_meetings(events, user_id, start, end):
    """The meetings of `user_id` that overlap [start, end)."""
    busy = []
    for event in events:
        if event["type"] != "meeting":
            continue
        if not any(m.get("user_id") == user_id for m in event.get("members", [])):
            continue
        if parse_time(event["event_start"]) < end and parse_time(event["event_end"]) > start:
            busy.append({"id": event["id"], "title": event["title"], "event_start": event["event_start"]})
    return busy


def add_routes(app, state):
    state.calendar = Calendar()
    data = state.calendar

    route = organization_route(state)

    @route
    async def list_events(request, user, org_id):
        ordered = sorted(data.events(org_id), key=lambda e: e["event_start"])
        items, meta = page_of(ordered, request, 100)
        return ok(items, meta)

    @route
    async def create(request, user, org_id):
        fields, refusal = event_fields(await json_body(request))
        if refusal:
            return unprocessable(refusal)
        return ok(data.store(org_id, {**fields, "created_by": user["id"]}), message="Event created")

    @route
    async def update(request, user, org_id):
        event_id = int(request.match_info["id"])
        existing = data.find(org_id, event_id)
        if existing is None:
            return not_found()
        fields, refusal = event_fields(await json_body(request))
        if refusal:
            return unprocessable(refusal)
        return ok(data.store(org_id, {**fields, "created_by": existing.get("created_by")}, event_id),
                  message="Event updated")

    @route
    async def delete(request, user, org_id):
        event = data.find(org_id, int(request.match_info["id"]))
        if event is None:
            return not_found()
        data.events(org_id).remove(event)
        return ok(None, message="Event deleted")

    @route
    async def availability(request, user, org_id):
        start, end = parse_time(request.query.get("start")), parse_time(request.query.get("end"))
        try:
            members = json.loads(request.query.get("members", ""))
        except ValueError:
            members = None
        if start is None or end is None or not isinstance(members, list):
            return unprocessable("The start, end and members fields are required.")
        answer = []
        for member in members:
            if not isinstance(member, dict) or not isinstance(member.get("user_id"), int):
                continue
            answer.append({"user_id": member["user_id"], "email": member.get("email"),
                           "meetings": busy_meetings(data.events(org_id), member["user_id"], start, end)})
        return ok(answer)

    app.router.add_get(ORG + "/calendar-event", list_events)
    app.router.add_post(ORG + "/calendar-event", create)
    app.router.add_get(ORG + "/calendar-event/member-availability", availability)
    app.router.add_put(ORG + r"/calendar-event/{id:\d+}", update)
    app.router.add_delete(ORG + r"/calendar-event/{id:\d+}", delete)


def add_control_routes(app, state):
    async def seed(request):
        """Adds events to an organisation's calendar: each with "start_in_minutes" (from now, may be negative)
        and "duration_minutes" (default 30) in place of its start and end."""
        body = await request.json()
        now = datetime.datetime.now(datetime.timezone.utc)
        stored = []
        for spec in body.get("events", []):
            spec = dict(spec)
            start = now + datetime.timedelta(minutes=float(spec.pop("start_in_minutes", 0)))
            end = start + datetime.timedelta(minutes=float(spec.pop("duration_minutes", 30)))
            fields = {"description": "", **spec, "event_start": iso(start), "event_end": iso(end)}
            stored.append(state.calendar.store(body["organization_id"], fields))
        return web.json_response({"ok": True, "events": stored})

    app.router.add_post("/calendar/events", seed)
