"""Messaging and activity routes (SMS, team chat, read receipts, voicemail, call records with their star and spam flags, contacts, and media files) over
fixtures/messaging.json, per organisation. A request is served only with a token of an account of the
organisation its path names (401 for an unknown token, 403 for another organisation's)."""

import base64
import binascii
import copy
import datetime
import io
import math
import struct
import wave
import zlib

from aiohttp import web

from .auth import bearer, forbidden, unauthenticated
from .state import load_fixture

ORG = "/api/organization/{org}"


def now_iso():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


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
        self.files = {}  # team-chat uploads by file id: (content type, bytes)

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


def demo_png(width=640, height=400):
    """A PNG made here (no imaging library): a blue-to-teal gradient with a light grid, enough to see a preview
    and its zoom."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            grid = x % 80 == 0 or y % 80 == 0
            rows += bytes((230, 240, 250) if grid else (30 + x * 60 // width, 80 + y * 100 // height, 160 + x * 60 // width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")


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

    def unprocessable(message):
        return web.json_response({"success": False, "message": message}, status=422)

    def store_files(request, files, kind):
        """Keeps each inline file ({"name", "type", "data" in base64}) to be served from the media store; their
        descriptions as a message's metadata lists them, or None when one is not base64."""
        described = []
        for f in files:
            try:
                raw = base64.b64decode(f.get("data", ""), validate=True)
            except (binascii.Error, ValueError, TypeError):
                return None
            file_id = len(data.files) + 1
            data.files[file_id] = (str(f.get("type") or "application/octet-stream"), raw)
            origin = f"{request.scheme}://{request.host}"
            described.append({"name": f.get("name"), "contentType": f.get("type"), "size": len(raw),
                              "url": f"{origin}/media/{kind}/{file_id}"})
        return described

    @route
    async def team_chat_send(request, user, org, org_id):
        """A text, or one file with its text, from the caller into a chat they belong to; every member's
        connections hear it as "team-chat.incoming", the sender's too (their other devices)."""
        c = data.conversation(org_id, "team_chats", int(request.match_info["id"]))
        if c is None:
            return not_found()
        members = [p.get("participant_id") for p in c["chat_participants"] if p.get("participant_type") == "user"]
        if user["id"] not in members:
            return forbidden()
        body = await json_body(request)
        if body is None or not isinstance(body.get("body", ""), str):
            return unprocessable("The body field must be a string.")
        files = body.get("attachments") or []
        if not isinstance(files, list) or len(files) > 1:
            return unprocessable("One attachment per message.")
        if not files and not body.get("body", "").strip():
            return unprocessable("The body field is required.")
        message = {"sender_type": "user", "sender_id": user["id"], "direction": "outgoing",
                   "body": body.get("body", ""), "status": "sent",
                   "sender": {"id": user["id"], "name": user.get("name")}}
        if files:
            stored_files = store_files(request, files, "team-chat")
            if stored_files is None:
                return unprocessable("The attachment data must be base64.")
            message["metadata"] = {"attachments": stored_files}
        stored = data.deliver(org_id, "team_chats", c["id"], message)
        realtime = getattr(state, "realtime", None)
        if realtime is not None:
            for uid in members:
                await realtime.emit_to_user(uid, "team-chat.incoming", {"chat_id": c["id"], "message": stored})
        return ok(stored, message="Message sent")

    async def team_chat_file(request):
        entry = data.files.get(int(request.match_info["id"]))
        if entry is None:
            return not_found()
        return web.Response(body=entry[1], content_type=entry[0])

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
                v["read"] = True
                return ok(v)
        return not_found()

    @route
    async def voicemail_mark_all_read(request, user, org, org_id):
        number = digits((await request.json()).get("phone_number", ""))
        for v in org["voicemails"]:
            if digits(v.get("phone_number", "")) == number:
                v["read"] = True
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

    @route
    async def sms_send(request, user, org, org_id):
        """Stores an outgoing message (JSON {"body"} with the files inline under "attachments"), answers with
        it and emits it as `sms.incoming` to the sender's connections, as the backend echoes a send."""
        c = data.conversation(org_id, "sms", int(request.match_info["id"]))
        if c is None:
            return not_found()
        sent = await json_body(request) or {}
        body = str(sent.get("body") or "")
        attachments = store_files(request, sent.get("attachments") or [], "sms")
        if attachments is None:
            return unprocessable("The attachment data must be base64.")
        if not body.strip() and not attachments:
            return unprocessable("The body field is required.")
        message = {"direction": "outgoing", "sender_type": "user", "sender_id": user["id"], "body": body,
                   "status": "sent", "metadata": {"attachments": attachments} if attachments else None}
        stored = data.deliver(org_id, "sms", c["id"], message)
        org.setdefault("sent_sms", []).append(stored)
        realtime = getattr(state, "realtime", None)
        if realtime is not None:
            await realtime.emit_to_user(user["id"], "sms.incoming", {"chat_id": c["id"], "message": stored})
        return ok(stored, message="Message sent")

    @route
    async def voicemail_transcribe(request, user, org, org_id):
        """Transcribes one media item and answers with its voicemail, the item first under "media". A media
        item whose transcription failed is tried again only when forced ("force=true"). A voicemail may
        script its answer with "transcribe_reply": "unsuccessful" (200 with success false), "silent" (the
        same without a message), "off" (403) or "broken" (502)."""
        vid, mid = int(request.match_info["id"]), int(request.match_info["media"])
        v = next((v for v in org["voicemails"] if v["id"] == vid), None)
        media = next((m for m in (v or {}).get("media", []) if m.get("id") == mid), None)
        if media is None:
            return not_found()
        reply = v.get("transcribe_reply")
        if reply == "unsuccessful":
            return web.json_response({"success": False, "message": "Transcription could not be started"})
        if reply == "silent":
            return web.json_response({"success": False})
        if reply == "off":
            return web.json_response({"success": False, "message": "Voicemail to text is disabled"}, status=403)
        if reply == "broken":
            return web.json_response({"success": False, "message": "Upstream failure"}, status=502)
        forced = request.query.get("force") == "true"
        if media.get("transcription_status") == "failed" and not forced:
            return web.json_response({"success": False, "message": "This voicemail has already been transcribed"})
        media["transcription_status"] = "completed"
        media["transcription_text"] = v.get("transcript", "Hi, this is a test voicemail. Please call me back.")
        others = [m for m in v.get("media", []) if m is not media]
        return ok(dict(v, media=[media] + others), message="Transcribed")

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
    app.router.add_post(ORG + r"/team-chat/{id:\d+}/send", team_chat_send)
    app.router.add_get(r"/media/team-chat/{id:\d+}", team_chat_file)
    app.router.add_get(r"/media/sms/{id:\d+}", team_chat_file)
    app.router.add_post(ORG + r"/fax/{id:\d+}/read", read_route(None))
    app.router.add_post(ORG + r"/sms/{id:\d+}/send", sms_send)
    app.router.add_post(ORG + r"/voicemail/{id:\d+}/media/{media:\d+}/transcribe", voicemail_transcribe)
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


