#!/usr/bin/python3
"""The media-server double: WebSocket "/rtc" speaking the protocol's binary messages, with each participant's
publisher and subscriber connections on aiortc (media.py), the room-service calls
("/twirp/livekit.RoomService/...") and a control interface for tests ("/control/..."), all on one loopback
HTTP port. Prints one JSON line when ready ({"url": ws url, "control": http url}) and stops
when its standard input closes or on SIGTERM. See README.md."""

import argparse
import asyncio
import base64
import hashlib
import hmac
import json
import os
import signal
import sys
import time

from aiohttp import WSMsgType, web

parser = argparse.ArgumentParser()
parser.add_argument("--protocol", required=True, help="folder of the generated Python protocol modules")
parser.add_argument("--port", type=int, default=0)
args = parser.parse_args()
sys.path.insert(0, args.protocol)

from services.meetings.protocol import livekit_models_pb2 as models  # noqa: E402
from services.meetings.protocol import livekit_rtc_pb2 as rtc  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from media import Media, MovingPattern, Tone  # noqa: E402

SECRET = os.urandom(32)
PING_INTERVAL, PING_TIMEOUT = 5, 15


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def make_token(room, identity, name="", admin=False):
    """A room token as the real server would accept it: a JWT signed with this double's secret."""
    header = b64(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    claims = {"sub": identity, "name": name, "iat": int(time.time()), "nonce": b64(os.urandom(6)),
              "video": {"room": room, "roomJoin": True, "roomAdmin": admin}}
    payload = b64(json.dumps(claims).encode())
    signature = b64(hmac.new(SECRET, f"{header}.{payload}".encode(), hashlib.sha256).digest())
    return f"{header}.{payload}.{signature}"


def read_token(token):
    try:
        header, payload, signature = token.split(".")
        expected = b64(hmac.new(SECRET, f"{header}.{payload}".encode(), hashlib.sha256).digest())
        if not hmac.compare_digest(expected, signature):
            return None
        return json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))
    except (ValueError, json.JSONDecodeError):
        return None


class Participant:
    """A client on the signalling socket, or, without a socket, a scripted participant that the control
    interface speaks for and that remembers the texts it hears."""

    def __init__(self, room, socket, transport, claims, token):
        room.serial += 1
        self.room, self.socket, self.transport, self.token = room, socket, transport, token
        self.info = models.ParticipantInfo(sid=f"PA_{room.serial}", identity=claims["sub"], name=claims.get("name", ""),
                                           state=models.ParticipantInfo.ACTIVE, joined_at=int(time.time()))
        self.media = Media(self, rtc, models) if socket is not None else None
        self.heard, self.streams = [], {}
        self.cids = {}  # track sid -> the client id of its publish request (the track id its offer names)
        self.sent = set()  # client ids that an offer of its publisher has carried
        self.scripted = {}  # track sid -> a scripted participant's own track

    def media_track(self, track):
        """The received (or, for a scripted participant, generated) media of a published track, if any."""
        if self.media is None:
            return self.scripted.get(track.sid)
        media = self.media.tracks.get(self.cids.get(track.sid, ""))
        if media is None and track.type == models.AUDIO:
            # An offer that names no track ids: its one audio section is the microphone.
            media = self.media.tracks.get("audio") or next(
                (t for t in self.media.tracks.values() if t.kind == "audio"), None)
        return media

    async def send(self, **message):
        if self.socket is not None and not self.socket.closed:
            await self.socket.send_bytes(rtc.SignalResponse(**message).SerializeToString())

    def hear(self, packet):
        kind = packet.WhichOneof("value")
        if kind == "stream_header":
            self.streams[packet.stream_header.stream_id] = [packet.stream_header.topic, packet.participant_identity, b""]
        elif kind == "stream_chunk" and packet.stream_chunk.stream_id in self.streams:
            self.streams[packet.stream_chunk.stream_id][2] += packet.stream_chunk.content
        elif kind == "stream_trailer" and packet.stream_trailer.stream_id in self.streams:
            topic, sender, text = self.streams.pop(packet.stream_trailer.stream_id)
            self.heard.append({"topic": topic, "from": sender, "text": text.decode()})
        elif kind == "user":
            self.heard.append({"topic": packet.user.topic, "from": packet.participant_identity,
                               "payload": packet.user.payload.decode(errors="replace")})


