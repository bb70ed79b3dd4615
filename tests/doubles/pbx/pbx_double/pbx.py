"""The PBX double's SIP side: a user agent on loopback UDP behind the SIP server, which sends it every call that
is not for a registered user. It answers by its dial plan, calls registered users, takes transfers, hosts
conference rooms, takes over a call for an INVITE with Replaces, and records every request it receives or
sends."""

import argparse
import asyncio
import re
import sys
import time
import urllib.parse

from sip_message import Dialog, Message, in_dialog_headers, token
import sip_message
from aiortc_peer import Peer as MediaPeer

from .dialplan import TONE, DialPlan, room_of

RECORD_LIMIT = 20000
# How long after the final NOTIFY a party referred into a room leaves its call with the device.
ROOM_LEAVE_MS = 200
PULLED = 'SIP;cause=200;text="Call pulled"'
REASONS = {100: "Trying", 202: "Accepted", 180: "Ringing", 183: "Session Progress", 200: "OK", 404: "Not Found", 403: "Forbidden", 480:
           "Temporarily Unavailable", 481: "Call/Transaction Does Not Exist", 486: "Busy Here", 487:
           "Request Terminated", 488: "Not Acceptable Here", 603: "Decline"}


def reason_of(code):
    return REASONS.get(code, "Scripted")


class Leg:
    """One call between the PBX and a device, either way."""

    def __init__(self, call_id, number, direction, invite=None):
        self.id = call_id
        self.number = number  # the PBX-side party: the dialled number, or the caller it presents
        self.direction = direction  # "in": the device called the PBX; "out": the PBX called the device
        self.invite = invite
        self.dialog = None
        self.media = None
        self.answer_sdp = None
        self.state = "trying"
        self.room = None
        self.behaviour = {}
        self.to_tag = token()
        self.tasks = []
        self.outgoing = None  # our INVITE, for a call the PBX places
        self.final = None
        self.closed = False

    def summary(self):
        return {"id": self.id, "number": self.number, "direction": self.direction, "state": self.state,
                "room": self.room, "final": self.final, "from": self.invite.get("from") if self.invite else "",
                "to": self.invite.get("to") if self.invite else ""}


