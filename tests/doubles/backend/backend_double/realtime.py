"""The realtime socket: a real Socket.IO server (python3-socketio) on the backend origin at /socket.io/.

A client authenticates twice, as the app does: with {"token"} in the handshake and again with an "auth"
event, answered by "authenticated" or "unauthorized". Tests emit events to a user's connections, drop
connections, script acknowledgements and read what the clients sent through the control API."""

import collections
import logging
import time

import socketio
from aiohttp import web

from . import forms


# The events a client sends, with their payloads' fields.
CLIENT_EVENTS = {
    "auth": {"token": forms.STR},
    "transcription.history": {"call_uid": forms.STR},
}


class PongCounter(logging.Handler):
    """Counts the pongs each Engine.IO connection answered the server's pings with, from the server's own
    packet log: how a test sees that a client keeps up with the heartbeat."""

    def __init__(self):
        super().__init__()
        self.pongs = collections.Counter()  # Engine.IO sid -> pongs

    def emit(self, record):
        if record.msg.startswith("%s: Received packet") and len(record.args) >= 2 and record.args[1] == "PONG":
            self.pongs[record.args[0]] += 1

    def engine_logger(self):
        logger = logging.Logger("backend_double.engineio", logging.INFO)  # not registered: goes with its double
        logger.addHandler(self)
        return logger


class Realtime:
    def __init__(self, state, app, ping=(25, 20)):
        self.state = state
        self.pong_counter = PongCounter()
        self.sio = socketio.AsyncServer(async_mode="aiohttp", transports=["websocket"], cors_allowed_origins=[],
                                        ping_interval=ping[0], ping_timeout=ping[1],
                                        engineio_logger=self.pong_counter.engine_logger())
        self.sio.attach(app, socketio_path="socket.io")
        self.clients = {}  # sid -> what we know about the connection
        self.received = []  # events the clients sent
        self.ack_replies = {}  # event -> reply data
        self._tasks = []  # background tasks of the server (its ping monitor), ended by stop()
        start_task = self.sio.eio.start_background_task

        def tracked(target, *args, **kwargs):
            task = start_task(target, *args, **kwargs)
            self._tasks = [t for t in self._tasks if not t.done()] + [task]
            return task

        self.sio.eio.start_background_task = tracked
        self._register()

    def _register(self):
        sio = self.sio

        @sio.event
        async def connect(sid, environ, auth=None):
            error = forms.fields_error(auth, {"token": forms.STR}) if isinstance(auth, dict) else \
                "the handshake's authentication payload must be an object"
            if error:
                self._refuse(f"handshake: {error}")
            token = (auth or {}).get("token", "") if isinstance(auth, dict) else ""
            user = self.state.user_by_token(token)
            self.clients[sid] = {"sid": sid, "handshake_token": token, "auth_token": None,
                                 "user_id": user["id"] if user else None, "authenticated": False,
                                 "connected_at": time.monotonic()}

        @sio.event
        async def disconnect(sid):
            self.clients.pop(sid, None)

        @sio.on("auth")
        async def on_auth(sid, data):
            client = self.clients.get(sid)
            if client is None:
                return
            self._check_event("auth", data)
            token = data.get("token", "") if isinstance(data, dict) else ""
            client["auth_token"] = token
            self.received.append({"sid": sid, "event": "auth", "data": data, "user_id": client["user_id"]})
            user = self.state.user_by_token(token)
            if user is None:
                client["authenticated"] = False
                await sio.emit("unauthorized", {"message": "Invalid token"}, to=sid)
                return
            client["user_id"] = user["id"]
            client["authenticated"] = True
            await sio.emit("authenticated", {"user_id": user["id"]}, to=sid)

        @sio.on("*")
        async def any_event(event, sid, data=None):
            client = self.clients.get(sid, {})
            self.received.append({"sid": sid, "event": event, "data": data, "user_id": client.get("user_id")})
            if not self._check_event(event, data):
                return None
            return self.ack_replies.get(event)

    def _refuse(self, reason):
        line = f"refused socket {reason}"
        self.state.refused.append(line)
        forms.log(line)

    def _check_event(self, event, data):
        """Whether a client's event is one the socket takes, in its form; the others are noted as refused."""
        fields = CLIENT_EVENTS.get(event)
        if fields is None:
            self._refuse(f"event {event!r}: not one the socket takes")
            return False
        error = forms.fields_error(data, fields) if isinstance(data, dict) else "its payload must be an object"
        if error:
            self._refuse(f"event {event!r}: {error}")
            return False
        return True

    def _sids(self, body):
        if "sid" in body:
            return [body["sid"]] if body["sid"] in self.clients else []
        user_id = body.get("user_id")
        return [sid for sid, c in self.clients.items() if user_id is None or c["user_id"] == user_id]

    async def emit_to_user(self, user_id, event, data):
        for sid in self._sids({"user_id": user_id}):
            await self.sio.emit(event, data, to=sid)

    def _abort(self, sid):
        environ = self.sio.get_environ(sid)
        request = environ.get("aiohttp.request") if environ else None
        if request is not None and request.transport is not None:
            request.transport.abort()

    def drop_all(self):
        for sid in list(self.clients):
            self._abort(sid)

    def stop(self):
        for task in self._tasks:
            task.cancel()

    def add_control_routes(self, app):
        async def clients(request):
            return web.json_response([{**{k: v for k, v in c.items() if k != "connected_at"},
                                       "pongs": self.pong_counter.pongs[self.sio.manager.eio_sid_from_sid(sid, "/")]}
                                      for sid, c in self.clients.items()])

        async def emit(request):
            body = await request.json()
            sids = self._sids(body)
            items = body["data_list"] if "data_list" in body else [body.get("data")] * int(body.get("count", 1))
            for data in items:
                for sid in sids:
                    await self.sio.emit(body["event"], data, to=sid)
            return web.json_response({"sent_to": sids})

        async def drop(request):
            body = await request.json() if request.can_read_body else {}
            sids = self._sids(body)
            for sid in sids:
                self._abort(sid)
            return web.json_response({"dropped": sids})

        async def server_disconnect(request):
            body = await request.json() if request.can_read_body else {}
            sids = self._sids(body)
            for sid in sids:
                await self.sio.disconnect(sid)
            return web.json_response({"disconnected": sids})

        async def events(request):
            return web.json_response(self.received)

        async def set_ack(request):
            body = await request.json()
            self.ack_replies[body["event"]] = body.get("reply")
            return web.json_response({"ok": True})

        app.router.add_get("/socket/clients", clients)
        app.router.add_post("/socket/emit", emit)
        app.router.add_post("/socket/drop", drop)
        app.router.add_post("/socket/disconnect", server_disconnect)
        app.router.add_get("/socket/events", events)
        app.router.add_post("/socket/ack", set_ack)