class Room:
    def __init__(self, name):
        self.name, self.serial, self.recording = name, 0, False
        self.participants = {}  # identity -> Participant
        self.sid = "RM_" + name

    def info(self):
        return models.Room(sid=self.sid, name=self.name, active_recording=self.recording,
                           num_participants=len(self.participants))

    async def broadcast(self, info, skip=None):
        for p in list(self.participants.values()):
            if p is not skip:
                await p.send(update=rtc.ParticipantUpdate(participants=[info]))


rooms = {}
failures = []  # statuses the next room-service calls answer with, in order
refused = []  # one line per signal message that was not in the protocol's form
joins = []  # every accepted join: room, identity, token (tests check which token a reconnect used)


def room_of(name):
    return rooms.setdefault(name, Room(name))


async def leave(participant):
    room = participant.room
    if room.participants.get(participant.info.identity) is not participant:
        return
    del room.participants[participant.info.identity]
    participant.info.state = models.ParticipantInfo.DISCONNECTED
    if participant.media:
        await participant.media.close()
    await room.broadcast(participant.info)
    forward(room)


def forwards_for(viewer):
    """What `viewer` receives: every other participant's published audio and video, once its media arrived."""
    out = []
    for p in viewer.room.participants.values():
        if p is viewer:
            continue
        for track in p.info.tracks:
            media = p.media_track(track)
            if media is not None and media.readyState != "ended":
                out.append((p.info.sid, track.sid, media))
    return out


async def publisher_offered(participant, track_ids):
    """A track whose section an offer of its publisher carried before and no longer sends is unpublished, as
    the real server notices a removed track."""
    gone = [t for t in participant.info.tracks if participant.cids.get(t.sid) in participant.sent and participant.cids.get(t.sid) not in track_ids]
    participant.sent = set(track_ids)
    for track in gone:
        participant.info.tracks.remove(track)
        participant.cids.pop(track.sid, None)
        await participant.send(track_unpublished=rtc.TrackUnpublishedResponse(track_sid=track.sid))
    if gone:
        await participant.room.broadcast(participant.info, skip=participant)
    forward(participant.room)


def forward(room):
    for p in list(room.participants.values()):
        if p.media:
            asyncio.ensure_future(p.media.offer(forwards_for(p)))


def relay(sender, label, message):
    """A packet from `sender`'s publisher goes to everyone else it is meant for, stamped with its sender."""
    packet = models.DataPacket()
    try:
        packet.ParseFromString(message.encode() if isinstance(message, str) else message)
    except Exception:  # noqa: BLE001 - an unreadable packet is dropped, as the real server does
        return
    packet.participant_identity, packet.participant_sid = sender.info.identity, sender.info.sid
    data = packet.SerializeToString()
    for p in list(sender.room.participants.values()):
        if p is sender or (packet.destination_identities and p.info.identity not in packet.destination_identities):
            continue
        if p.media:
            p.media.deliver(label, data)
        else:
            p.hear(packet)


def candidate_error(trickle):
    try:
        init = json.loads(trickle.candidateInit)
    except ValueError:
        return "trickle: candidateInit is not JSON"
    if not isinstance(init, dict) or not isinstance(init.get("candidate"), str):
        return "trickle: candidateInit has no candidate text"
    if "sdpMid" in init and not isinstance(init["sdpMid"], (str, type(None))):
        return "trickle: sdpMid must be a text"
    return None