DEMO_COLLEAGUES = [("Harper Lane", "214"), ("Rowan Stone", "215"), ("Emery Cole", "216")]
DEMO_CHAT_LINES = ["Morning! Standup moved to 9:30.", "Can you take the Acme call at 2?", "Sure, on it.",
                   "The new price list is on the shared drive: https://example.com/pricing", "Thanks!",
                   "Who has the keys to the demo room?", "I do, come by my desk.", "Lunch at noon?"]


def demo_team_chats(user, org, messaging):
    """A group with three colleagues (a dozen messages, two unread), a direct chat with three hundred messages
    and an empty one, for the user's organisation; colleagues are added to it when it has fewer than three."""
    base = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    colleagues = [u for u in org["users"] if u["id"] != user["id"]]
    for name, ext in DEMO_COLLEAGUES[len(colleagues):]:
        messaging.next_contact_id += 1
        colleague = {"id": 9000 + messaging.next_contact_id, "name": name, "extension_route": ext}
        org["users"].append(colleague)
        colleagues.append(colleague)
    colleagues = colleagues[:3]

    def member(u, unread=0):
        return {"id": None, "participant_id": u["id"], "participant_type": "user", "active": True,
                "unread_count": unread,
                "user": {"id": u["id"], "name": u.get("name"), "extension_route": u.get("extension_route")}}

    def chat(people, count, unread, name=None, minutes_ago=0):
        messaging.next_chat_id += 1
        chat_id = messaging.next_chat_id
        at = base - datetime.timedelta(minutes=minutes_ago)
        messages = []
        for k in range(count):
            messaging.next_message_id += 1
            sender = people[k % len(people)]
            when = at - datetime.timedelta(minutes=(count - 1 - k) * 2)
            messages.append({"id": messaging.next_message_id, "chat_id": chat_id, "sender_type": "user",
                             "sender_id": sender["id"], "sender": {"id": sender["id"], "name": sender.get("name")},
                             "direction": "outgoing" if sender["id"] == user["id"] else "incoming",
                             "body": DEMO_CHAT_LINES[k % len(DEMO_CHAT_LINES)], "status": "sent",
                             "created_at": when.isoformat(timespec="milliseconds").replace("+00:00", "Z")})
        participants = [member(u, unread if u["id"] == user["id"] else 0) for u in people]
        for i, p in enumerate(participants):
            p["id"] = chat_id * 10 + i
        last = messages[-1] if messages else None
        return {"id": chat_id, "organization_id": user.get("organization_id"), "is_group": name is not None,
                "name": name, "last_message_at": last["created_at"] if last else None, "last_message": last,
                "chat_participants": participants, "chat_messages": messages}

    def has_direct(colleague):
        pair = sorted([user["id"], colleague["id"]])
        return any(not c.get("is_group") and sorted(p.get("participant_id") for p in c["chat_participants"]) == pair
                   for c in org["team_chats"])

    # One direct chat per pair of people, as the backend keeps them: a pair that has one is skipped.
    group = chat([user, colleagues[0], colleagues[1], colleagues[2]], 12, 2, name="Front desk", minutes_ago=1)
    # A photo and a document among the group's messages, served from the media store like an upload.
    for k, (name, kind, raw, body) in zip((3, 7), (
            ("whiteboard.png", "image/png", demo_png(), "Whiteboard from this morning"),
            ("opening-hours.txt", "text/plain", b"Mon-Fri 8:00-18:00\nSat 9:00-13:00\n", "Holiday hours attached"))):
        file_id = len(messaging.files) + 1
        messaging.files[file_id] = (kind, raw)
        group["chat_messages"][k]["body"] = body
        group["chat_messages"][k]["metadata"] = {"attachments": [
            {"name": name, "contentType": kind, "size": len(raw), "url": f"/media/team-chat/{file_id}"}]}
    out = [group]
    for colleague, count, ago in ((colleagues[2], 300, 5), (colleagues[1], 0, 60)):
        if not has_direct(colleague):
            out.append(chat([colleague, user], count, 0, minutes_ago=ago))
    return out


