"""Fax routes under /organization/{org}/fax: the conversation list (paged, newest first) and one conversation,
starting one with a number or a contact, sending documents (multipart "files"), retrying and deleting faxes,
deleting conversations, and the download of a fax's file. Files are what the control API set for a message
(a TIFF, a PDF, a JSON error body, with or without a Content-Disposition header); a fax without one serves a
small one-page TIFF made here; the demo's faxes carry multi-page G4 files (fax_pages.py). A part above 10 MiB gets 413; a conversation takes at most three sends a
minute (429 after that)."""

import asyncio
import base64
import json
import struct
import time

from aiohttp import web

from . import fax_pages

from .messaging import ORG, not_found, now_iso, ok, page_of, newest_first, summary, json_body
from .auth import organization_route

MAX_PART_BYTES = 10 * 1024 * 1024
SENDS_PER_MINUTE = 3


def blank_page_tiff(width=64, height=32):
    """A one-page uncompressed bilevel TIFF (white, min-is-white), little-endian."""
    row = (width + 7) // 8
    pixels = bytes(row * height)
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 1), (259, 3, 1, 1), (262, 3, 1, 0),
               (273, 4, 1, 0), (277, 3, 1, 1), (278, 4, 1, height), (279, 4, 1, len(pixels))]
    ifd_size = 2 + 12 * len(entries) + 4
    data_offset = 8 + ifd_size
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = data_offset
        packed = struct.pack("<HI", value, 0)[:4] if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    return out + struct.pack("<I", 0) + pixels


class Fax:
    def __init__(self):
        self.orgs = {}
        self.next_chat_id = 5000
        self.next_message_id = 700000
        self.files = {}  # message id -> {"status", "body", "content_type", "disposition"}
        self.sends = {}  # chat id -> times of accepted sends
        self.demo_orgs = set()  # organisations whose sent faxes go through on their own (tools/run)

    def chats(self, org_id):
        return self.orgs.setdefault(str(org_id), [])

    def chat(self, org_id, chat_id):
        return next((c for c in self.chats(org_id) if c["id"] == chat_id), None)

    def message(self, org_id, chat_id, message_id):
        c = self.chat(org_id, chat_id)
        if c is None:
            return None, None
        return c, next((m for m in c["chat_messages"] if m["id"] == message_id), None)

    def new_message(self, chat, user, status, fax):
        self.next_message_id += 1
        m = {"id": self.next_message_id, "chat_id": chat["id"], "sender_id": user["id"], "direction": "outgoing",
             "status": status, "created_at": now_iso(), "metadata": {"fax": fax}}
        chat["chat_messages"].append(m)
        chat["last_message"] = m
        chat["last_message_at"] = m["created_at"]
        return m


