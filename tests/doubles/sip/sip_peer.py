#!/usr/bin/python3
"""A small SIP user agent over secure WebSocket with an aiortc media end, the far end of the call tests.

It registers with the SIP server (digest authentication), and then does what the test tells it, one JSON
object per line on stdin, answering with one JSON line on stdout:

  {"cmd": "register"}                                   -> {"ok": true}
  {"cmd": "respond", "code": 183, "sdp": true, "tag": "a", "reason": "..."}
        answers the last INVITE received (the tag names the dialog: another name forks the answer)
  {"cmd": "call", "target": "alice", "sdp": true, "auto_ack": true}
        places a call (an INVITE without SDP when "sdp" is false: the offer then comes in the 2xx and the
        answer goes in the ACK); a 2xx is acknowledged at once unless "auto_ack" is false
  {"cmd": "ack"}                                        -> acknowledges the 2xx of the call held back
  {"cmd": "cancel"}                                     -> CANCEL of the call being placed
  {"cmd": "bye", "tag": "a"}                            -> BYE in the dialog (an early one of our call too)
  {"cmd": "reinvite", "direction": "sendonly", "sdp": true, "same": false, "extra": ["P-Asserted-Identity: ..."]}
        a re-INVITE in the call's dialog: a new offer from the media end (with that direction; "add_video": true
        adds a video section to the running connection), the last offer again ("same"), or none ("sdp" false:
        the answer goes in the ACK) -> {"code": n, "response": text}
  {"cmd": "update", "extra": ["Session-Expires: 120;refresher=uac"]}  -> UPDATE without SDP, same answer
  {"cmd": "refer", "refer_to": "<sip:alice@localhost?Replaces=...>"}  -> REFER in the call's dialog, same answer
  {"cmd": "message", "target": "alice", "text": "hi"}  -> MESSAGE outside a dialog (digest as for INVITE)
  {"cmd": "script", "reinvite": 488, "update": 200}
        the status of the answers to the next in-dialog INVITEs and UPDATEs (null: answer as usual)
  {"cmd": "log"}              -> {"received": [message texts], "sent": [message texts]}
  {"cmd": "listen", "ms": 800} -> {"frames": n, "tone": share of the expected tone, "rms": level}
  {"cmd": "video", "on": true} -> {"ok": true}: the media end sends (a moving bar) and takes video from then on
  {"cmd": "watch", "ms": 800}  -> {"frames": n, "distinct": d, "width": w, "height": h} of the video received
  {"cmd": "quit"}

What it does by itself: a BYE is answered 200; a CANCEL is answered 200 and its INVITE 487; an INVITE inside
a dialog (a re-offer, an ICE restart) is answered 200 with a fresh answer; an UPDATE is answered 200 (with the
Session-Expires it carried); INFO and NOTIFY get 200; a REFER gets 202 and the NOTIFYs "100 Trying" and
"200 OK" (terminated) of a transfer that succeeds; OPTIONS get 200. "respond" and "call" take "extra" header lines too. Media: the
media-layer double's aiortc peer (tests/doubles/rtc/aiortc_peer.py), which sends a sine tone and measures
what it receives.
"""

import argparse
import asyncio
import os
import ssl
import sys

import aiohttp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rtc"))
from aiortc_peer import Peer as MediaPeer, serve  # noqa: E402
from sip_message import Dialog, Message, digest_authorization, in_dialog_headers, token  # noqa: E402
import sip_message  # noqa: E402


