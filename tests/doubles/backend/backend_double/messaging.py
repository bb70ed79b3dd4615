"""Messaging and activity routes (SMS, team chat, read receipts, voicemail, call records with their star and spam flags, contacts, and media files) over
fixtures/messaging.json, per organisation. A request is served only with a token of an account of the
organisation its path names (401 for an unknown token, 403 for another organisation's)."""

import copy
import datetime
import io
import math
import struct
import wave

from aiohttp import web

from .auth import bearer, unauthenticated
from .state import load_fixture

ORG = "/api/organization/{org}"


def now_iso():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


def forbidden():
    return web.json_response({"success": False, "message": "This action is unauthorized."}, status=403)


def not_found():
    return web.json_response({"success": False, "message": "Not found"}, status=404)


def ok(data=None, meta=None, message=""):
    body = {"success": True, "message": message, "data": data}
    if meta is not None:
        body["meta"] = meta
    return web.json_response(body)


def filter_value(request, name, op):
    """The operand of `filter[name]=op:value`, or None."""
    raw = request.query.get(f"filter[{name}]")
    if raw is None or not raw.startswith(op + ":"):
        return None
    return raw[len(op) + 1:]


def matching(items, request, name):
    """The items whose field `name` equals the operand of `filter[name]=eq:...`; all without that filter."""
    value = filter_value(request, name, "eq")
    return items if value is None else [c for c in items if str(c.get(name)) == value]


def page_of(items, request, default_limit):
    limit = int(request.query.get("limit", default_limit))
    page = int(request.query.get("page", 1))
    total = len(items)
    last = max(1, -(-total // limit))
    start = (page - 1) * limit
    meta = {"current_page": page, "last_page": last, "per_page": limit, "total": total,
            "from": start + 1 if total else None, "to": min(start + limit, total) if total else None}
    return items[start:start + limit], meta


DEMO_FIRST = ["Ada", "Bruno", "Chloe", "Dmitri", "Elena", "Farah", "Gustav", "Hana", "Ivan", "Jonas", "Keiko",
              "Liam", "Maya", "Nadia", "Oscar", "Priya", "Quinn", "Rosa", "Sami", "Tariq", "Uma", "Viktor"]
DEMO_LAST = ["Okafor", "Lindqvist", "Moreau", "Petrov", "Alvarez", "Haddad", "Brandt", "Sato", "Novak", "Weber",
             "Tanaka", "Murphy", "Costa", "Rahman", "Nilsson", "Iyer", "Doyle", "Ferreira", "Kaya", "Aziz"]


def demo_contacts(org_id, count):
    """Made-up contacts, always the same for a count: every 25th repeats an earlier number written another
    way (so a directory that pages sees the same number twice), and every 40th is named by its number."""
    contacts = []
    for i in range(count):
        contact_id = 9000 + i
        number = f"+1512555{1000 + i:04d}"
        name = f"{DEMO_FIRST[i % len(DEMO_FIRST)]} {DEMO_LAST[(i // len(DEMO_FIRST)) % len(DEMO_LAST)]}"
        if i and i % 25 == 0:
            earlier = 1000 + i - 120 if i >= 120 else 1000 + i // 2
            number = f"(512) 555-{earlier:04d}"
        elif i and i % 40 == 0:
            name = number
        contacts.append({"id": contact_id, "organization_id": org_id, "name": name, "phone_number": number,
                         "email": f"{name.split()[0].lower()}{i}@example.test" if " " in name else "",
                         "user_id": None, "did_id": None, "active": True})
    return contacts


def demo_line_id(org, org_id):
    """The line of an organisation's demo texts: its first SMS line, else one made up for it."""
    lines = [c.get("did_id") for c in org["sms"] if c.get("did_id") is not None]
    return lines[0] if lines else 9200 + org_id


def grant_contact_rights(user, org):
    """The demo's account may see, add and edit contacts, and has a number of its own to save them under:
    the line its organisation's texts are on, so that its inbox lists them."""
    permissions = user["role"]["permissions"]
    permissions += [p for p in ("contact.read", "contact.create", "contact.update") if p not in permissions]
    if not user.get("dids") and not user.get("call_queues") and not (user.get("organization") or {}).get("organizationDids"):
        org_id = user["organization_id"]
        line = demo_line_id(org, org_id)
        user["dids"] = [{"id": line, "number": f"+1512555{9200 + org_id:04d}", "organization_id": org_id,
                         "status": "active", "active": True}]


def newest_first(items, key):
    with_key = [c for c in items if c.get(key)]
    without = [c for c in items if not c.get(key)]
    return sorted(with_key, key=lambda c: c[key], reverse=True) + without


async def json_body(request):
    """The request's JSON object, or None when the body is not one."""
    try:
        body = await request.json()
    except ValueError:
        return None
    return body if isinstance(body, dict) else None


def summary(conversation):
    return {k: v for k, v in conversation.items() if k != "chat_messages"}


class Messaging:
    def __init__(self):
        self.orgs = copy.deepcopy(load_fixture("messaging.json")["organizations"])
        self.next_message_id = 100000
        self.next_chat_id = 1000
        self.next_contact_id = 5000

    def org(self, org_id):
        return self.orgs.setdefault(str(org_id), {"sms": [], "team_chats": [], "users": [], "voicemails": [],
                                                  "cdrs": [], "contacts": [], "eligibility": {}})

    def conversation(self, org_id, kind, chat_id):
        for c in self.org(org_id)[kind]:
            if c["id"] == chat_id:
                return c
        return None

    def mark_read(self, org_id, kind, chat_id, user_id):
        c = self.conversation(org_id, kind, chat_id)
        if c is None:
            return False
        for p in c["chat_participants"]:
            if p.get("participant_id") == user_id:
                p["unread_count"] = 0
        return True

    def deliver(self, org_id, kind, chat_id, message):
        """Stores an incoming message in its conversation (unread for every user but the sender)."""
        c = self.conversation(org_id, kind, chat_id)
        if c is None:
            return None
        stored = dict(message)
        if "id" not in stored:
            self.next_message_id += 1
            stored["id"] = self.next_message_id
        stored["chat_id"] = chat_id
        stored.setdefault("created_at", now_iso())
        c["chat_messages"].append(stored)
        c["last_message"] = stored
        c["last_message_at"] = stored["created_at"]
        for p in c["chat_participants"]:
            if p.get("participant_type") == "user" and p.get("participant_id") != stored.get("sender_id"):
                p["unread_count"] = p.get("unread_count", 0) + 1
        return stored


def digits(text):
    only = "".join(ch for ch in str(text) if ch.isdigit())
    return "1" + only if len(only) == 10 else only


def tone_wav(ms, rate=8000):
    frames = bytearray()
    for i in range(rate * ms // 1000):
        frames += struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate)))
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
    return out.getvalue()


