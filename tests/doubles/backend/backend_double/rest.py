"""The REST side: every request is recorded, then served by a scripted reply when one matches, else by the
billing suspension of the account whose token it carries, else by the subsystem routes (auth.py and the
modules that later features add), else 404."""

import asyncio
import email.parser
import email.policy
import hashlib
import json

from aiohttp import web

from . import auth, calendar, fax, meeting_room, meetings, messaging, preferences, web_pages
from . import forms, notes

MAX_RECORDED_TEXT = 64 * 1024
STOPPING = "stopping"  # app key: an asyncio.Event set when the double stops


def pattern_bytes(size):
    """The bytes a scripted download serves: the same sequence every time, so the receiver can check them."""
    block = bytes((i * 7 + 3) % 251 for i in range(251))
    reps, rest = divmod(size, len(block))
    return block * reps + block[:rest]


def origin_of(request, names):
    host = request.host.rsplit(":", 1)[0] if request.host else ""
    return names.get(host, "unknown")


def multipart_parts(content_type, raw):
    """The parts of a multipart body already read: name, file name, content type, bytes."""
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + raw)
    if not message.is_multipart():
        return None
    parts = []
    for part in message.iter_parts():
        disposition = part.get("Content-Disposition", "")
        if not str(disposition).lower().startswith("form-data"):
            return None
        parts.append({"name": part.get_param("name", header="content-disposition"),
                      "filename": part.get_filename(), "content_type": str(part.get("Content-Type", "")),
                      "bytes": part.get_payload(decode=True) or b""})
    return parts


async def read_body(request, entry):
    """Reads the whole body once, for the record, the form check and the route: aiohttp's own multipart
    reader could read it only once, so the routes take the parts kept here (request["recorded_parts"])."""
    raw = await request.read()
    entry["body_size"] = len(raw)
    ctype = request.content_type
    parts = None
    if raw and ctype.startswith("multipart/"):
        parts = multipart_parts(request.headers.get("Content-Type", ""), raw)
        if parts is not None:
            entry["parts"] = [{"name": p["name"], "filename": p["filename"], "content_type": p["content_type"],
                               "size": len(p["bytes"]), "sha256": hashlib.sha256(p["bytes"]).hexdigest()} for p in parts]
            return raw, parts
    if not raw:
        return raw, parts
    text = raw.decode("utf-8", errors="replace")
    if "json" in ctype:
        try:
            entry["json"] = json.loads(text)
            return raw, parts
        except ValueError:
            pass
    entry["text"] = text[:MAX_RECORDED_TEXT]
    return raw, parts


async def hold(request):
    """Keeps the request open, unanswered, until its double stops."""
    await request.app[STOPPING].wait()
    raise asyncio.CancelledError()


async def scripted_reply(request, spec):
    stall = spec.get("stall")
    if spec.get("delay_ms"):
        await asyncio.sleep(spec["delay_ms"] / 1000)
    if spec.get("close"):
        request.transport.abort()
        await hold(request)
    if "raw" in spec:  # bytes that are no HTTP reply, then the connection closes
        request.transport.write(spec["raw"].encode())
        request.transport.close()
        await hold(request)
    if stall == "before_reply":
        await hold(request)
    status = int(spec.get("status", 200))
    headers = dict(spec.get("headers", {}))
    if "json" in spec:
        body = json.dumps(spec["json"]).encode()
        ctype = "application/json"
    elif "html" in spec:
        body = spec["html"].encode()
        ctype = "text/html"
    elif "text" in spec:
        body = spec["text"].encode()
        ctype = "text/plain"
    elif "bytes" in spec:
        body = pattern_bytes(int(spec["bytes"]))
        ctype = "application/octet-stream"
    else:
        body = b""
        ctype = None
    ctype = spec.get("content_type", ctype)
    if stall == "after_headers":
        resp = web.StreamResponse(status=status, headers=headers)
        if ctype:
            resp.content_type = ctype
        resp.content_length = len(body) + 1
        await resp.prepare(request)
        await resp.write(body)
        await hold(request)
    resp = web.Response(status=status, body=body, headers=headers)
    if ctype:
        resp.content_type = ctype
    return resp


def make_rest_app(state, host_names):
    @web.middleware
    async def record_and_script(request, handler):
        if not request.path.startswith(("/api", "/web/")):
            return await handler(request)
        origin = origin_of(request, host_names)
        entry = state.record({
            "origin": origin, "method": request.method, "path": request.path,
            "query": {k: request.query.getall(k) for k in request.query.keys()},
            "headers": {k: v for k, v in request.headers.items()},
            "body_read": False,
        })
        waiting = state.peek_script(origin, request.method, request.path)
        if waiting and waiting.get("stall") == "before_body":
            state.take_script(origin, request.method, request.path)
            await hold(request)
        raw, parts = await read_body(request, entry)
        entry["body_read"] = True
        request["recorded_parts"] = entry.get("parts")
        request["parts"] = parts
        if request.path.startswith("/api"):
            refusal = forms.check(request, raw, parts)
            if refusal and not (refusal[0] == 404 and waiting):
                status, reason = refusal
                line = forms.refusal_line(request, status, reason)
                state.refuse(entry, line)
                forms.log(line)
                return web.json_response({"success": False, "message": reason}, status=status)
        spec = state.take_script(origin, request.method, request.path)
        if spec is None:
            spec = state.suspension_for(auth.bearer(request))
        if spec and spec.get("through"):
            # Only held back: the route answers once the delay is over.
            await asyncio.sleep(spec.get("delay_ms", 0) / 1000)
            request["origin"] = origin
            response = await handler(request)
        elif spec:
            response = await scripted_reply(request, spec)
        else:
            request["origin"] = origin
            response = await handler(request)
        state.answered(request.path, response.status)
        return response

    app = web.Application(middlewares=[record_and_script], client_max_size=512 * 1024 * 1024)
    app[STOPPING] = asyncio.Event()
    auth.add_routes(app, state)
    messaging.add_routes(app, state)
    calendar.add_routes(app, state)
    fax.add_routes(app, state)
    preferences.add_routes(app, state)
    notes.add_routes(app, state)
    meetings.add_routes(app, state)
    meeting_room.add_routes(app, state)
    web_pages.add_routes(app, state)

    async def not_found(request):
        return web.json_response({"success": False, "message": "Not found"}, status=404)

    app.router.add_route("*", "/api/{tail:.*}", not_found)
    return app