class Peer:
    def __init__(self, args):
        self.args = args
        self.host = token(8) + ".invalid"
        self.aor = "sip:%s@%s" % (args.user, args.domain)
        self.contact = "<sip:%s@%s;transport=ws>" % (args.user, self.host)
        self.ws = None
        self.received, self.sent = [], []
        self.waiters = {}  # (call-id, cseq, method) -> future of the final response
        self.media = MediaPeer(argparse.Namespace(freq=args.freq, expect=args.expect, turn=args.turn,
                                                  user=args.turn_user, password=args.turn_password, video=False))
        # The call being answered: the INVITE, the tags given per name, and the dialogs made.
        self.invite = None
        self.tags = {}
        self.answer_sdp = None
        self.dialogs = {}  # name -> Dialog
        # The call being placed.
        self.outgoing = None
        # Scripted status codes of the answers to in-dialog INVITE and UPDATE.
        self.scripted = {}
        self.last_offer = ""

    # --- media: the media-layer double's peer, driven with its own commands

    async def answer_offer(self, offer):
        return (await self.media.handle({"cmd": "answer", "sdp": offer}))["sdp"]

    async def make_offer(self):
        return (await self.media.handle({"cmd": "offer", "fresh": True}))["sdp"]

    async def accept_answer(self, answer):
        await self.media.handle({"cmd": "accept", "sdp": answer})

    # --- transport

    async def send(self, text):
        self.sent.append(text)
        await self.ws.send_str(text)

    def via(self, branch=None):
        return "SIP/2.0/WSS %s;branch=%s;rport" % (self.host, branch or "z9hG4bK" + token(12))

    def request(self, method, ruri, headers, body=""):
        return sip_message.request(method, ruri, headers, body)

    def response(self, req, code, reason, to_tag=None, extra=(), body=""):
        return sip_message.response(req, code, reason, to_tag, extra, body)

    async def in_dialog(self, dialog, method, body="", extra=(), wait=False):
        """Sends a request in the dialog; with `wait`, returns its final response."""
        if method not in ("ACK", "CANCEL"):
            dialog.cseq += 1
        future = None
        if wait:
            future = asyncio.get_running_loop().create_future()
            self.waiters[(dialog.call_id, dialog.cseq, method)] = future
        headers = in_dialog_headers(dialog, method, self.via(), self.contact) + list(extra)
        await self.send(self.request(method, dialog.target, headers, body))
        return await asyncio.wait_for(future, 15) if future else None

    async def transaction(self, text):
        """Sends a request and waits for its final response."""
        msg = Message(text)
        key = (msg.get("call-id"), msg.cseq()[0], msg.method)
        future = asyncio.get_running_loop().create_future()
        self.waiters[key] = future
        await self.send(text)
        return await asyncio.wait_for(future, 15)

    # --- digest

    def authorization(self, challenge, method, uri):
        return digest_authorization(challenge, self.args.user, self.args.password, method, uri)

    # --- commands

    async def register(self):
        call_id, tag, cseq = token(16), token(), 1
        registrar = "sip:" + self.args.domain
        auth = []
        for _ in range(2):
            headers = ["Via: " + self.via(), "Max-Forwards: 70", "To: <%s>" % self.aor,
                       "From: <%s>;tag=%s" % (self.aor, tag), "Call-ID: " + call_id, "CSeq: %d REGISTER" % cseq,
                       "Contact: %s;expires=3600" % self.contact, "Expires: 3600"] + auth
            final = await self.transaction(self.request("REGISTER", registrar, headers))
            if final.code == 401:
                auth = ["Authorization: " + self.authorization(final.get("www-authenticate"), "REGISTER", registrar)]
                cseq += 1
                continue
            return {"ok": final.code == 200, "code": final.code}
        return {"ok": False}

    async def respond(self, msg):
        if not self.invite:
            return {"error": "no INVITE to answer"}
        code = msg["code"]
        name = msg.get("tag", "main")
        if name not in self.tags:
            self.tags[name] = token()
        tag = self.tags[name]
        body = ""
        if msg.get("sdp"):
            if self.answer_sdp is None:
                self.answer_sdp = await self.answer_offer(self.invite.body)
            body = self.answer_sdp
        extra = (["Contact: " + self.contact] if code < 300 else []) + msg.get("extra", [])
        await self.send(self.response(self.invite, code, msg.get("reason", "Scripted"), tag, extra, body))
        if 100 < code < 300:
            inv = self.invite
            self.dialogs[name] = Dialog(inv.get("call-id"), inv.uri_of("to"), tag, inv.uri_of("from"), inv.tag("from"),
                                        inv.uri_of("contact"), inv.record_routes(), 0)
        return {"ok": True}

    async def call(self, msg):
        target = "sip:%s@%s" % (msg["target"], self.args.domain)
        call_id, tag, cseq = token(16), token(), 1
        offer = await self.make_offer() if msg.get("sdp", True) else ""
        self.outgoing = {"call_id": call_id, "tag": tag, "target": target, "offer": offer, "dialog": None,
                         "early": None, "ack": None, "auto_ack": msg.get("auto_ack", True), "final": None}
        auth = []
        for _ in range(2):
            branch = "z9hG4bK" + token(12)
            headers = ["Via: " + self.via(branch), "Max-Forwards: 70", "To: <%s>" % target,
                       "From: <%s>;tag=%s" % (self.aor, tag), "Call-ID: " + call_id, "CSeq: %d INVITE" % cseq,
                       "Contact: " + self.contact] + msg.get("extra", []) + auth
            text = self.request("INVITE", target, headers, offer)
            self.outgoing.update(branch=branch, cseq=cseq, invite=text)
            key = (call_id, cseq, "INVITE")
            self.waiters[key] = asyncio.get_running_loop().create_future()
            await self.send(text)
            # A challenge comes at once; anything else is followed from the responses as they arrive.
            done, _ = await asyncio.wait([self.waiters[key]], timeout=2)
            if done:
                final = self.waiters[key].result()
                if final.code == 407:
                    auth = ["Proxy-Authorization: " + self.authorization(final.get("proxy-authenticate"), "INVITE",
                                                                          target)]
                    cseq += 1
                    continue
            return {"ok": True}
        return {"ok": False}

    async def cancel(self):
        o = self.outgoing
        inv = Message(o["invite"])
        headers = ["Via: " + inv.get("via"), "Max-Forwards: 70", "To: " + inv.get("to"), "From: " + inv.get("from"),
                   "Call-ID: " + o["call_id"], "CSeq: %d CANCEL" % o["cseq"]]
        await self.send(self.request("CANCEL", o["target"], headers))
        return {"ok": True}

    async def ack(self):
        o = self.outgoing
        dialog, answer = o["ack"]
        o["ack"] = None
        await self.in_dialog(dialog, "ACK", answer)
        return {"ok": True}

    async def bye(self, msg):
        name = msg.get("tag", "main")
        dialog = self.dialogs.get(name)
        if dialog is None and self.outgoing:
            dialog = self.outgoing["dialog"] or self.outgoing["early"]
        if dialog is None:
            return {"error": "no dialog"}
        await self.in_dialog(dialog, "BYE")
        # Over: later commands act on the next call.
        self.dialogs = {n: d for n, d in self.dialogs.items() if d is not dialog}
        return {"ok": True}

    def call_dialog(self, msg):
        dialog = self.dialogs.get(msg.get("tag", "main"))
        if dialog is None and self.outgoing:
            dialog = self.outgoing["dialog"]
        return dialog

    async def reinvite(self, msg):
        dialog = self.call_dialog(msg)
        if dialog is None:
            return {"error": "no dialog"}
        body = ""
        if msg.get("same"):
            body = self.last_offer
        elif msg.get("sdp", True):
            body = (await self.media.handle({"cmd": "offer", "direction": msg.get("direction"),
                                             "add_video": msg.get("add_video", False)}))["sdp"]
        self.last_offer = body or self.last_offer
        final = await self.in_dialog(dialog, "INVITE", body, msg.get("extra", []), wait=True)
        if 200 <= final.code < 300:
            answer = ""
            if not body:
                answer = await self.answer_offer(final.body)
            elif not msg.get("same"):
                await self.accept_answer(final.body)
            await self.in_dialog(dialog, "ACK", answer)
        return {"code": final.code, "response": final.text}

    async def update(self, msg):
        dialog = self.call_dialog(msg)
        if dialog is None:
            return {"error": "no dialog"}
        final = await self.in_dialog(dialog, "UPDATE", "", msg.get("extra", []), wait=True)
        return {"code": final.code, "response": final.text}

    async def refer(self, msg):
        dialog = self.call_dialog(msg)
        if dialog is None:
            return {"error": "no dialog"}
        final = await self.in_dialog(dialog, "REFER", "", ["Refer-To: " + msg["refer_to"]], wait=True)
        return {"code": final.code, "response": final.text}

    async def message(self, msg):
        target = "sip:%s@%s" % (msg["target"], self.args.domain)
        call_id, tag, cseq = token(16), token(), 1
        auth = []
        for _ in range(2):
            headers = ["Via: " + self.via(), "Max-Forwards: 70", "To: <%s>" % target,
                       "From: <%s>;tag=%s" % (self.aor, tag), "Call-ID: " + call_id, "CSeq: %d MESSAGE" % cseq,
                       "Content-Type: text/plain"] + auth
            lines = ["MESSAGE %s SIP/2.0" % target] + headers + ["Content-Length: %d" % len(msg["text"].encode())]
            final = await self.transaction("\r\n".join(lines) + "\r\n\r\n" + msg["text"])
            if final.code == 407:
                auth = ["Proxy-Authorization: " + self.authorization(final.get("proxy-authenticate"), "MESSAGE",
                                                                      target)]
                cseq += 1
                continue
            return {"code": final.code}
        return {"ok": False}

    async def notify_transfer(self, dialog, refer_cseq):
        for state, frag in (("active;expires=60", "SIP/2.0 100 Trying"), ("terminated;reason=noresource", "SIP/2.0 200 OK")):
            extra = ["Event: refer;id=%d" % refer_cseq, "Subscription-State: " + state,
                     "Content-Type: message/sipfrag;version=2.0"]
            dialog.cseq += 1
            headers = in_dialog_headers(dialog, "NOTIFY", self.via(), self.contact) + extra
            lines = ["NOTIFY %s SIP/2.0" % dialog.target] + headers + ["Content-Length: %d" % len(frag)]
            await self.send("\r\n".join(lines) + "\r\n\r\n" + frag)

    def dialog_of(self, req):
        for dialog in list(self.dialogs.values()) + ([self.outgoing["dialog"]] if self.outgoing else []):
            if dialog is not None and dialog.call_id == req.get("call-id"):
                return dialog
        return None

    async def handle(self, msg):
        cmd = msg["cmd"]
        if cmd == "register":
            return await self.register()
        if cmd == "respond":
            return await self.respond(msg)
        if cmd == "call":
            return await self.call(msg)
        if cmd == "cancel":
            return await self.cancel()
        if cmd == "ack":
            return await self.ack()
        if cmd == "bye":
            return await self.bye(msg)
        if cmd == "reinvite":
            return await self.reinvite(msg)
        if cmd == "update":
            return await self.update(msg)
        if cmd == "refer":
            return await self.refer(msg)
        if cmd == "message":
            return await self.message(msg)
        if cmd == "script":
            self.scripted.update({k: v for k, v in msg.items() if k in ("reinvite", "update")})
            return {"ok": True}
        if cmd == "log":
            return {"received": self.received, "sent": self.sent}
        if cmd == "video":
            self.media.args.video = bool(msg.get("on", True))
            return {"ok": True}
        if cmd in ("listen", "watch", "quit"):
            return await self.media.handle(msg)
        return {"error": "unknown command " + cmd}

    # --- what arrives

    async def on_message(self, text):
        self.received.append(text)
        msg = Message(text)
        if msg.is_request:
            await self.on_request(msg)
        else:
            await self.on_response(msg)

    async def on_request(self, req):
        if req.method == "ACK":
            return
        if req.method == "OPTIONS":
            await self.send(self.response(req, 200, "OK", token()))
        elif req.method == "INVITE" and req.tag("to") is None:
            self.invite, self.tags, self.answer_sdp, self.dialogs = req, {}, None, {}
            await self.send(self.response(req, 100, "Trying"))
        elif req.method == "INVITE" and self.scripted.get("reinvite"):
            await self.send(self.response(req, self.scripted["reinvite"], "Scripted"))
        elif req.method == "INVITE":
            answer = await self.answer_offer(req.body) if req.body else ""
            await self.send(self.response(req, 200, "OK", extra=["Contact: " + self.contact], body=answer))
        elif req.method == "UPDATE":
            code = self.scripted.get("update") or 200
            extra = ["Contact: " + self.contact] if code == 200 else []
            if code == 200 and req.get("session-expires"):
                extra.append("Session-Expires: " + req.get("session-expires"))
            await self.send(self.response(req, code, "OK" if code == 200 else "Scripted", extra=extra))
        elif req.method == "CANCEL":
            await self.send(self.response(req, 200, "OK", token()))
            if self.invite and self.invite.get("call-id") == req.get("call-id"):
                await self.send(self.response(self.invite, 487, "Request Terminated", self.tags.get("main") or token()))
        elif req.method == "BYE":
            await self.send(self.response(req, 200, "OK"))
        elif req.method in ("INFO", "NOTIFY", "MESSAGE"):
            await self.send(self.response(req, 200, "OK", token()))
        elif req.method == "REFER":
            await self.send(self.response(req, 202, "Accepted"))
            dialog = self.dialog_of(req)
            if dialog is not None:
                await self.notify_transfer(dialog, req.cseq()[0])
        else:
            await self.send(self.response(req, 501, "Not Implemented", token()))

    async def on_response(self, res):
        number, method = res.cseq()
        key = (res.get("call-id"), number, method)
        o = self.outgoing
        if method == "INVITE" and o and res.get("call-id") == o["call_id"] and number == o["cseq"]:
            await self.on_invite_response(res)
        if res.code >= 200 and key in self.waiters and not self.waiters[key].done():
            self.waiters[key].set_result(res)

    async def on_invite_response(self, res):
        o = self.outgoing
        routes = list(reversed(res.record_routes()))
        if 100 < res.code < 200 and res.tag("to") and res.get("contact"):
            o["early"] = Dialog(o["call_id"], self.aor, o["tag"], o["target"], res.tag("to"), res.uri_of("contact"),
                                routes, o["cseq"])
        elif 200 <= res.code < 300:
            known = o["dialog"]
            if known is not None and known.remote_tag == res.tag("to"):
                # A repeated 2xx: acknowledged again once the ACK has gone.
                if o["ack"] is None:
                    await self.in_dialog(known, "ACK", o["answer"])
                return
            dialog = Dialog(o["call_id"], self.aor, o["tag"], o["target"], res.tag("to"), res.uri_of("contact"),
                            routes, o["cseq"])
            answer = ""
            if o["offer"]:
                await self.accept_answer(res.body)
            else:
                answer = await self.answer_offer(res.body)
            if o["dialog"] is None:
                o["dialog"] = dialog
                o["answer"] = answer
            if o["auto_ack"]:
                await self.in_dialog(dialog, "ACK", answer)
            else:
                o["ack"] = (dialog, answer)
        elif res.code >= 300:
            # The ACK of a failure answer goes hop by hop, in the INVITE's own transaction.
            inv = Message(o["invite"])
            headers = ["Via: " + inv.get("via"), "Max-Forwards: 70", "To: " + res.get("to"),
                       "From: " + inv.get("from"), "Call-ID: " + o["call_id"], "CSeq: %d ACK" % o["cseq"]]
            await self.send(self.request("ACK", o["target"], headers))


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", default="wss://localhost:4443")
    parser.add_argument("--ca", required=True, help="the test authority that signed the server's certificate")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--domain", default="localhost")
    parser.add_argument("--freq", type=float, default=880.0, help="tone this end sends")
    parser.add_argument("--expect", type=float, default=440.0, help="tone this end listens for")
    parser.add_argument("--turn", default="")
    parser.add_argument("--turn-user", default="")
    parser.add_argument("--turn-password", default="")
    args = parser.parse_args()

    peer = Peer(args)
    context = ssl.create_default_context(cafile=args.ca)
    async with aiohttp.ClientSession() as session:
        async with session.ws_connect(args.url, protocols=("sip",), ssl=context) as ws:
            peer.ws = ws

            async def receive():
                async for frame in ws:
                    if frame.type == aiohttp.WSMsgType.TEXT:
                        try:
                            await peer.on_message(frame.data)
                        except Exception as e:  # keep serving; the test sees the failure in its checks
                            sys.stderr.write("sip_peer: %s: %s\n" % (type(e).__name__, e))

            receiving = asyncio.ensure_future(receive())
            await serve(peer.handle)
            receiving.cancel()


if __name__ == "__main__":
    asyncio.run(main())