def add_routes(app, state):
    state.fax = Fax()
    data = state.fax

    route = organization_route(state)

    def ids(request, *names):
        return [int(request.match_info[n]) for n in names]

    @route
    async def fax_list(request, user, org_id):
        items, meta = page_of(newest_first(data.chats(org_id), "last_message_at"), request, 50)
        return ok([summary(c) for c in items], meta)

    @route
    async def fax_detail(request, user, org_id):
        c = data.chat(org_id, *ids(request, "id"))
        return not_found() if c is None else ok(c)

    @route
    async def fax_start(request, user, org_id):
        body = await json_body(request)
        if body is None or "did_id" not in body or not (body.get("to") or body.get("contact_id")):
            return web.json_response({"success": False, "message": "The to field is required."}, status=422)
        contact = None
        if body.get("contact_id") is not None:
            contacts = state.messaging.org(org_id)["contacts"]
            contact = next((c for c in contacts if c["id"] == body["contact_id"]), None)
            if contact is None:
                return web.json_response({"success": False, "message": "Contact not found"}, status=422)
        remote = contact["phone_number"] if contact else body["to"]
        chat = next((c for c in data.chats(org_id) if c["remote_number"] == remote and c["did_id"] == body["did_id"]),
                    None)
        if chat is None:
            data.next_chat_id += 1
            chat = {"id": data.next_chat_id, "organization_id": int(org_id), "did_id": body["did_id"],
                    "did": {"id": body["did_id"], "number": "+15125550900", "is_fax": True}, "name": None,
                    "remote_number": remote, "last_message_at": None, "last_message": None, "unread_count": 0,
                    "chat_participants": [], "chat_messages": []}
            data.chats(org_id).append(chat)
        reply = {"chat": summary(chat)}
        if contact is not None:
            reply["contact"] = {"id": contact["id"], "name": contact.get("name"),
                                "phone_number": contact.get("phone_number")}
        return ok(reply, message="Fax conversation ready")

    @route
    async def fax_send(request, user, org_id):
        (chat_id,) = ids(request, "id")
        chat = data.chat(org_id, chat_id)
        if chat is None:
            return not_found()
        parts = request.get("recorded_parts") or []
        if any(p["size"] > MAX_PART_BYTES for p in parts):
            return web.json_response({"success": False, "message": "The file is too large."}, status=413)
        if not parts or any(p["name"] != "files" for p in parts):
            return web.json_response({"success": False, "message": "The files field is required."}, status=422)
        now = time.monotonic()
        recent = [t for t in data.sends.get(chat_id, []) if now - t < 60]
        if len(recent) >= SENDS_PER_MINUTE:
            return web.json_response({"success": False, "message": "Too Many Attempts."}, status=429)
        data.sends[chat_id] = recent + [now]
        attachments = [{"name": p["filename"], "content_type": p["content_type"], "size": p["size"]} for p in parts]
        m = data.new_message(chat, user, "queued", {"stage": "converting", "to": chat["remote_number"]})
        m["metadata"]["attachments"] = attachments
        if org_id in data.demo_orgs and getattr(state, "realtime", None) is not None:
            asyncio.get_running_loop().call_later(3, lambda: asyncio.ensure_future(deliver(user, m)))
        return ok({"message": m}, message="Fax queued")

    async def deliver(user, m):
        """A demo fax is sent a few seconds after it was queued, and the sender's sockets hear it."""
        m["status"] = "sent"
        m["metadata"]["fax"] = {**m["metadata"]["fax"], "stage": "completed"}
        m["metadata"]["fax"].setdefault("pages", 1)
        await state.realtime.emit_to_user(user["id"], "fax.status_updated", {"chat_id": m["chat_id"], "message": m})

    @route
    async def fax_retry(request, user, org_id):
        chat, m = data.message(org_id, *ids(request, "id", "message"))
        if m is None:
            return not_found()
        if m["status"] != "failed":
            return web.json_response({"success": False, "message": "Only failed faxes can be retried."}, status=422)
        m["status"] = "queued"
        m["metadata"]["fax"]["stage"] = "sending"
        if org_id in data.demo_orgs and getattr(state, "realtime", None) is not None:
            asyncio.get_running_loop().call_later(3, lambda: asyncio.ensure_future(deliver(user, m)))
        return ok(m, message="Fax retried")

    @route
    async def fax_delete_message(request, user, org_id):
        chat, m = data.message(org_id, *ids(request, "id", "message"))
        if m is None:
            return not_found()
        chat["chat_messages"].remove(m)
        return ok(None, message="Fax deleted")

    @route
    async def fax_delete_chat(request, user, org_id):
        chat = data.chat(org_id, *ids(request, "id"))
        if chat is None:
            return not_found()
        data.chats(org_id).remove(chat)
        return ok(None, message="Conversation deleted")

    @route
    async def fax_file(request, user, org_id):
        chat, m = data.message(org_id, *ids(request, "id", "message"))
        if m is None:
            return not_found()
        f = data.files.get(m["id"])
        if f is None:
            f = {"status": 200, "body": blank_page_tiff(), "content_type": "image/tiff",
                 "disposition": f'attachment; filename="fax-{m["id"]}.tif"'}
        headers = {"Content-Disposition": f["disposition"]} if f.get("disposition") else {}
        return web.Response(status=f["status"], body=f["body"], headers=headers, content_type=f["content_type"])

    app.router.add_get(ORG + "/fax", fax_list)
    app.router.add_post(ORG + "/fax", fax_start)
    app.router.add_get(ORG + r"/fax/{id:\d+}", fax_detail)
    app.router.add_delete(ORG + r"/fax/{id:\d+}", fax_delete_chat)
    app.router.add_post(ORG + r"/fax/{id:\d+}/send", fax_send)
    app.router.add_post(ORG + r"/fax/{id:\d+}/messages/{message:\d+}/retry", fax_retry)
    app.router.add_delete(ORG + r"/fax/{id:\d+}/messages/{message:\d+}", fax_delete_message)
    app.router.add_get(ORG + r"/fax/{id:\d+}/messages/{message:\d+}/file", fax_file)