def signal_error(participant, request):
    """What makes a signal request differ from the protocol's form, or None."""
    kind = request.WhichOneof("message")
    if kind is None:
        return "a signal request that carries no message"
    if kind in ("offer", "answer"):
        description = getattr(request, kind)
        if description.type != kind:
            return f"{kind}: its type is {description.type!r}"
        if not description.sdp.startswith("v=0"):
            return f"{kind}: its sdp is no session description"
    if kind == "trickle":
        return candidate_error(request.trickle)
    if kind == "add_track":
        if not request.add_track.cid:
            return "add_track: it has no cid"
        if request.add_track.type not in (models.AUDIO, models.VIDEO):
            return "add_track: its type is neither audio nor video"
    if kind == "mute" and not any(t.sid == request.mute.sid for t in participant.info.tracks):
        return f"mute: track {request.mute.sid!r} is not one the participant published"
    return None


def refuse(participant, reason):
    line = f"refused signal from {participant.info.identity}: {reason}"
    refused.append(line)
    print("[sfu] " + line, file=sys.stderr, flush=True)


async def handle_request(participant, request):
    room, kind = participant.room, request.WhichOneof("message")
    if kind == "ping_req":
        await participant.send(pong_resp=rtc.Pong(last_ping_timestamp=request.ping_req.timestamp,
                                                  timestamp=int(time.time() * 1000)))
    elif kind == "ping":
        await participant.send(pong=int(time.time() * 1000))
    elif kind == "add_track":
        add = request.add_track
        room.serial += 1
        track = models.TrackInfo(sid=f"TR_{room.serial}", type=add.type, name=add.name, muted=add.muted,
                                 source=add.source, width=add.width, height=add.height)
        participant.info.tracks.append(track)
        participant.cids[track.sid] = add.cid
        await participant.send(track_published=rtc.TrackPublishedResponse(cid=add.cid, track=track))
        await room.broadcast(participant.info, skip=participant)
        forward(room)
    elif kind == "mute":
        for track in participant.info.tracks:
            if track.sid == request.mute.sid:
                track.muted = request.mute.muted
        await room.broadcast(participant.info, skip=participant)
    elif kind == "leave":
        await leave(participant)
        await participant.socket.close()
    elif kind == "offer":
        await participant.media.on_offer(request.offer.sdp, lambda label, message: relay(participant, label, message),
                                         lambda track_ids: publisher_offered(participant, track_ids))
    elif kind == "answer":
        error = await participant.media.on_answer(request.answer.sdp)
        if error:
            refuse(participant, error)
    elif kind == "trickle":
        await participant.media.on_trickle(request.trickle)


def join_token(request):
    """The token of a join: the "access_token" parameter, or a bearer token in the Authorization header as
    the real server also accepts (LiveKit's own SDKs send it that way)."""
    auth = request.headers.get("Authorization", "")
    return request.query.get("access_token") or (auth[7:] if auth.startswith("Bearer ") else "")


def join_claims(request):
    claims = read_token(join_token(request))
    return claims if claims and claims.get("video", {}).get("roomJoin") else None


async def validate(request):
    """Why a join would be refused, as the real server tells a client whose socket failed to open."""
    if not join_claims(request):
        return web.Response(status=401, text="invalid token")
    return web.Response(text="success")


async def rtc_socket(request):
    token = join_token(request)
    claims = join_claims(request)
    if not claims:
        return web.Response(status=401, text="invalid token")
    socket = web.WebSocketResponse()
    await socket.prepare(request)
    room = room_of(claims["video"]["room"])
    participant = Participant(room, socket, request.transport, claims, token)
    old = room.participants.get(participant.info.identity)
    if old:
        await leave(old)
        if old.socket is not None:
            await old.socket.close()
    others = [p.info for p in room.participants.values()]
    room.participants[participant.info.identity] = participant
    joins.append({"room": room.name, "identity": participant.info.identity, "token": token})
    await participant.send(join=rtc.JoinResponse(room=room.info(), participant=participant.info,
                                                 other_participants=others, ping_interval=PING_INTERVAL,
                                                 ping_timeout=PING_TIMEOUT, server_version="double"))
    await room.broadcast(participant.info, skip=participant)
    # The subscriber connection carries the others' packets from the start, and their audio once there is some.
    asyncio.ensure_future(participant.media.offer(forwards_for(participant)))
    try:
        async for message in socket:
            if message.type != WSMsgType.BINARY:
                if message.type == WSMsgType.TEXT:
                    refuse(participant, "a text frame (signal messages are binary)")
                continue
            request_message = rtc.SignalRequest()
            try:
                request_message.ParseFromString(message.data)
            except Exception:  # the protobuf runtime's DecodeError, whichever runtime is installed
                refuse(participant, "a binary frame that is no signal request")
                continue
            error = signal_error(participant, request_message)
            if error:
                refuse(participant, error)
                continue
            await handle_request(participant, request_message)
    finally:
        await leave(participant)
    return socket