def demo_contact_activity(user, did_id, contacts, messaging, link=None, long_texts=0):
    """Calls, voicemails and an SMS conversation with each of the given contacts over the last two days:
    an answered incoming call of more than an hour, a missed one, an unanswered outgoing one, a voicemail
    with a transcript and one to transcribe, and a few texts; with `link`, a last text from the contact
    that shares it; with `long_texts`, that many earlier texts in the first contact's conversation."""
    base = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    stamp = lambda t: t.isoformat(timespec="milliseconds").replace("+00:00", "Z")
    cdrs, voicemails, chats = [], [], []
    for i, contact in enumerate(contacts):
        number = contact["phone_number"]
        at = base - datetime.timedelta(hours=30 + i)
        for k, (direction, status, seconds) in enumerate([("inbound", "answered", 3665), ("inbound", "missed", 0),
                                                          ("outbound", "no-answer", 0)]):
            messaging.next_message_id += 1
            cdrs.append({"id": messaging.next_message_id, "user_id": user["id"], "phone_number": number,
                         "direction": direction, "status": status, "call_duration": seconds,
                         "created_at": stamp(at + datetime.timedelta(hours=k * 3))})
        for k in range(2):
            messaging.next_message_id += 1
            vid = messaging.next_message_id
            voicemails.append({"id": vid, "phone_number": number, "read": False, "can_transcribe": True,
                               "created_at": stamp(at + datetime.timedelta(hours=10 + k * 8)),
                               "media": [{"id": vid * 10, "file_url": "/media/vm-%d.wav?ms=2500" % vid,
                                          "file_format": "wav", "duration": 3,
                                          "transcription_status": "completed" if k == 0 else "none",
                                          "transcription_text": "Hi, it's about the order, call me back." if k == 0
                                          else ""}]})
        messaging.next_chat_id += 1
        chat_id = messaging.next_chat_id
        messages = []
        for k in range(long_texts if i == 0 else 0):
            messaging.next_message_id += 1
            messages.append({"id": messaging.next_message_id, "chat_id": chat_id,
                             "direction": "inbound" if k % 3 else "outbound",
                             "sender_type": "contact" if k % 3 else "user", "body": f"Delivery note {k + 1}",
                             "status": "received",
                             "created_at": stamp(base - datetime.timedelta(minutes=120 + (long_texts - k) * 7))})
        lines = DEMO_LINES[:4] + ([f"Here is the quote: {link}", ] if link else [])
        for k, line in enumerate(lines):
            messaging.next_message_id += 1
            inbound = k % 2 == 0
            messages.append({"id": messaging.next_message_id, "chat_id": chat_id,
                             "direction": "inbound" if inbound else "outbound",
                             "sender_type": "contact" if inbound else "user", "body": line, "status": "received",
                             "created_at": stamp(base - datetime.timedelta(minutes=90 - k * 20 + i))})
        chats.append({"id": chat_id, "did_id": did_id, "last_message_at": messages[-1]["created_at"],
                      "last_message": messages[-1], "chat_messages": messages, "chat_participants": [
                          {"participant_id": user["id"], "participant_type": "user", "active": True, "unread_count": 0,
                           "user": {"id": user["id"], "name": user.get("name")}},
                          {"participant_id": contact["id"], "participant_type": "contact", "active": True,
                           "unread_count": 0, "contact": {"id": contact["id"], "name": contact.get("name"),
                                                          "phone_number": number}}]})
    return cdrs, voicemails, chats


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
        chats = demo_team_chats(user, org, state.messaging)
        org["team_chats"].extend(chats)
        return web.json_response({"ok": True, "count": len(conversations), "team_chats": len(chats)})

    async def seed_contact_activity(request):
        """Gives the first `count` contacts of an organisation the calls, voicemails and texts of
        demo_contact_activity, on the user's first line unless `did_id` is named, sharing "link" when given."""
        body = await request.json()
        org = state.messaging.org(int(body["organization_id"]))
        user = state.user_by_id(int(body["user_id"]))
        if user is None:
            return web.json_response({"ok": False, "error": "unknown user"}, status=404)
        lines = [d.get("id") for d in user.get("dids") or []]
        did_id = int(body["did_id"]) if "did_id" in body else (lines[0] if lines else None)
        contacts = org["contacts"][:int(body.get("count", 3))]
        cdrs, voicemails, chats = demo_contact_activity(user, did_id, contacts, state.messaging, body.get("link"),
                                                        int(body.get("long_texts", 0)))
        org["cdrs"].extend(cdrs)
        org["voicemails"].extend(voicemails)
        org["sms"].extend(chats)
        return web.json_response({"ok": True, "contacts": [c["id"] for c in contacts]})

    async def seed_calls(request):
        """Adds calls ("cdrs", as /cdr lists them) to an organisation's call history."""
        body = await request.json()
        org = state.messaging.org(int(body["organization_id"]))
        org["cdrs"].extend(body.get("cdrs", []))
        return web.json_response({"ok": True, "count": len(org["cdrs"])})

    async def sent_sms(request):
        """The SMS messages sent through the REST routes, in order, of one organisation."""
        org = state.messaging.org(int(request.query["org"]))
        return web.json_response({"ok": True, "messages": org.get("sent_sms", [])})

    async def put_records(request):
        """Stores records of one kind ("sms", "team_chats", "voicemails", "cdrs", "contacts") in an
        organisation as given, ids included."""
        body = await request.json()
        org = state.messaging.org(int(body["organization_id"]))
        kind = body["kind"]
        if kind not in ("sms", "team_chats", "voicemails", "cdrs", "contacts"):
            return web.json_response({"ok": False, "error": "unknown kind"}, status=400)
        for item in body.get("items", []):
            item = copy.deepcopy(item)
            if kind in ("sms", "team_chats"):
                item.setdefault("chat_messages", [])
                item.setdefault("chat_participants", [])
            org[kind].append(item)
        return web.json_response({"ok": True, "count": len(org[kind])})

    app.router.add_post("/messaging/records", put_records)
    app.router.add_post("/messaging/incoming", incoming)
    app.router.add_post("/messaging/contact-activity", seed_contact_activity)
    app.router.add_post("/messaging/calls", seed_calls)
    app.router.add_get("/messaging/sent-sms", sent_sms)
    app.router.add_post("/messaging/contacts", contacts)
    app.router.add_post("/messaging/demo", seed_demo)