def add_control_routes(app, state):
    async def put_conversation(request):
        """Stores a fax conversation (with its "chat_messages") in an organisation: {"org", "chat"}."""
        body = await request.json()
        chat = dict(body["chat"])
        chat.setdefault("chat_messages", [])
        chats = state.fax.chats(body["org"])
        chats[:] = [c for c in chats if c["id"] != chat["id"]] + [chat]
        return web.json_response({"ok": True})

    async def put_file(request):
        """What a fax message's file download serves: {"message_id", "base64" or "json" or "text",
        "content_type", "disposition", "status"}."""
        body = await request.json()
        if "base64" in body:
            raw, ctype = base64.b64decode(body["base64"]), "application/octet-stream"
        elif "json" in body:
            raw, ctype = json.dumps(body["json"]).encode(), "application/json"
        else:
            raw, ctype = body.get("text", "").encode(), "text/plain"
        state.fax.files[int(body["message_id"])] = {"status": int(body.get("status", 200)), "body": raw,
                                                     "content_type": body.get("content_type", ctype),
                                                     "disposition": body.get("disposition")}
        return web.json_response({"ok": True})

    async def put_demo(request):
        """The demo of tools/run: {"org", "user_id", "deliver"}: two fax lines (the second may not send), the
        rights to send and delete faxes, a few conversations, and sent faxes that go through on their own (unless
        "deliver" is false: a test then says over the socket how a fax fares)."""
        body = await request.json()
        org_id, user = str(body["org"]), state.user_by_id(body["user_id"])
        lines = [{"id": 9101, "number": "+15125550901", "organization_id": int(org_id), "status": "active",
                  "active": True},
                 {"id": 9102, "number": "+15125550902", "organization_id": int(org_id), "status": "active",
                  "active": True, "outbound_disabled": {"fax": True}}]
        user["organization"]["faxDids"] = lines
        permissions = user["role"]["permissions"]
        permissions += [p for p in ("fax.read", "fax.send", "fax.delete") if p not in permissions]
        if body.get("deliver", True):
            state.fax.demo_orgs.add(org_id)
        # Each fax carries a real multi-page G4 file: fine resolution, and one in standard resolution.
        fine, standard = fax_pages.fax_tiff(3), fax_pages.fax_tiff(2, standard_resolution=True)
        demo = [(6001, "+15125550177", "Harbor Legal", 2, [
                    (60011, "incoming", "received", "2025-03-02T15:20:00Z", standard, "Harbor-Legal-intake.tif", {}),
                    (60010, "incoming", "received", "2025-03-03T09:15:00Z", fine, "Harbor-Legal-contract.tif", {})]),
                (6002, "+15125550133", "Summit Clinic", 0, [
                    (60020, "outgoing", "sent", "2025-03-02T16:40:00Z", fine, "Summit-Clinic-referral.tif", {})]),
                (6003, "+442079460000", None, 0, [
                    (60030, "outgoing", "failed", "2025-03-01T11:05:00Z", fine, "fax-442079460000.tif",
                     {"error": "No answer"})])]
        for chat_id, remote, name, unread, faxes in demo:
            messages = []
            for message_id, direction, status, at, tiff, file_name, extra in faxes:
                pages = 3 if tiff is fine else 2
                details = {"stage": "completed", "pages": pages,
                           "tiff": {"key": f"fax/{org_id}/{message_id}.tif", "size": len(tiff), "pages": pages}, **extra}
                if direction == "incoming":
                    details["file_status"] = "ready"
                message = {"id": message_id, "chat_id": chat_id, "direction": direction, "status": status,
                           "created_at": at, "metadata": {"fax": details}}
                if direction == "outgoing":
                    message["sender_id"], message["sender"] = user["id"], {"id": user["id"], "name": user.get("name")}
                messages.append(message)
                state.fax.files[message_id] = {"status": 200, "body": tiff, "content_type": "image/tiff",
                                               "disposition": f'attachment; filename="{file_name}"'}
            last = messages[-1]
            chat = {"id": chat_id, "organization_id": int(org_id), "did_id": 9101,
                    "did": {"id": 9101, "number": "+15125550901", "is_fax": True}, "name": name,
                    "remote_number": remote, "last_message_at": last["created_at"], "last_message": last,
                    "unread_count": unread, "chat_participants": [], "chat_messages": messages}
            chats = state.fax.chats(org_id)
            chats[:] = [c for c in chats if c["id"] != chat_id] + [chat]
        return web.json_response({"ok": True})

    app.router.add_post("/fax/demo", put_demo)
    app.router.add_post("/fax/conversation", put_conversation)
    app.router.add_post("/fax/file", put_file)