def add_routes(app, state):
    state.messaging = Messaging()
    data = state.messaging

    def caller(request):
        """(user, org id) of an allowed request, or the refusal to return."""
        user = state.user_by_token(bearer(request))
        if user is None:
            return None, unauthenticated()
        org_id = request.match_info["org"]
        if str(user.get("organization_id")) != org_id:
            return None, forbidden()
        return user, org_id

    def route(handler):
        async def guarded(request):
            user, org_or_refusal = caller(request)
            if user is None:
                return org_or_refusal
            return await handler(request, user, data.org(org_or_refusal), org_or_refusal)
        return guarded

    @route
    async def sms_list(request, user, org, org_id):
        items = matching(org["sms"], request, "did_id")
        items, meta = page_of(newest_first(items, "last_message_at"), request, 20)
        return ok([summary(c) for c in items], meta)

    @route
    async def sms_detail(request, user, org, org_id):
        c = data.conversation(org_id, "sms", int(request.match_info["id"]))
        return not_found() if c is None else ok(c)

    @route
    async def sender_eligibility(request, user, org, org_id):
        ids = request.query.getall("did_ids", [])
        found = {i: org["eligibility"][i] for i in ids if i in org["eligibility"]}
        return ok({"eligibility": found})

    def read_route(kind):
        @route
        async def mark(request, user, org, org_id):
            chat_id = int(request.match_info["id"])
            if kind is not None and not data.mark_read(org_id, kind, chat_id, user["id"]):
                return not_found()
            return ok(None, message="Marked as read")
        return mark

    @route
    async def sms_create_or_get(request, user, org, org_id):
        """The line's conversation with the contact, created with no messages when there is none."""
        body = await json_body(request) or {}
        contact_id, did_id = body.get("contact_id"), body.get("did_id")
        if not isinstance(contact_id, int) or not isinstance(did_id, int):
            return web.json_response({"success": False, "message": "contact_id and did_id are required."}, status=422)
        contact = next((c for c in org["contacts"] if c.get("id") == contact_id), None)
        if contact is None:
            return not_found()
        for c in org["sms"]:
            if c.get("did_id") == did_id and any(p.get("participant_type") == "contact" and
                                                 p.get("participant_id") == contact_id for p in c["chat_participants"]):
                return ok({"chat": summary(c)})
        data.next_chat_id += 1
        c = {"id": data.next_chat_id, "did_id": did_id, "last_message_at": None, "last_message": None,
             "chat_participants": [
                 {"participant_id": user["id"], "participant_type": "user", "active": True, "unread_count": 0,
                  "user": {"id": user["id"], "name": user.get("name")}},
                 {"participant_id": contact_id, "participant_type": "contact", "active": True, "unread_count": 0,
                  "contact": {"id": contact_id, "name": contact.get("name"), "phone_number": contact.get("phone_number")}}],
             "chat_messages": []}
        org["sms"].append(c)
        return ok({"chat": summary(c)}, message="Conversation created")

    @route
    async def team_chat_list(request, user, org, org_id):
        mine = [c for c in org["team_chats"]
                if any(p.get("participant_id") == user["id"] for p in c["chat_participants"])]
        items, meta = page_of(newest_first(mine, "last_message_at"), request, 20)
        return ok([summary(c) for c in items], meta)

    @route
    async def team_chat_users(request, user, org, org_id):
        users = org["users"]
        skip = filter_value(request, "id", "ne")
        if skip is not None:
            users = [u for u in users if str(u["id"]) != skip]
        items, meta = page_of(users, request, 20)
        return ok(items, meta)

    @route
    async def team_chat_detail(request, user, org, org_id):
        c = data.conversation(org_id, "team_chats", int(request.match_info["id"]))
        if c is None:
            return not_found()
        detail = dict(c)
        detail["chat_messages"] = list(reversed(c["chat_messages"]))  # newest first, as the backend sends
        return ok(detail)

    @route
    async def team_chat_create(request, user, org, org_id):
        body = await json_body(request) or {}
        ids, name = body.get("participant_ids"), body.get("name")
        known = {u["id"] for u in org["users"]}
        if (not isinstance(ids, list) or not ids or not all(isinstance(i, int) and i in known for i in ids)
                or not (name is None or isinstance(name, str))):
            return web.json_response({"success": False, "message": "participant_ids must name users of the organisation."},
                                     status=422)
        wanted = sorted(set(ids) | {user["id"]})
        if name is None:
            for c in org["team_chats"]:
                ids = sorted(p.get("participant_id") for p in c["chat_participants"])
                if not c.get("is_group") and ids == wanted:
                    return ok(summary(c))
        data.next_chat_id += 1
        people = {u["id"]: u for u in org["users"]}
        chat = {"id": data.next_chat_id, "organization_id": int(org_id), "is_group": len(wanted) > 2 or bool(name),
                "name": name, "last_message_at": None, "last_message": None, "chat_messages": [],
                "chat_participants": [{"id": data.next_chat_id * 10 + i, "participant_id": uid,
                                       "participant_type": "user", "active": True, "unread_count": 0,
                                       "user": {"id": uid, "name": people.get(uid, {}).get("name", "")}}
                                      for i, uid in enumerate(wanted)]}
        org["team_chats"].append(chat)
        return ok(summary(chat), message="Chat created")

    @route
    async def voicemail_list(request, user, org, org_id):
        items = matching(org["voicemails"], request, "phone_number")
        items, meta = page_of(newest_first(items, "created_at"), request, 50)
        return ok(items, meta)

    @route
    async def voicemail_mark_read(request, user, org, org_id):
        vid = int(request.match_info["id"])
        for v in org["voicemails"]:
            if v["id"] == vid:
                v["is_read"] = True
                return ok(v)
        return not_found()

    @route
    async def voicemail_mark_all_read(request, user, org, org_id):
        number = digits((await request.json()).get("phone_number", ""))
        for v in org["voicemails"]:
            if digits(v.get("phone_number", "")) == number:
                v["is_read"] = True
        return ok(None, message="Voicemails marked read")

    @route
    async def cdr_patch(request, user, org, org_id):
        cid = int(request.match_info["id"])
        body = await request.json()
        for c in org["cdrs"]:
            if c["id"] == cid:
                for key in ("is_starred", "is_spam"):
                    if key in body:
                        c[key] = bool(body[key])
                return ok(c)
        return not_found()

    async def media_file(request):
        """A WAV tone served like the media store serves recordings; ?ms= sets its length."""
        return web.Response(body=tone_wav(int(request.query.get("ms", "1500"))), content_type="audio/wav")

    @route
    async def cdr_list(request, user, org, org_id):
        items = matching(matching(org["cdrs"], request, "user_id"), request, "phone_number")
        items, meta = page_of(newest_first(items, "created_at"), request, 50)
        return ok(items, meta)

    @route
    async def call_answered(request, user, org, org_id):
        body = await json_body(request)
        if body is None or not str(body.get("call_id") or "").strip():
            return web.json_response({"success": False, "message": "The call id field is required."}, status=422)
        return ok({"call_id": body["call_id"]}, message="Call answer recorded")

    @route
    async def webhook_dispatch(request, user, org, org_id):
        body = await json_body(request)
        if body is None or not body.get("event"):
            return web.json_response({"success": False, "message": "The event field is required."}, status=422)
        return ok(None, message="Webhook dispatched")

    @route
    async def contact_list(request, user, org, org_id):
        items, meta = page_of(org["contacts"], request, org.get("contacts_per_page", 1000))
        return ok(items, meta if org.get("contacts_meta", True) else None)

    def contact_from(body, org_id, contact_id):
        """The stored form of a create or update body, or None when a required field is missing."""
        name = str(body.get("name") or "").strip()
        number = str(body.get("phone_number") or "").strip()
        if not name or not number:
            return None
        return {"id": contact_id, "organization_id": int(org_id), "name": name, "phone_number": number,
                "user_id": body.get("user_id"), "did_id": body.get("did_id"), "active": bool(body.get("active", True)),
                "created_at": now_iso(), "updated_at": now_iso()}

    def invalid_contact():
        return web.json_response({"success": False, "message": "The name and phone number fields are required."},
                                 status=422)

    @route
    async def contact_create(request, user, org, org_id):
        body = await json_body(request)
        data.next_contact_id += 1
        contact = contact_from(body or {}, org_id, data.next_contact_id)
        if contact is None:
            return invalid_contact()
        if any(c.get("phone_number") == contact["phone_number"] for c in org["contacts"]):
            return web.json_response({"success": False, "message": "The phone number has already been taken."},
                                     status=422)
        org["contacts"].append(contact)
        return ok(contact, message="Contact created")

    @route
    async def contact_update(request, user, org, org_id):
        contact_id = int(request.match_info["id"])
        existing = next((c for c in org["contacts"] if c.get("id") == contact_id), None)
        if existing is None:
            return not_found()
        body = await json_body(request)
        contact = contact_from(body or {}, org_id, contact_id)
        if contact is None:
            return invalid_contact()
        contact["created_at"] = existing.get("created_at", contact["created_at"])
        existing.clear()
        existing.update(contact)
        return ok(existing, message="Contact updated")

    app.router.add_get(ORG + "/sms", sms_list)
    app.router.add_post(ORG + "/sms", sms_create_or_get)
    app.router.add_get(ORG + "/sms/sender-eligibility", sender_eligibility)
    app.router.add_get(ORG + r"/sms/{id:\d+}", sms_detail)
    app.router.add_post(ORG + r"/sms/{id:\d+}/read", read_route("sms"))
    app.router.add_get(ORG + "/team-chat", team_chat_list)
    app.router.add_post(ORG + "/team-chat", team_chat_create)
    app.router.add_get(ORG + "/team-chat/users", team_chat_users)
    app.router.add_get(ORG + r"/team-chat/{id:\d+}", team_chat_detail)
    app.router.add_post(ORG + r"/team-chat/{id:\d+}/read", read_route("team_chats"))
    app.router.add_post(ORG + r"/fax/{id:\d+}/read", read_route(None))
    app.router.add_get(ORG + "/voicemail", voicemail_list)
    app.router.add_patch(ORG + r"/voicemail/{id:\d+}/mark-read", voicemail_mark_read)
    app.router.add_post(ORG + "/voicemail/mark-all-read", voicemail_mark_all_read)
    app.router.add_get(ORG + "/cdr", cdr_list)
    app.router.add_patch(ORG + r"/cdr/{id:\d+}", cdr_patch)
    app.router.add_get("/media/{name}", media_file)
    app.router.add_get(ORG + "/contact", contact_list)
    app.router.add_post(ORG + "/contact", contact_create)
    app.router.add_put(ORG + r"/contact/{id:\d+}", contact_update)
    app.router.add_post(ORG + "/call/answered", call_answered)
    app.router.add_post(ORG + "/webhook/dispatch", webhook_dispatch)


