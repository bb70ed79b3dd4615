"""Notes routes under /organization/{org}/note: the notes of one saved contact ("contact_id") or one bare number
("phone_number"), newest first and paged; POST creates one (422 for blank content or without either owner);
DELETE of a note removes it, except that a note another user wrote is refused with status 200 and
{"success": false}, as the backend answers. Notes start empty; the control route /notes/demo gives an
organisation the demo notes of tools/run."""

import datetime

from aiohttp import web

from .auth import organization_route
from .messaging import ORG, not_found, now_iso, ok, page_of, json_body


class Notes:
    def __init__(self):
        self.orgs = {}
        self.next_id = 800

    def notes(self, org_id):
        return self.orgs.setdefault(str(org_id), [])

    def add(self, org_id, owner, content, author, created_at=None):
        self.next_id += 1
        note = {"id": self.next_id, "organization_id": int(org_id), "office_id": None, "chat_id": None,
                "contact_id": owner.get("contact_id"), "target_user_id": None, "content": content,
                "created_by": author["id"], "created_at": created_at or now_iso(), "updated_at": None,
                "creator": {"id": author["id"], "name": author.get("name"), "email": author.get("email")}}
        if owner.get("phone_number"):
            note["phone_number"] = owner["phone_number"]
        self.notes(org_id).append(note)
        return note


def owner_of(values):
    """{"contact_id": n} or {"phone_number": text} from query or body values, or None."""
    contact_id = values.get("contact_id")
    if contact_id not in (None, ""):
        try:
            if int(contact_id) > 0:
                return {"contact_id": int(contact_id)}
        except (TypeError, ValueError):
            return None
    phone = str(values.get("phone_number") or "").strip()
    return {"phone_number": phone} if phone else None


def belongs(note, owner):
    if "contact_id" in owner:
        return note.get("contact_id") == owner["contact_id"]
    return note.get("contact_id") is None and note.get("phone_number") == owner["phone_number"]


def unprocessable(message):
    return web.json_response({"success": False, "message": message}, status=422)


def add_routes(app, state):
    state.notes = Notes()
    data = state.notes

    route = organization_route(state)

    @route
    async def note_list(request, user, org_id):
        owner = owner_of(request.query)
        if owner is None:
            return unprocessable("A contact or a phone number is required.")
        mine = [n for n in data.notes(org_id) if belongs(n, owner)]
        mine.sort(key=lambda n: n["created_at"], reverse=True)
        items, meta = page_of(mine, request, 50)
        return ok(items, meta)

    @route
    async def note_create(request, user, org_id):
        body = await json_body(request) or {}
        owner = owner_of(body)
        content = str(body.get("content") or "").strip()
        if owner is None:
            return unprocessable("A contact or a phone number is required.")
        if not content:
            return unprocessable("The content field is required.")
        return ok(data.add(org_id, owner, content, user), message="Note created")

    @route
    async def note_delete(request, user, org_id):
        note_id = int(request.match_info["id"])
        note = next((n for n in data.notes(org_id) if n["id"] == note_id), None)
        if note is None:
            return not_found()
        if note["created_by"] != user["id"]:
            return web.json_response({"success": False, "message": "You can only delete your own notes."})
        data.notes(org_id).remove(note)
        return ok(None, message="Note deleted")

    app.router.add_get(ORG + "/note", note_list)
    app.router.add_post(ORG + "/note", note_create)
    app.router.add_delete(ORG + "/note/{id:\\d+}", note_delete)


DEMO_NOTES = [
    "Prefers a call after 2 PM. Asked about the annual plan; see https://example.com/pricing",
    "Sent the signed order form. Follow up on delivery next week.",
    "Met at the trade fair in Austin.",
]


def add_control_routes(app, state):
    async def demo(request):
        """Gives the organisation's first demo contacts and first demo SMS numbers a few notes each, one of
        them by a colleague (so its delete is refused)."""
        body = await request.json()
        org_id = int(body["org"])
        user = state.user_by_id(int(body["user_id"]))
        if user is None:
            return web.json_response({"ok": False, "error": "unknown user"}, status=404)
        colleague = {"id": 990, "name": "Morgan Reed", "email": "morgan@example.test"}
        base = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        owners = [{"contact_id": 9000 + i} for i in range(5)] + \
                 [{"phone_number": f"+1512555{2000 + i:04d}"} for i in range(3)]
        count = 0
        for owner in owners:
            for k, content in enumerate(DEMO_NOTES):
                at = base - datetime.timedelta(days=k * 3, hours=k)
                author = colleague if k == 2 else user
                state.notes.add(org_id, owner, content, author,
                                at.isoformat(timespec="milliseconds").replace("+00:00", "Z"))
                count += 1
        return web.json_response({"ok": True, "count": count})

    async def listing(request):
        """Every note of an organisation ("org"), as stored, oldest first."""
        return web.json_response({"ok": True, "notes": state.notes.notes(int(request.query["org"]))})

    app.router.add_post("/notes/demo", demo)
    app.router.add_get("/notes", listing)