class Pbx:
    def __init__(self, args):
        self.args = args
        self.plan = DialPlan()
        self.legs = {}
        self.records = []  # every request received ("in") or sent ("out"), oldest first
        self.transfers = []
        self.rooms = {}  # room number -> {"legs": [ids], "members": [numbers referred in]}
        self.pull_status = None  # a scripted answer to the next INVITE with Replaces
        self.waiters = {}
        self.transport = None
        self.address = "127.0.0.1:%d" % args.sip_port
        self.contact = "<sip:pbx@%s>" % self.address

    # --- transport

    def datagram_received(self, data, addr):
        try:
            text = data.decode()
        except UnicodeDecodeError:
            return
        msg = Message(text)
        if msg.is_request:
            self.record("in", msg)
            asyncio.ensure_future(self.guarded(self.on_request(msg, addr)))
        else:
            self.on_response(msg)

    async def guarded(self, work):
        try:
            await work
        except Exception as e:  # keep serving; the test sees the failure in its checks
            sys.stderr.write("pbx: %s: %s\n" % (type(e).__name__, e))

    def send(self, text, addr=None):
        msg = Message(text)
        if msg.is_request:
            self.record("out", msg)
        self.transport.sendto(text.encode(), addr or (self.args.proxy_host, self.args.proxy_port))

    def record(self, direction, msg):
        # A long demo session keeps the newest part.
        if len(self.records) >= RECORD_LIMIT:
            del self.records[: RECORD_LIMIT // 10]
        self.records.append({"direction": direction, "method": msg.method, "ruri": msg.ruri, "time": time.time(),
                             "headers": [[n, v] for n, v in msg.headers], "body": msg.body})

    def via(self):
        return "SIP/2.0/UDP %s;branch=z9hG4bK%s;rport" % (self.address, token(12))

    async def transaction(self, text):
        """Sends a request and waits for its final response."""
        msg = Message(text)
        key = (msg.get("call-id"), msg.cseq()[0], msg.method)
        future = asyncio.get_running_loop().create_future()
        self.waiters[key] = future
        self.send(text)
        return await asyncio.wait_for(future, 15)

    async def in_dialog(self, leg, method, body="", extra=(), content_type=None, wait=True):
        leg.dialog.cseq += 1
        headers = in_dialog_headers(leg.dialog, method, self.via(), self.contact) + list(extra)
        text = sip_message.request(method, leg.dialog.target, headers, body, content_type)
        if not wait:
            self.send(text)
            return None
        return await self.transaction(text)

    def on_response(self, res):
        number, method = res.cseq()
        key = (res.get("call-id"), number, method)
        leg = self.legs.get(res.get("call-id"))
        if method == "INVITE" and leg is not None and leg.direction == "out":
            self.on_invite_response(leg, res)
        if res.code >= 200 and key in self.waiters and not self.waiters[key].done():
            self.waiters[key].set_result(res)

    # --- media

    def new_media(self, audio, freq=None):
        return MediaPeer(argparse.Namespace(freq=freq or TONE, expect=self.args.expect, turn=self.args.turn,
                                            user=self.args.turn_user, password=self.args.turn_password, video=False,
                                            echo=audio in ("echo", "room")))

    async def answer_for(self, leg, audio):
        if leg.answer_sdp is None:
            leg.media = self.new_media(audio, leg.behaviour.get("freq"))
            leg.answer_sdp = (await leg.media.handle({"cmd": "answer", "sdp": leg.invite.body}))["sdp"]
        return leg.answer_sdp

    async def vanish(self, leg):
        """The call's media end quits without a word in SIP, as a far end whose program went away: its streams say
        goodbye (RTCP BYE) and its transports close, so nothing more comes from it. Its SIP goes on, and a re-offer
        with new ICE credentials gets a fresh media end. False when the call has no media."""
        if leg.media is None or leg.media.pc is None:
            return False
        await leg.media.pc.close()
        return True

    # --- requests from the devices

    async def on_request(self, req, addr):
        reply = lambda code, tag=None, extra=(), body="": self.send(  # noqa: E731
            sip_message.response(req, code, reason_of(code), tag, extra, body), addr)
        leg = self.legs.get(req.get("call-id"))
        if req.method == "ACK":
            if leg is not None and leg.state == "answered":
                leg.state = "confirmed"
            return
        if req.method == "INVITE" and req.tag("to") is None:
            if leg is not None:  # a retransmission
                return
            reply(100)
            await self.on_invite(req, reply)
        elif req.method == "CANCEL":
            reply(200, token())
            if leg is not None and leg.state in ("trying", "early"):
                leg.state = "cancelled"
                self.end(leg)
                self.send(sip_message.response(leg.invite, 487, reason_of(487), leg.to_tag), addr)
        elif leg is None:
            reply(481, token())
        elif req.method == "BYE":
            reply(200)
            leg.state = "ended"
            self.end(leg)
        elif req.method == "INVITE" and (leg.media is None or leg.behaviour.get("reinvite")):
            reply(leg.behaviour.get("reinvite") or 488)
        elif req.method == "INVITE":
            answer = ""
            if req.body:
                answer = (await leg.media.handle({"cmd": "answer", "sdp": req.body}))["sdp"]
            reply(200, extra=["Contact: " + self.contact], body=answer)
        elif req.method == "REFER":
            await self.on_refer(leg, req, reply)
        else:
            reply(200)

    async def on_invite(self, req, reply):
        number = urllib.parse.unquote(req.user_of("ruri"))
        leg = Leg(req.get("call-id"), number, "in", req)
        self.legs[leg.id] = leg
        leg.dialog = Dialog(leg.id, req.uri_of("to"), leg.to_tag, req.uri_of("from"), req.tag("from"),
                            req.uri_of("contact"), req.record_routes(), 0)
        replaces = req.get("replaces")
        if replaces:
            await self.on_replaces(leg, replaces, reply)
            return
        leg.behaviour = b = self.plan.behaviour(number)
        if b.get("ring"):
            reply(180, leg.to_tag, ["Contact: " + self.contact])
        if b.get("early"):
            leg.state = "early"
            sdp = await self.answer_for(leg, b["early"])
            if leg.state == "cancelled":
                return
            reply(183, leg.to_tag, ["Contact: " + self.contact], sdp)
        if b.get("after_ms"):
            await asyncio.sleep(b["after_ms"] / 1000)
        if leg.state == "cancelled":
            return
        if b.get("code"):
            leg.state = "failed"
            reply(b["code"], leg.to_tag)
            self.end(leg)
            return
        if not b.get("answer"):
            return
        sdp = await self.answer_for(leg, b["answer"])
        if leg.state == "cancelled":
            return
        leg.state = "answered"
        if b.get("room"):
            self.join_room(leg, b["room"])
        reply(200, leg.to_tag, ["Contact: " + self.contact], sdp)
        self.after_answer(leg)

    def after_answer(self, leg):
        b = leg.behaviour
        if b.get("hangup_after_ms"):
            leg.tasks.append(asyncio.ensure_future(self.hangup_later(leg, b["hangup_after_ms"])))

    async def hangup_later(self, leg, ms):
        await asyncio.sleep(ms / 1000)
        if leg.state in ("answered", "confirmed"):
            await self.hangup(leg)

    async def on_replaces(self, leg, replaces, reply):
        """A device takes over a call of the same account: answer it and end the call it replaces."""
        old = self.legs.get(replaces.split(";")[0].strip())
        status = self.pull_status
        self.pull_status = None
        if status is None and (old is None or old.state not in ("answered", "confirmed")):
            status = 481
        if status:
            leg.state = "failed"
            reply(status, leg.to_tag)
            self.end(leg)
            return
        leg.behaviour = dict(old.behaviour)
        leg.number = old.number
        sdp = await self.answer_for(leg, leg.behaviour.get("answer") or "echo")
        leg.state = "answered"
        if old.room:
            self.join_room(leg, old.room)
        reply(200, leg.to_tag, ["Contact: " + self.contact], sdp)
        await self.hangup(old, PULLED)

    async def on_refer(self, leg, req, reply):
        refer_to = req.get("refer-to") or ""
        uri = re.search(r"<([^>]+)>", refer_to)
        uri = uri.group(1) if uri else refer_to
        target, _, query = uri.partition("?")
        m = re.match(r"sips?:([^@;]*)@", target)
        number = urllib.parse.unquote(m.group(1)) if m else ""
        params = urllib.parse.parse_qs(query)
        replaces = params.get("Replaces", params.get("replaces", [""]))[0]
        transfer = {"call": leg.id, "refer_to": refer_to, "number": number, "replaces": replaces,
                    "headers": [[n, v] for n, v in req.headers]}
        # A REFER sent in a call the test told to refuse them, or a REFER to a number scripted to refuse.
        refused = (leg.behaviour or {}).get("refer_in_call") or self.plan.behaviour(number).get("refer_answer")
        if refused:
            transfer["status"] = refused
            self.transfers.append(transfer)
            reply(refused)
            return
        reply(202)
        await self.notify(leg, req, "active;expires=60", "SIP/2.0 100 Trying")
        if replaces:
            other = self.legs.get(replaces.split(";")[0])
            status = 200 if other is not None and other.state in ("answered", "confirmed") else 481
            transfer["bridged"] = other.id if status == 200 else None
        elif room_of(number) and number not in self.plan.scripted:
            status = 200
            self.rooms.setdefault(room_of(number), {"legs": [], "members": []})["members"].append(leg.number)
            transfer["room"] = room_of(number)
        else:
            b = self.plan.behaviour(number)
            status = b.get("refer") or b.get("code") or (200 if b.get("answer") else 480)
        transfer["status"] = status
        self.transfers.append(transfer)
        await self.notify(leg, req, "terminated;reason=noresource", "SIP/2.0 %d %s" % (status, reason_of(status)))
        if transfer.get("room"):
            # The referred party is in the room now: its leg to the device ends, as a phone's would.
            leg.tasks.append(asyncio.ensure_future(self.hangup_later(leg, ROOM_LEAVE_MS)))

    async def notify(self, leg, refer, state, frag):
        extra = ["Event: refer;id=%d" % refer.cseq()[0], "Subscription-State: " + state]
        await self.in_dialog(leg, "NOTIFY", frag, extra, "message/sipfrag;version=2.0")

    def join_room(self, leg, room):
        """Each leg of a room hears the sum of the others, and the tone while it is alone there."""
        leg.room = room
        self.rooms.setdefault(room, {"legs": [], "members": []})["legs"].append(leg.id)
        leg.media.sink = lambda samples: self.to_room(leg, samples)
        self.balance_room(room)

    def room_legs(self, room):
        return [self.legs[i] for i in self.rooms.get(room, {}).get("legs", []) if i in self.legs]

    def to_room(self, leg, samples):
        for other in self.room_legs(leg.room):
            if other is not leg and other.media and other.media.echo:
                other.media.echo.feed(samples, leg.id)

    def balance_room(self, room):
        legs = self.room_legs(room)
        for leg in legs:
            if leg.media and leg.media.echo:
                leg.media.echo.fallback = leg.behaviour.get("freq", TONE) if len(legs) == 1 else None

    def end(self, leg):
        if leg.state not in ("ended", "failed", "cancelled"):
            leg.state = "ended"
        if leg.closed:
            return
        leg.closed = True
        for task in leg.tasks:
            task.cancel()
        leg.tasks = []
        if leg.room and leg.id in self.rooms.get(leg.room, {}).get("legs", []):
            self.rooms[leg.room]["legs"].remove(leg.id)
            for other in self.room_legs(leg.room):
                if other.media and other.media.echo:
                    other.media.echo.forget(leg.id)
            self.balance_room(leg.room)
        if leg.media:
            asyncio.ensure_future(leg.media.handle({"cmd": "quit"}))
        b = leg.behaviour
        if leg.direction == "in" and b.get("callback_ms") is not None and b.get("callback"):
            caller = leg.invite.user_of("from")
            spec = dict(b["callback"], to=caller)
            asyncio.ensure_future(self.guarded(self.call_later(spec, b["callback_ms"])))

    async def call_later(self, spec, ms):
        await asyncio.sleep(ms / 1000)
        await self.call(spec)

    # --- the PBX calls or hangs up

    async def hangup(self, leg, reason=None):
        if leg.state in ("ended", "failed", "cancelled"):
            return 0
        extra = ["Reason: " + reason] if reason else []
        if leg.state in ("answered", "confirmed"):
            self.end(leg)
            final = await self.in_dialog(leg, "BYE", extra=extra)
            return final.code
        if leg.direction == "out":
            inv = Message(leg.outgoing)
            headers = ["Via: " + inv.get("via"), "Max-Forwards: 70", "To: " + inv.get("to"), "From: " + inv.get("from"),
                       "Call-ID: " + leg.id, "CSeq: %d CANCEL" % inv.cseq()[0]] + extra
            self.send(sip_message.request("CANCEL", inv.ruri, headers))
        else:
            self.send(sip_message.response(leg.invite, 480, reason_of(480), leg.to_tag, extra))
        leg.state = "ended"
        self.end(leg)
        return 0

    async def reinvite(self, leg, spec):
        """A new offer from the call's media in a re-INVITE ("add_video": the moving bar added to the running
        connection); a 2xx answer is applied and acknowledged."""
        offer = (await leg.media.handle({"cmd": "offer", "add_video": bool(spec.get("add_video"))}))["sdp"]
        final = await self.in_dialog(leg, "INVITE", offer)
        if 200 <= final.code < 300:
            await leg.media.handle({"cmd": "accept", "sdp": final.body})
            d = leg.dialog
            self.send(sip_message.request("ACK", d.target, in_dialog_headers(d, "ACK", self.via(), self.contact)))
        return {"code": final.code, "answer": final.body}

    async def call(self, spec):
        """Calls a registered user: spec "to" (user), "from" (number), "display", "headers", "answer", "reinvite"."""
        domain = self.args.domain
        target = "sip:%s@%s" % (spec["to"], domain)
        number = spec.get("from", "+15550123")
        local = "sip:%s@%s" % (number, domain)
        leg = Leg(token(16) + "@pbx", number, "out")
        leg.behaviour = {"answer": spec.get("answer", "echo"), "reinvite": spec.get("reinvite")}
        leg.media = self.new_media(leg.behaviour["answer"], spec.get("freq"))
        offer = (await leg.media.handle({"cmd": "offer", "fresh": True}))["sdp"]
        display = spec.get("display")
        from_value = ('"%s" <%s>' % (display, local) if display else "<%s>" % local) + ";tag=" + leg.to_tag
        headers = ["Via: " + self.via(), "Max-Forwards: 70", "To: <%s>" % target, "From: " + from_value,
                   "Call-ID: " + leg.id, "CSeq: 1 INVITE", "Contact: " + self.contact] + spec.get("headers", [])
        leg.outgoing = sip_message.request("INVITE", target, headers, offer)
        leg.dialog = Dialog(leg.id, local, leg.to_tag, target, None, target, [], 1)
        self.legs[leg.id] = leg
        self.send(leg.outgoing)
        return leg

    def on_invite_response(self, leg, res):
        if res.code < 200:
            if res.code > 100 and leg.state == "trying":
                leg.state = "early"
            return
        if leg.final is None:
            leg.final = res.code
        inv = Message(leg.outgoing)
        if res.code >= 300:
            headers = ["Via: " + inv.get("via"), "Max-Forwards: 70", "To: " + res.get("to"), "From: " + inv.get("from"),
                       "Call-ID: " + leg.id, "CSeq: 1 ACK"]
            self.send(sip_message.request("ACK", inv.ruri, headers))
            leg.state = "failed"
            self.end(leg)
            return
        d = leg.dialog
        if d.remote_tag is None:
            d.remote_tag, d.target, d.routes = res.tag("to"), res.uri_of("contact"), list(reversed(res.record_routes()))
            asyncio.ensure_future(self.guarded(leg.media.handle({"cmd": "accept", "sdp": res.body})))
            leg.state = "confirmed"
        # The ACK of the first INVITE carries its CSeq number, which the dialog still holds.
        self.send(sip_message.request("ACK", d.target, in_dialog_headers(d, "ACK", self.via(), self.contact)))