DEMO_NAMES = ["Morgan Ellis", "Riley Chen", "Jamie Ortiz", "Taylor Brooks", "Drew Patel", "Sam Rivera",
              "Alex Kim", "Jordan Hale", "Quinn Murphy", "Parker Nguyen", "Reese Walsh", "Skyler Grant"]
DEMO_LINES = ["Can we move the meeting to 3pm?", "Thanks, received!", "Is the order ready for pickup?",
              "Please call me back when you can.", "See you tomorrow.", "The invoice is attached.",
              "Running 10 minutes late.", "Great, that works for me."]


def demo_sms_conversations(user, did_id, messaging):
    """Three dozen conversations on one line, newest first a minute apart, every fourth unread, the newest
    with four hundred messages; a few have a name, the others only a number."""
    base = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    out = []
    for i in range(36):
        messaging.next_chat_id += 1
        chat_id = messaging.next_chat_id
        number = f"+1512555{2000 + i:04d}"
        name = DEMO_NAMES[i] if i < len(DEMO_NAMES) else number
        count = 400 if i == 0 else 1 + i % 5
        at = base - datetime.timedelta(minutes=i * 37)
        messages = []
        for k in range(count):
            messaging.next_message_id += 1
            when = at - datetime.timedelta(minutes=(count - 1 - k) * 3)
            inbound = k % 2 == 0 or k == count - 1
            messages.append({"id": messaging.next_message_id, "chat_id": chat_id,
                             "direction": "inbound" if inbound else "outbound",
                             "sender_type": "contact" if inbound else "user",
                             "body": DEMO_LINES[(i + k) % len(DEMO_LINES)], "status": "received",
                             "created_at": when.isoformat(timespec="milliseconds").replace("+00:00", "Z")})
        last = messages[-1]
        out.append({"id": chat_id, "did_id": did_id, "last_message_at": last["created_at"], "last_message": last,
                    "chat_participants": [
                        {"participant_id": user["id"], "participant_type": "user", "active": True,
                         "unread_count": (1 + i % 3) if i % 4 == 0 else 0,
                         "user": {"id": user["id"], "name": user.get("name")}},
                        {"participant_id": 7000 + i, "participant_type": "contact", "active": True, "unread_count": 0,
                         "contact": {"id": 7000 + i, "name": name, "phone_number": number}}],
                    "chat_messages": messages})
    return out