def participant_of(room_name, identity):
    room = rooms.get(room_name)
    participant = room and room.participants.get(identity)
    if not participant:
        raise web.HTTPNotFound(text="no such participant")
    return participant


async def room_service(request):
    """RemoveParticipant and MutePublishedTrack as the real server answers them (Twirp, JSON)."""
    if failures:
        return web.json_response({"code": "internal", "msg": "scripted failure"}, status=failures.pop(0))
    auth = request.headers.get("Authorization", "")
    claims = read_token(auth[7:]) if auth.startswith("Bearer ") else None
    body = await request.json()
    if not claims or not claims["video"].get("roomAdmin") or claims["video"].get("room") != body.get("room"):
        return web.json_response({"code": "permission_denied", "msg": "no room admin grant"}, status=403)
    participant = participant_of(body["room"], body.get("identity", ""))
    method = request.match_info["method"]
    if method == "RemoveParticipant":
        await remove(participant, models.PARTICIPANT_REMOVED)
        return web.json_response({})
    if method == "MutePublishedTrack":
        return web.json_response({"track": await mute(participant, body.get("track_sid", ""), body.get("muted", True))})
    raise web.HTTPNotFound(text="no such method")


async def remove(participant, reason):
    await participant.send(leave=rtc.LeaveRequest(reason=reason, action=rtc.LeaveRequest.DISCONNECT))
    await leave(participant)
    if participant.socket is not None:
        await participant.socket.close()


async def mute(participant, track_sid, muted):
    for track in participant.info.tracks:
        if track.sid == track_sid:
            track.muted = muted
            await participant.send(mute=rtc.MuteTrackRequest(sid=track_sid, muted=muted))
            await participant.room.broadcast(participant.info)
            return {"sid": track_sid, "muted": muted}
    raise web.HTTPNotFound(text="no such track")


def say(participant, topic, text):
    """A text stream from a scripted participant: header, one chunk, trailer."""
    stream_id, data = b64(os.urandom(9)), text.encode()
    header = models.DataStream.Header(stream_id=stream_id, timestamp=int(time.time() * 1000), topic=topic,
                                      mime_type="text/plain", total_length=len(data),
                                      text_header=models.DataStream.TextHeader())
    for packet in (models.DataPacket(stream_header=header),
                   models.DataPacket(stream_chunk=models.DataStream.Chunk(stream_id=stream_id, content=data)),
                   models.DataPacket(stream_trailer=models.DataStream.Trailer(stream_id=stream_id))):
        relay(participant, "_reliable", packet.SerializeToString())


