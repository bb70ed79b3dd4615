"""The media side of the media-server double, on aiortc: each participant's publisher connection (the client
offers, we answer), its subscriber connection (we offer, the client answers), data packets relayed from one
participant's publisher channels to the others' subscriber channels, and published audio forwarded.

aiortc renegotiates a running connection poorly, so every change of what a participant receives is offered
on a fresh subscriber connection (new ICE credentials and DTLS); the old one stays until the new one's
reliable channel opens, so packets keep flowing meanwhile."""

import asyncio
import json
import re

from aiortc import RTCPeerConnection, RTCSessionDescription
from aiortc.contrib.media import MediaRelay
from aiortc.sdp import candidate_from_sdp

relay = MediaRelay()
PUBLISHER, SUBSCRIBER = 0, 1  # the protocol's SignalTarget values


def split_candidates(sdp):
    """The description without its candidate lines, and those candidates with their section index: sent
    apart, as trickle, the way the real server sends them."""
    lines, candidates, section = [], [], -1
    for line in sdp.split("\r\n"):
        if line.startswith("m="):
            section += 1
        if line.startswith("a=candidate:"):
            # Bundled sections repeat the first one's candidates: one copy is enough.
            if all(line[2:] != known for known, _ in candidates):
                candidates.append((line[2:], section))
        elif line != "a=end-of-candidates":
            lines.append(line)
    return "\r\n".join(lines), candidates


def bundled(sdp):
    """An offer whose sections all carry the first section's ICE credentials and fingerprint. aiortc gives
    each section of a fresh offer its own transport, but drops all but the first once the answer accepts
    the bundle; a bundle with several credentials is refused by the client's engine (and is not what the
    real server sends)."""
    first = {}
    for key in ("ice-ufrag", "ice-pwd", "fingerprint"):
        found = re.search(rf"^a={key}:(.*)$", sdp, re.M)
        if found:
            first[key] = found.group(1).strip()
    return re.sub(r"^a=(ice-ufrag|ice-pwd|fingerprint):.*$", lambda m: f"a={m.group(1)}:{first[m.group(1)]}",
                  sdp, flags=re.M)


def first_mid(sdp):
    found = re.search(r"^a=mid:(\S+)", sdp or "", re.M)
    return found.group(1) if found else "0"


class Media:
    """One participant's connections. `send` is its signalling send (keyword arguments of a SignalResponse);
    `rtc` and `models` are the protocol modules."""

    def __init__(self, participant, rtc, models):
        self.participant, self.rtc, self.models = participant, rtc, models
        self.publisher = None
        self.subscriber = None
        self.channels = {}  # label -> open channel of the subscriber in use
        self.outbox = []  # (label, bytes) waiting for a subscriber channel
        self.candidates = {PUBLISHER: [], SUBSCRIBER: []}  # remote candidates waiting for their description
        self.answered = None
        self.audio = None  # the track the participant publishes
        self.forwarded = None  # sids offered on the current subscriber
        self.lock = asyncio.Lock()
        self.closed = False

    async def close(self):
        self.closed = True
        for pc in (self.publisher, self.subscriber):
            if pc:
                await pc.close()

    # Publisher: the client's offer.
    async def on_offer(self, sdp, on_packet, on_audio):
        if self.publisher:
            await self.publisher.close()
        pc = self.publisher = RTCPeerConnection()

        @pc.on("datachannel")
        def on_channel(channel):
            channel.on("message", lambda message: on_packet(channel.label, message))

        @pc.on("track")
        def on_track(track):
            if track.kind == "audio":
                self.audio = track
                on_audio()

        await pc.setRemoteDescription(RTCSessionDescription(sdp=sdp, type="offer"))
        await self.add_waiting(PUBLISHER)
        await pc.setLocalDescription(await pc.createAnswer())
        answer, candidates = split_candidates(pc.localDescription.sdp)
        await self.participant.send(answer=self.rtc.SessionDescription(type="answer", sdp=answer))
        await self.trickle(candidates, PUBLISHER)

    async def trickle(self, candidates, target):
        for candidate, section in candidates:
            init = json.dumps({"candidate": candidate, "sdpMid": None, "sdpMLineIndex": section})
            await self.participant.send(trickle=self.rtc.TrickleRequest(candidateInit=init, target=target))

    async def on_trickle(self, trickle):
        init = json.loads(trickle.candidateInit)
        if not init.get("candidate"):
            return
        self.candidates[trickle.target].append(init["candidate"])
        await self.add_waiting(trickle.target)

    async def add_waiting(self, target):
        pc = self.publisher if target == PUBLISHER else self.subscriber
        if not pc or not pc.remoteDescription:
            return
        mid = first_mid(pc.remoteDescription.sdp)
        waiting, self.candidates[target] = self.candidates[target], []
        for text in waiting:
            candidate = candidate_from_sdp(text.split(":", 1)[1])
            candidate.sdpMid, candidate.sdpMLineIndex = mid, 0
            await pc.addIceCandidate(candidate)

    # Subscriber: our offer of what the others publish.
    async def on_answer(self, sdp):
        pc = self.subscriber
        if not pc or pc.signalingState != "have-local-offer":
            return
        await pc.setRemoteDescription(RTCSessionDescription(sdp=sdp, type="answer"))
        await self.add_waiting(SUBSCRIBER)
        if self.answered and not self.answered.done():
            self.answered.set_result(True)

    async def offer(self, forwards):
        """Offers `forwards` ([(participant sid, track sid, track)]) on a fresh subscriber connection, unless the
        current one carries exactly these."""
        async with self.lock:
            sids = sorted(t for _, t, _ in forwards)
            if self.closed or (self.subscriber and sids == self.forwarded):
                return
            self.forwarded = sids
            pc = RTCPeerConnection()
            for participant_sid, track_sid, track in forwards:
                sender = pc.addTrack(relay.subscribe(track))
                sender._stream_id, sender._track_id = f"{participant_sid}|{track_sid}", track_sid
            channels = {"_reliable": pc.createDataChannel("_reliable"),
                        "_lossy": pc.createDataChannel("_lossy", ordered=False, maxRetransmits=0)}
            old = self.subscriber

            def opened():
                if self.subscriber is not pc:
                    return
                self.channels = channels
                outbox, self.outbox = self.outbox, []
                for label, data in outbox:
                    self.deliver(label, data)
                if old:
                    asyncio.ensure_future(old.close())

            channels["_reliable"].on("open", opened)
            await pc.setLocalDescription(await pc.createOffer())
            self.subscriber, self.candidates[SUBSCRIBER] = pc, []
            self.answered = asyncio.get_running_loop().create_future()
            offer, candidates = split_candidates(bundled(pc.localDescription.sdp))
            await self.participant.send(offer=self.rtc.SessionDescription(type="offer", sdp=offer))
            await self.trickle(candidates, SUBSCRIBER)
            try:
                await asyncio.wait_for(self.answered, 10)
            except asyncio.TimeoutError:
                pass  # a client that never answers keeps its old connection

    def deliver(self, label, data):
        channel = self.channels.get(label)
        if channel and channel.readyState == "open":
            channel.send(data)
        else:
            self.outbox.append((label, data))