def add_control_routes(app, state, realtime):
    async def incoming(request):
        """Stores a message in a conversation of the user's organisation and emits its realtime event to
        that user's connections, as the backend does when a message arrives."""
        body = await request.json()
        user = state.user_by_id(int(body["user_id"]))
        if user is None:
            return web.json_response({"ok": False, "error": "unknown user"}, status=404)
        event = body["event"]
        kind = "sms" if event == "sms.incoming" else "team_chats"
        stored = state.messaging.deliver(user["organization_id"], kind, int(body["chat_id"]), body.get("message", {}))
        if stored is None:
            return web.json_response({"ok": False, "error": "unknown conversation"}, status=404)
        payload = {"chat_id": stored["chat_id"], "message": stored}
        await realtime.emit_to_user(user["id"], event, payload)
        return web.json_response({"ok": True, "message": stored})

    async def contacts(request):
        """Sets an organisation's contacts ("contacts", or "demo": that many made-up ones), the page size of
        the contact list ("per_page") and whether its pages carry "meta"."""
        body = await request.json()
        org = state.messaging.org(int(body["org"]))
        if "contacts" in body:
            org["contacts"] = list(body["contacts"])
        if "demo" in body:
            org["contacts"] = demo_contacts(int(body["org"]), int(body["demo"]))
        if "per_page" in body:
            org["contacts_per_page"] = int(body["per_page"])
        if "meta" in body:
            org["contacts_meta"] = bool(body["meta"])
        for user_id in body.get("rights_for", []):
            user = state.user_by_id(int(user_id))
            grant_contact_rights(user, state.messaging.org(user["organization_id"]))
        return web.json_response({"ok": True, "count": len(org["contacts"])})

    async def seed_demo(request):
        """Gives an organisation the demo conversations of tools/run (see demo_sms_conversations)."""
        body = await request.json()
        org = state.messaging.org(int(body["organization_id"]))
        user = state.user_by_id(int(body["user_id"]))
        if user is None:
            return web.json_response({"ok": False, "error": "unknown user"}, status=404)
        # On the organisation's own SMS line unless one is named.
        did_id = int(body["did_id"]) if "did_id" in body else demo_line_id(org, int(body["organization_id"]))
        conversations = demo_sms_conversations(user, did_id, state.messaging)
        org["sms"].extend(conversations)
        return web.json_response({"ok": True, "count": len(conversations)})

    app.router.add_post("/messaging/incoming", incoming)
    app.router.add_post("/messaging/contacts", contacts)
    app.router.add_post("/messaging/demo", seed_demo)