async def control(request):
    what = request.match_info["what"]
    body = await request.json() if request.can_read_body else {}
    if what == "token":
        return web.json_response({"token": make_token(body["room"], body["identity"], body.get("name", ""),
                                                      body.get("admin", False))})
    if what == "joins":
        return web.json_response(joins)
    if what == "refused":
        taken = list(refused)
        refused.clear()
        return web.json_response(taken)
    if what == "fail-next":
        failures.append(int(body.get("status", 500)))
        return web.json_response({})
    # A scripted participant may be the first in its room (a demo room waiting for its visitors).
    room = room_of(body["room"]) if what == "script-join" and body.get("room") else rooms.get(body.get("room", ""))
    if not room:
        raise web.HTTPNotFound(text="no such room")
    if what == "script-join":
        claims = {"sub": body["identity"], "name": body.get("name", "")}
        scripted = Participant(room, None, None, claims, "")
        room.participants[scripted.info.identity] = scripted
        if body.get("video"):
            # A camera with moving content, published from the start.
            width, height = int(body.get("width", 320)), int(body.get("height", 240))
            room.serial += 1
            track = models.TrackInfo(sid=f"TR_{room.serial}", type=models.VIDEO, name="camera",
                                     source=models.CAMERA, width=width, height=height)
            scripted.info.tracks.append(track)
            scripted.scripted[track.sid] = MovingPattern(width, height, int(body.get("fps", 15)))
        if body.get("tone"):
            # A microphone playing a steady tone, published from the start.
            room.serial += 1
            track = models.TrackInfo(sid=f"TR_{room.serial}", type=models.AUDIO, name="microphone",
                                     source=models.MICROPHONE)
            scripted.info.tracks.append(track)
            scripted.scripted[track.sid] = Tone(float(body["tone"]))
        await room.broadcast(scripted.info, skip=scripted)
        forward(room)
        return web.json_response({"sid": scripted.info.sid,
                                  "tracks": [t.sid for t in scripted.info.tracks]})
    if what == "participants":
        return web.json_response([{"identity": p.info.identity, "sid": p.info.sid, "tracks": [
            {"sid": t.sid, "source": t.source, "muted": t.muted} for t in p.info.tracks]}
            for p in room.participants.values()])
    if what == "delete-room":
        for p in list(room.participants.values()):
            await remove(p, models.ROOM_DELETED)
        del rooms[room.name]
    elif what == "recording":
        room.recording = bool(body.get("active"))
        for p in list(room.participants.values()):
            await p.send(room_update=rtc.RoomUpdate(room=room.info()))
    else:
        participant = participant_of(room.name, body.get("identity", ""))
        if what == "refresh-token":
            claims = read_token(participant.token)
            token = make_token(room.name, participant.info.identity, claims.get("name", ""),
                               claims["video"].get("roomAdmin", False))
            await participant.send(refresh_token=token)
        elif what == "drop":
            # Gone without a word, as a lost network would leave it.
            participant.transport.abort()
        elif what == "remove":
            await remove(participant, models.PARTICIPANT_REMOVED)
        elif what == "mute":
            await mute(participant, body["track_sid"], body.get("muted", True))
        elif what == "script-leave":
            await leave(participant)
            for track in participant.scripted.values():
                track.stop()
        elif what == "received":
            # The video pictures the double received from the participant, by track sid.
            if not participant.media:
                return web.json_response({})
            return web.json_response({sid: participant.media.watches[cid].report()
                                      for sid, cid in participant.cids.items() if cid in participant.media.watches})
        elif what == "stray":
            # A stream on its subscriber connection that no offer names, as a faulty server sends one.
            sent = bool(participant.media) and await participant.media.stray(int(body.get("ms", 3000)))
            return web.json_response({"sent": sent})
        elif what == "script-say":
            say(participant, body.get("topic", "lk.chat"), body["text"])
        elif what == "script-heard":
            return web.json_response(participant.heard)
        else:
            raise web.HTTPNotFound(text="no such control")
    return web.json_response({})


async def main():
    app = web.Application()
    app.router.add_get("/rtc", rtc_socket)
    app.router.add_get("/rtc/validate", validate)
    app.router.add_post("/twirp/livekit.RoomService/{method}", room_service)
    app.router.add_route("*", "/control/{what}", control)
    runner = web.AppRunner(app)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", args.port)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print(json.dumps({"url": f"ws://127.0.0.1:{port}", "control": f"http://127.0.0.1:{port}/control"}), flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_reader(sys.stdin, lambda: stop.set() if not sys.stdin.buffer.read1(4096) else None)
    await stop.wait()
    for room in list(rooms.values()):
        for p in list(room.participants.values()):
            if p.socket is not None:
                await p.socket.close()
    await runner.cleanup()


asyncio.run(main())
