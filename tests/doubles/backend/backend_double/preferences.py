"""Preference routes under /organization/{org}/preferences, kept per organisation and office: the settings a
desktop may show (with a module and a key the client does not know, as the real backend sends them), GET and
PATCH of the saved preferences (one key per PATCH; 422 for anything else), the distribution candidates,
and the voicemail greeting (multipart "file" upload, 413 above 10 MiB; remove; playback of a short WAV)."""

import io
import math
import re
import struct
import wave

from aiohttp import web

from .auth import organization_route
from .messaging import json_body, ok

ORG = "/api/organization/{org}/preferences"
MAX_GREETING_BYTES = 10 * 1024 * 1024
MAX_COLLEAGUES = 50
MAX_ADDRESSES = 10
ADDRESS = re.compile(r"^[^@\s]+@[^@\s]+\.[^@\s]+$")
GREETING_TYPES = ("audio/mpeg", "audio/wav", "audio/ogg", "audio/mp4", "audio/webm")

VISIBLE = [
    ("general", "Shortcuts", "general_hotkeys", "Keyboard shortcuts"),
    ("voicemail", "Greeting", "voicemail_greeting", "Voicemail greeting"),
    ("voicemail", "Greeting", "voicemail_pin", "Mailbox PIN"),
    ("voicemail", "Transcription", "voicemail_to_text", "Voicemail to text"),
    ("voicemail", "Delivery", "voicemail_distribution_lists", "Distribution lists"),
    ("voicemail", "Delivery", "voicemail_shared", "Shared voicemail"),
    ("audio", "Devices", "audio_microphone_device", "Microphone"),
    ("audio", "Devices", "audio_speaker_device", "Speaker"),
    ("audio", "Devices", "audio_call_quality_test", "Test microphone"),
    ("labs", "Experiments", "labs_new_dialer", "New dialer"),
]

COLLEAGUES = [
    ("Jordan Reyes", "jordan@example.test", "1002"),
    ("Morgan Patel", "morgan@example.test", "1003"),
    ("Riley Chen", "riley@example.test", "1004"),
    ("Sam Okafor", "", "1005"),
    ("", "quinn@example.test", ""),
    ("Taylor Brooks", "taylor@example.test", "1007"),
]


def unprocessable(message):
    return web.json_response({"success": False, "message": message}, status=422)


def greeting_wav(seconds=2, rate=8000):
    """A short quiet tone: what the double plays as every uploaded greeting."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(3000 * math.sin(2 * math.pi * 440 * i / rate)))
                               for i in range(seconds * rate)))
    return out.getvalue()


def list_change(key, value):
    """The stored value of a list PATCH, or the 422 text that refuses it."""
    if key == "voicemail_distribution_lists":
        if not isinstance(value, list) or not all(isinstance(v, int) and not isinstance(v, bool) for v in value):
            return None, "The voicemail distribution lists must be a list of user ids."
        if len(value) > MAX_COLLEAGUES:
            return None, "The voicemail distribution lists may not have more than 50 items."
        return list(dict.fromkeys(value)), None
    if not isinstance(value, list) or not all(isinstance(v, str) and ADDRESS.match(v) for v in value):
        return None, "Each shared voicemail address must be a valid email address."
    if len(value) > MAX_ADDRESSES:
        return None, "The shared voicemail may not have more than 10 addresses."
    return list(dict.fromkeys(v.lower() for v in value)), None


def add_routes(app, state):
    saved = {}  # (org, office) -> preferences

    def office_of(user):
        return user.get("active_office_id")

    def prefs(org_id, office_id):
        # Demo values, so a demo account sees filled rows.
        return saved.setdefault((org_id, office_id), {"voicemail_to_text": False, "voicemail_greeting": None,
                                                      "voicemail_distribution_lists": [9000, 9002],
                                                      "voicemail_shared": ["front.desk@example.test"]})

    def reply(org_id, office_id):
        return ok({"office_id": office_id, "preferences": prefs(org_id, office_id)})

    organization = organization_route(state)

    def route(handler):
        # The organisation's guard, and the handler also gets the user's active office.
        return organization(lambda request, user, org_id: handler(request, user, org_id, office_of(user)))

    @route
    async def visible(request, user, org_id, office_id):
        settings = [{"module": m, "section": s, "setting_key": k, "label": label} for m, s, k, label in VISIBLE]
        modules = list(dict.fromkeys(m for m, *_ in VISIBLE))
        return ok({"device": request.query.get("device", ""), "modules": modules, "settings": settings})

    @route
    async def get_prefs(request, user, org_id, office_id):
        return reply(org_id, office_id)

    @route
    async def patch_prefs(request, user, org_id, office_id):
        body = await json_body(request)
        if body is None or len(body) != 1:
            return unprocessable("Send exactly one preference.")
        (key, value), = body.items()
        current = prefs(org_id, office_id)
        if key == "voicemail_to_text":
            if not isinstance(value, bool):
                return unprocessable("The voicemail to text field must be true or false.")
            current[key] = value
        elif key in ("voicemail_distribution_lists", "voicemail_shared"):
            stored, refusal = list_change(key, value)
            if refusal:
                return unprocessable(refusal)
            current[key] = stored
        else:
            return unprocessable("The preference %s cannot be changed here." % key)
        return reply(org_id, office_id)

    @route
    async def candidates(request, user, org_id, office_id):
        found = [{"id": a["user"]["id"], "name": a["user"]["name"], "email": a["user"]["email"],
                  "extension_route": a["user"].get("extension_route", "")}
                 for a in state.accounts
                 if str(a["user"].get("organization_id")) == org_id and a["user"]["id"] != user["id"]]
        found += [{"id": 9000 + i, "name": n, "email": e, "extension_route": x}
                  for i, (n, e, x) in enumerate(COLLEAGUES)]
        return ok(found)

    @route
    async def upload(request, user, org_id, office_id):
        parts = request.get("recorded_parts") or []
        if any(p["size"] > MAX_GREETING_BYTES for p in parts):
            return web.json_response({"success": False, "message": "The file is too large."}, status=413)
        files = [p for p in parts if p["name"] == "file"]
        if len(files) != 1 or files[0]["content_type"] not in GREETING_TYPES:
            return unprocessable("The file must be an audio file of type mp3, wav, ogg, m4a or webm.")
        name = files[0]["filename"] or "greeting"
        # A player fetches the address without the account's token, as it would from the media store.
        prefs(org_id, office_id)["voicemail_greeting"] = {
            "filename": name, "duration_seconds": 2,
            "url": "https://%s/api/organization/%s/preferences/voicemail-greeting/file?office=%s"
                   % (request.host, org_id, "" if office_id is None else office_id)}
        return reply(org_id, office_id)

    @route
    async def remove(request, user, org_id, office_id):
        prefs(org_id, office_id)["voicemail_greeting"] = None
        return reply(org_id, office_id)

    async def play(request):
        return web.Response(body=greeting_wav(), content_type="audio/wav")

    app.router.add_get(ORG, get_prefs)
    app.router.add_patch(ORG, patch_prefs)
    app.router.add_get(ORG + "/visible-settings", visible)
    app.router.add_get(ORG + "/voicemail-distribution/candidates", candidates)
    app.router.add_post(ORG + "/voicemail-greeting", upload)
    app.router.add_delete(ORG + "/voicemail-greeting", remove)
    app.router.add_get(ORG + "/voicemail-greeting/file", play)
