"""The REST side: every request is recorded, then served by a scripted reply when one matches, else by the
billing suspension of the account whose token it carries, else by the subsystem routes (auth.py and the
modules that later features add), else 404."""

import asyncio
import hashlib
import json

from aiohttp import web

from . import auth, calendar, fax, meeting_room, meetings, messaging, preferences, web_pages
from . import notes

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


async def read_body(request, entry):
    ctype = request.content_type
    if ctype.startswith("multipart/"):
        parts = []
        reader = await request.multipart()
        while True:
            part = await reader.next()
            if part is None:
                break
            digest = hashlib.sha256()
            size = 0
            while True:
                chunk = await part.read_chunk(256 * 1024)
                if not chunk:
                    break
                size += len(chunk)
                digest.update(chunk)
            parts.append({"name": part.name, "filename": part.filename,
                          "content_type": part.headers.get("Content-Type", ""), "size": size,
                          "sha256": digest.hexdigest()})
        entry["parts"] = parts
        return
    raw = await request.read()
    entry["body_size"] = len(raw)
    if not raw:
        return
    text = raw.decode("utf-8", errors="replace")
    if "json" in ctype:
        try:
            entry["json"] = json.loads(text)
            return
        except ValueError:
            pass
    entry["text"] = text[:MAX_RECORDED_TEXT]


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
        spec = state.take_script(origin, request.method, request.path)
        if spec and spec.get("stall") == "before_body":
            await hold(request)
        await read_body(request, entry)
        entry["body_read"] = True
        request["recorded_parts"] = entry.get("parts")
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
