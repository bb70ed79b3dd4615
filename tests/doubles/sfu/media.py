"""The media side of the media-server double, on aiortc: each participant's publisher connection (the client
offers, we answer), its subscriber connection (we offer, the client answers), data packets relayed from one
participant's publisher channels to the others' subscriber channels, and published audio and video forwarded
as the RTP packets that arrived (never decoded and encoded again), each section's stream numbered on.

Each participant has one subscriber connection for its whole stay, renegotiated as the real server does it
whenever what it receives changes: sections keep their place, a track that goes away leaves its section
inactive, and a new track takes an inactive section of its kind or a new one at the end."""

import asyncio
import fractions
import json
import re
import time
import traceback

import av
import numpy
import pylibsrtp
from aiortc import RTCPeerConnection, RTCRtpHeaderExtensionParameters, RTCSessionDescription, clock
from aiortc.codecs import HEADER_EXTENSIONS, is_rtx
from aiortc.contrib.media import MediaRelay
from aiortc.mediastreams import MediaStreamTrack, VideoStreamTrack
from aiortc.rtp import RTCP_PSFB_PLI, RTP_HISTORY_SIZE, RtcpPsfbPacket, RtcpSenderInfo, RtcpSrPacket, RtpPacket
from aiortc.sdp import candidate_from_sdp
from aiortc.utils import random16, random32

relay = MediaRelay()

# libsrtp's binding protects packets of at most 1356 bytes (a 1500-byte buffer less the largest trailer):
# enough for aiortc's own packetizer, which stays under 1300, but not for what a client sends with the usual
# 1400-byte RTP packets, which a media server forwards as they are. The buffer is made room for them.
_srtp_session_init = pylibsrtp.Session.__init__


def _srtp_session_with_room(self, *args, **kwargs):
    _srtp_session_init(self, *args, **kwargs)
    self._cdata = pylibsrtp.ffi.new("char[]", 4096)  # noqa: SLF001
    self._buffer = pylibsrtp.ffi.buffer(self._cdata)  # noqa: SLF001


pylibsrtp.Session.__init__ = _srtp_session_with_room

# aiortc numbers the audio level extension 2, the number its video sections give the send time: a bundle
# carrying both is refused by libwebrtc (an extension id must mean one thing across a bundle), as LiveKit's
# own SDKs show. The real server keeps the numbers apart.
HEADER_EXTENSIONS["audio"][:] = [
    e if e.uri != "urn:ietf:params:rtp-hdrext:ssrc-audio-level" else RTCRtpHeaderExtensionParameters(id=3, uri=e.uri)
    for e in HEADER_EXTENSIONS["audio"]]
PUBLISHER, SUBSCRIBER = 0, 1  # the protocol's SignalTarget values


def split_candidates(sdp):
    """The description without its candidate lines, and those candidates with their section's mid and index:
    sent apart, as trickle, the way the real server sends them."""
    lines, candidates, section = [], [], -1
    mids = re.findall(r"^a=mid:(\S+)", sdp, re.M)
    for line in sdp.split("\r\n"):
        if line.startswith("m="):
            section += 1
        if line.startswith("a=candidate:"):
            # Bundled sections repeat the first one's candidates: one copy is enough.
            if all(line[2:] != known for known, _, _ in candidates):
                mid = mids[section] if section < len(mids) else str(section)
                candidates.append((line[2:], mid, section))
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


class MovingPattern(VideoStreamTrack):
    """A scripted participant's camera: a white bar crossing a grey picture, so every picture differs."""

    def __init__(self, width, height, fps):
        super().__init__()
        self.size, self.fps, self.count, self.start = (width, height), fps, 0, None

    async def recv(self):
        # Paced at the asked rate (VideoStreamTrack's own pacing is fixed at 30 a second).
        if self.start is None:
            self.start = time.time()
        wait = self.start + self.count / self.fps - time.time()
        if wait > 0:
            await asyncio.sleep(wait)
        width, height = self.size
        picture = numpy.full((height, width, 3), 96, numpy.uint8)
        x = (self.count * 8) % width
        picture[:, x:x + 16, :] = 255
        # In the encoders' own format: each subscriber's encoder would otherwise convert this same frame in
        # its own thread at once, which crashes the converter (two watchers of one scripted camera).
        frame = av.VideoFrame.from_ndarray(picture, format="rgb24").reformat(format="yuv420p")
        frame.pts, frame.time_base = self.count, fractions.Fraction(1, self.fps)
        self.count += 1
        return frame


class Tone(MediaStreamTrack):
    """A scripted participant's microphone: a steady sine of `freq` Hz, 20 ms at a time in real time."""

    kind = "audio"
    RATE, BLOCK = 48000, 960

    def __init__(self, freq):
        super().__init__()
        self.freq, self.count, self.start = freq, 0, None

    async def recv(self):
        if self.start is None:
            self.start = time.time()
        wait = self.start + self.count * self.BLOCK / self.RATE - time.time()
        if wait > 0:
            await asyncio.sleep(wait)
        t = (numpy.arange(self.BLOCK) + self.count * self.BLOCK) / self.RATE
        pcm = (numpy.sin(2 * numpy.pi * self.freq * t) * 8000).astype(numpy.int16).reshape(1, -1)
        frame = av.AudioFrame.from_ndarray(pcm, format="s16", layout="mono")
        frame.sample_rate = self.RATE
        frame.pts, frame.time_base = self.count * self.BLOCK, fractions.Fraction(1, self.RATE)
        self.count += 1
        return frame


class Watch:
    """Counts the pictures of a received video track and how many differ (coarsely, so coding noise on a
    still picture is not a change)."""

    def __init__(self, track):
        self.frames, self.digests, self.size = 0, set(), (0, 0)
        self.task = asyncio.ensure_future(self.run(relay.subscribe(track)))

    async def run(self, track):
        while True:
            try:
                frame = await track.recv()
            except Exception:  # noqa: BLE001 - the track ended
                return
            # The decoder's own luma plane, read in place (a converted copy of each picture costs more than
            # all the rest of the forwarding).
            plane = frame.planes[0]
            luma = numpy.frombuffer(plane, numpy.uint8).reshape(-1, plane.line_size)[:frame.height, :frame.width]
            self.frames += 1
            self.digests.add(hash((luma[::8, ::8] // 32).tobytes()))
            self.size = (frame.width, frame.height)

    def report(self):
        return {"frames": self.frames, "distinct": len(self.digests), "width": self.size[0], "height": self.size[1]}


async def drain(track):
    """Takes a received audio track's decoded frames, which nobody here listens to (its packets are forwarded
    as they came), so that they do not pile up."""
    while True:
        try:
            await track.recv()
        except Exception:  # noqa: BLE001 - the track ended
            return


def sending_track_ids(sdp):
    """The track ids ("a=msid:<stream> <track>") of the sections of an offer that send media."""
    ids, current, sends = [], None, False
    for line in sdp.split("\r\n") + ["m="]:
        if line.startswith("m="):
            if current and sends:
                ids.append(current)
            current, sends = None, True
        elif line.startswith("a=msid:") and " " in line:
            current = line.split()[1]
        elif line in ("a=inactive", "a=recvonly"):
            sends = False
    return ids


def ice_ufrag(sdp):
    found = re.search(r"^a=ice-ufrag:(\S+)", sdp or "", re.M)
    return found.group(1) if found else None


def msids_by_mid(sdp):
    """The track id ("a=msid:<stream> <track>") of each section of an offer, by its mid."""
    found, mid = {}, None
    for line in sdp.split("\r\n"):
        if line.startswith("m="):
            mid = None
        elif line.startswith("a=mid:"):
            mid = line[6:].strip()
        elif line.startswith("a=msid:") and " " in line and mid is not None:
            found[mid] = line.split()[1]
    return found


def first_mid(sdp):
    found = re.search(r"^a=mid:(\S+)", sdp or "", re.M)
    return found.group(1) if found else "0"


def mids_in_order(sdp):
    return re.findall(r"^a=mid:(\S+)", sdp or "", re.M)


def without_idle_senders(sdp):
    """An offer whose inactive sections name no stream and no SSRC: a section whose track went away sends
    nothing, and the client must not keep a track for it."""
    out, inactive, section = [], False, []
    for line in sdp.split("\r\n") + ["m="]:
        if line.startswith("m="):
            out += [x for x in section if not (inactive and x.startswith(("a=msid:", "a=ssrc:", "a=ssrc-group:")))]
            section, inactive = [], False
        if line == "a=inactive":
            inactive = True
        section.append(line)
    return "\r\n".join(out[:-1] if out and out[-1] == "m=" else out)


class Tap:
    """The RTP packets of one published track as they arrive at the double's receiver, handed on to the
    subscriber sections that carry the track. One stream of the track is followed (a publisher's simulcast
    layers or a replaced stream are not mixed into one); another one is taken once the followed one has been
    quiet for a second. The receiver goes on as before: its statistics, reports and decoding stay."""

    QUIET = 1.0

    def __init__(self, receiver):
        self.receiver, self.slots = receiver, set()
        self.ssrc, self.last = None, 0.0
        handle = receiver._handle_rtp_packet

        async def handle_and_forward(packet, arrival_time_ms):
            await self.forward(packet)
            await handle(packet, arrival_time_ms)

        receiver._handle_rtp_packet = handle_and_forward

    async def forward(self, packet):
        codec = self.receiver._RTCRtpReceiver__codecs.get(packet.payload_type)  # noqa: SLF001 - the negotiated map
        if codec is None or is_rtx(codec) or not packet.payload:
            return  # retransmissions and padding are the publisher connection's own business
        now = time.monotonic()
        if packet.ssrc != self.ssrc:
            if self.ssrc is not None and now - self.last < self.QUIET:
                return
            self.ssrc = packet.ssrc
        self.last = now
        for slot in list(self.slots):
            try:
                await slot.forward(packet, codec)
            except Exception:  # noqa: BLE001 - one subscriber's fault must not end the publisher's connection
                traceback.print_exc()

    async def request_keyframe(self):
        if self.ssrc is not None:
            await self.receiver._send_rtcp_pli(self.ssrc)  # noqa: SLF001 - aiortc's own picture loss report


class Feed(MediaStreamTrack):
    """What one subscriber section's sender encodes: a scripted participant's generated track while the section
    carries one, else nothing (an inactive section, or a published track, whose packets are forwarded past
    the sender). The sender reads this one track for its whole life (an ended track would end the sender).
    Frames pass unchanged: the relay hands the same frame to every subscriber of a track."""

    def __init__(self, kind):
        super().__init__()
        self.kind = kind
        self.source, self.changed = None, asyncio.Event()

    def use(self, source):
        if self.source is not None:
            self.source.stop()
        self.source = source
        self.changed.set()

    async def recv(self):
        while True:
            source = self.source
            if source is None:
                self.changed.clear()
                await self.changed.wait()
                continue
            self.changed.clear()
            reading = asyncio.ensure_future(source.recv())
            switched = asyncio.ensure_future(self.changed.wait())
            done, _ = await asyncio.wait({reading, switched}, return_when=asyncio.FIRST_COMPLETED)
            switched.cancel()
            if reading not in done:
                reading.cancel()
                continue
            try:
                frame = reading.result()
            except Exception:  # noqa: BLE001 - the forwarded track ended: wait for the next one
                if self.source is source:
                    self.source = None
                continue
            if self.source is source:
                return frame


class Slot:
    """One media section of a subscriber connection and the track it carries (`key`, its sid), if any.

    A published track's packets are forwarded as they came, rewritten for the section: its SSRC (the one its
    offer names), its payload type for the codec, its mid, and sequence numbers and timestamps that go on from
    the last packet the section sent whichever stream of the track they now come from (a publisher's new
    connection), as the real server rewrites them.
    A scripted participant's generated track is encoded by the section's sender instead. A section sends a
    new track only once the client has answered the offer that names it."""

    def __init__(self, transceiver, feed):
        self.transceiver, self.feed, self.key, self.source = transceiver, feed, None, None
        self.tap, self.used, self.announced = None, False, False
        self.stream, self.seq_offset, self.ts_offset = None, 0, 0
        self.seq, self.timestamp = random16(), random32()
        sender = transceiver.sender
        handle = sender._handle_rtcp_packet

        async def handle_feedback(packet):
            await handle(packet)
            # A receiver that lost a picture asks the section; only the publisher can send a new key frame.
            if self.tap and isinstance(packet, RtcpPsfbPacket) and packet.fmt == RTCP_PSFB_PLI:
                await self.tap.request_keyframe()

        sender._handle_rtcp_packet = handle_feedback

    def carry(self, track_sid, stream_id, track):
        """Gives the section to a track; True when that is a new stream on a sender that already runs."""
        # A section given over to another track gets a new sender stream, as the real server puts a new
        # sender into a transceiver it recycles: a new SSRC (the section's offer names it, and the client
        # takes it as a new stream) under the new track's stream id.
        sender = self.transceiver.sender
        renewed = self.used and sender.transport is not None
        if self.used:
            sender._ssrc, sender._rtx_ssrc = random32(), random32()
            if sender.transport is not None:
                sender.transport._rtp_router.register_sender(sender, sender._ssrc)  # noqa: SLF001 - its reports
            sender._RTCRtpSender__packet_count = sender._RTCRtpSender__octet_count = 0  # noqa: SLF001
        self.used = True
        sender._stream_id, sender._track_id = stream_id, track_sid
        self.key = track_sid
        self.transceiver.direction = "sendonly"
        # Nothing is sent on the new stream before the client has answered the offer that names it, as the
        # real server starts a sender once the answer is in: a client cannot place a stream it was not told of.
        self.announced = False
        self.detach()
        self.feed.use(None)
        self.source = track
        return renewed

    async def report(self):
        """The section's sender reports its new stream at once. A sender reports on its own clock, whatever
        the signalling does, so a client can get the report of a stream before the offer that names it; here it
        always does."""
        sender = self.transceiver.sender
        await sender._send_rtcp([RtcpSrPacket(ssrc=sender._ssrc, sender_info=RtcpSenderInfo(  # noqa: SLF001
            ntp_timestamp=clock.current_ntp_time(), rtp_timestamp=0, packet_count=0, octet_count=0))])

    def announce(self):
        """The client's answer to the offer that names this section's stream has come: it sends now."""
        if not self.announced and self.source is not None:
            self.announced = True
            self.follow(self.source)

    def follow(self, track):
        self.detach()
        self.source = track
        if not self.announced:
            return
        tap = getattr(track, "tap", None)
        if tap is None:
            self.feed.use(relay.subscribe(track))
            return
        self.feed.use(None)
        self.tap, self.stream = tap, None
        tap.slots.add(self)
        if track.kind == "video":
            # A picture to start from: the stream's earlier key frame went by before this section took it.
            asyncio.ensure_future(tap.request_keyframe())

    def detach(self):
        if self.tap:
            self.tap.slots.discard(self)
        self.tap = None

    def clear(self):
        self.detach()
        self.key, self.source = None, None
        self.transceiver.direction = "inactive"
        self.feed.use(None)

    def payload_type(self, codec):
        for ours in self.transceiver._codecs:  # noqa: SLF001 - the codecs the client's answer kept
            if ours.mimeType.lower() == codec.mimeType.lower() and (
                    codec.mimeType.lower() != "video/h264"
                    or ours.parameters.get("profile-level-id") == codec.parameters.get("profile-level-id")):
                return ours.payloadType
        return None

    async def forward(self, packet, codec):
        sender = self.transceiver.sender
        transport = sender.transport
        if not sender._RTCRtpSender__started or transport is None or transport.state != "connected":  # noqa: SLF001
            return
        payload_type = self.payload_type(codec)
        if payload_type is None:
            return  # a codec the client did not take: it could not decode it
        if packet.ssrc != self.stream:
            # Another stream in this section: its numbers follow on from the last packet sent.
            self.stream = packet.ssrc
            self.seq_offset = (self.seq + 1 - packet.sequence_number) & 0xFFFF
            self.ts_offset = (self.timestamp + codec.clockRate // 50 - packet.timestamp) & 0xFFFFFFFF
        out = RtpPacket(payload_type=payload_type, marker=packet.marker,
                        sequence_number=(packet.sequence_number + self.seq_offset) & 0xFFFF,
                        timestamp=(packet.timestamp + self.ts_offset) & 0xFFFFFFFF,
                        ssrc=sender._ssrc, payload=packet.payload)
        out.extensions.mid = self.transceiver.mid
        out.extensions.audio_level = packet.extensions.audio_level
        out.extensions.abs_send_time = (clock.current_ntp_time() >> 14) & 0x00FFFFFF
        self.seq, self.timestamp = out.sequence_number, out.timestamp
        # What the sender's own reports and retransmissions read: its sender reports tie these timestamps
        # to the clock (the client syncs audio and video by them), and a lost packet is sent again.
        sender._RTCRtpSender__rtp_history[out.sequence_number % RTP_HISTORY_SIZE] = out  # noqa: SLF001
        sender._RTCRtpSender__ntp_timestamp = clock.current_ntp_time()  # noqa: SLF001
        sender._RTCRtpSender__rtp_timestamp = out.timestamp  # noqa: SLF001
        sender._RTCRtpSender__octet_count += len(out.payload)  # noqa: SLF001
        sender._RTCRtpSender__packet_count += 1  # noqa: SLF001
        try:
            await transport._send_rtp(out.serialize(sender._RTCRtpSender__rtp_header_extensions_map))  # noqa: SLF001
        except ConnectionError:
            pass  # the connection closed under us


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
        self.tracks = {}  # track id of the client's offer (the publish request's cid) -> received track
        self.watches = {}  # track id -> Watch of a received video track
        self.msids = {}  # mid -> track id of the publisher offer's sections
        self.slots = []  # the subscriber's media sections, in offer order
        self.lock = asyncio.Lock()
        self.closed = False

    async def close(self):
        self.closed = True
        for slot in self.slots:
            slot.detach()
            slot.feed.use(None)
        for pc in (self.publisher, self.subscriber):
            if pc:
                await pc.close()

    # Publisher: the client's offer.
    async def on_offer(self, sdp, on_packet, on_media):
        """An offer with new ICE credentials is a fresh connection (ours renegotiates its publisher that way):
        the tracks of the old one end and those of the new one replace them. An offer with the current
        credentials renegotiates the running connection, keeping its data channels and tracks, as LiveKit's
        own SDKs publish each further track. Either way, what it no longer sends is unpublished."""
        pc = self.publisher
        renegotiation = (pc is not None and pc.remoteDescription is not None
                         and pc.connectionState not in ("closed", "failed")
                         and ice_ufrag(pc.remoteDescription.sdp) == ice_ufrag(sdp))
        if not renegotiation:
            if pc:
                await pc.close()
            pc = self.publisher = RTCPeerConnection()
            self.tracks, self.watches = {}, {}

            @pc.on("datachannel")
            def on_channel(channel):
                channel.on("message", lambda message: on_packet(channel.label, message))

            @pc.on("track")
            def on_track(track):
                # Known by the track id its section's "a=msid" names: aiortc takes that id only when the
                # stream is listed in the session's msid-semantic line, which libwebrtc leaves empty.
                transceiver = next((t for t in pc.getTransceivers() if t.receiver.track is track), None)
                key = self.msids.get(transceiver.mid if transceiver else None) or track.id or track.kind
                self.tracks[key] = track
                if transceiver:
                    track.tap = Tap(transceiver.receiver)
                if track.kind == "video":
                    self.watches[key] = Watch(track)
                else:
                    asyncio.ensure_future(drain(track))

        self.msids = msids_by_mid(sdp)
        await pc.setRemoteDescription(RTCSessionDescription(sdp=sdp, type="offer"))
        await on_media(sending_track_ids(sdp))
        await self.add_waiting(PUBLISHER)
        await pc.setLocalDescription(await pc.createAnswer())
        answer, candidates = split_candidates(pc.localDescription.sdp)
        await self.participant.send(answer=self.rtc.SessionDescription(type="answer", sdp=answer))
        if not renegotiation:
            await self.trickle(candidates, PUBLISHER)

    async def trickle(self, candidates, target):
        # The section's mid as a string, as the real server sends it: clients parse it as one (LiveKit's
        # own SDKs fail on a null).
        for candidate, mid, section in candidates:
            init = json.dumps({"candidate": candidate, "sdpMid": mid, "sdpMLineIndex": section})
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

    # Subscriber: our offer of what the others publish, on one connection for the participant's whole stay.
    async def on_answer(self, sdp):
        """Takes the client's answer to the pending offer; what makes it no answer to that offer, or None."""
        pc = self.subscriber
        if not pc or pc.signalingState != "have-local-offer":
            return "answer: no subscriber offer is waiting for one"
        offered, answered = mids_in_order(pc.localDescription.sdp), mids_in_order(sdp)
        if offered != answered:
            # libwebrtc's own words for a description whose sections differ from the offer's.
            return f"answer: the order of m-lines in the answer doesn't match the offer ({answered} for {offered})"
        try:
            await pc.setRemoteDescription(RTCSessionDescription(sdp=sdp, type="answer"))
        except ValueError as error:  # aiortc's word on a description it cannot take (a section without ICE, say)
            return f"answer: {error}"
        await self.add_waiting(SUBSCRIBER)
        for slot in self.slots:
            slot.announce()
        if self.answered and not self.answered.done():
            self.answered.set_result(True)
        if pc.connectionState != "connected":
            asyncio.ensure_future(self.send_once_connected(pc))
        return None

    @staticmethod
    async def send_once_connected(pc):
        """Starts the senders of sections that an answer accepted while the connection's DTLS handshake was
        still under way. aiortc starts a section's sender when the answer is set only if DTLS is up by then,
        and never again: a renegotiation answered during the handshake (a join while the room changes) would
        leave its new sections silent for good, where a media server sends on them once it can."""
        connected = asyncio.Event()

        @pc.on("connectionstatechange")
        def on_state():
            if pc.connectionState in ("connected", "failed", "closed"):
                connected.set()

        on_state()
        await connected.wait()
        pc.remove_listener("connectionstatechange", on_state)
        if pc.connectionState == "connected":
            await pc._RTCPeerConnection__connect()  # noqa: SLF001 - aiortc's own start of the senders

    def start_subscriber(self):
        pc = self.subscriber = RTCPeerConnection()
        channels = {"_reliable": pc.createDataChannel("_reliable"),
                    "_lossy": pc.createDataChannel("_lossy", ordered=False, maxRetransmits=0)}

        def opened():
            self.channels = channels
            outbox, self.outbox = self.outbox, []
            for label, data in outbox:
                self.deliver(label, data)

        channels["_reliable"].on("open", opened)
        return pc

    async def offer(self, forwards):
        """Offers `forwards` ([(participant sid, track sid, track)]) by renegotiating the subscriber, as the real
        server does: every section of an earlier offer stays where it was; a track no longer forwarded leaves
        its section inactive, and a new one takes an inactive section of its kind or a new section at the
        end."""
        async with self.lock:
            if self.closed:
                return
            first = self.subscriber is None
            pc = self.subscriber or self.start_subscriber()
            wanted = {track_sid: (participant_sid, track) for participant_sid, track_sid, track in forwards}
            changed = first
            for slot in self.slots:
                if slot.key is not None and slot.key not in wanted:
                    slot.clear()
                    changed = True
                elif slot.key is not None and wanted[slot.key][1] is not slot.source:
                    # The same track from its publisher's new connection: the section sends on, unchanged.
                    slot.follow(wanted[slot.key][1])
            carried = {slot.key for slot in self.slots}
            renewed = []
            for track_sid, (participant_sid, track) in wanted.items():
                if track_sid in carried:
                    continue
                slot = next((s for s in self.slots if s.key is None and s.feed.kind == track.kind), None)
                if slot is None:
                    feed = Feed(track.kind)
                    transceiver = pc.addTransceiver(feed, direction="sendonly")
                    slot = Slot(transceiver, feed)
                    self.slots.append(slot)
                if slot.carry(track_sid, f"{participant_sid}|{track_sid}", track):
                    renewed.append(slot)
                changed = True
            if not changed:
                return
            for slot in renewed:
                await slot.report()
            await pc.setLocalDescription(await pc.createOffer())
            self.candidates[SUBSCRIBER] = [] if first else self.candidates[SUBSCRIBER]
            self.answered = asyncio.get_running_loop().create_future()
            offer, candidates = split_candidates(without_idle_senders(bundled(pc.localDescription.sdp)))
            await self.participant.send(offer=self.rtc.SessionDescription(type="offer", sdp=offer))
            if first:
                await self.trickle(candidates, SUBSCRIBER)
            try:
                await asyncio.wait_for(self.answered, 10)
            except asyncio.TimeoutError:
                pass  # a client that never answers is left with what it had

    async def stray(self, ms):
        """Sends on the subscriber connection, for `ms`, a stream that no offer names, in the payload type of the
        first section that has codecs: what a faulty server sends. Its payload is noise."""
        slot = next((s for s in self.slots if s.transceiver._codecs), None)  # noqa: SLF001 - the answer's codecs
        transport = slot.transceiver.sender.transport if slot else None
        if transport is None:
            return False
        payload_type, ssrc, seq, timestamp = slot.transceiver._codecs[0].payloadType, random32(), random16(), random32()

        async def send():
            end = time.monotonic() + ms / 1000
            nonlocal seq, timestamp
            while time.monotonic() < end and transport.state == "connected":
                packet = RtpPacket(payload_type=payload_type, sequence_number=seq, timestamp=timestamp, ssrc=ssrc,
                                   payload=numpy.random.bytes(200))
                seq, timestamp = (seq + 1) & 0xFFFF, (timestamp + 1800) & 0xFFFFFFFF
                try:
                    await transport._send_rtp(packet.serialize())  # noqa: SLF001 - past any sender
                except ConnectionError:
                    return
                await asyncio.sleep(0.02)

        asyncio.ensure_future(send())
        return True

    def deliver(self, label, data):
        channel = self.channels.get(label)
        if channel and channel.readyState == "open":
            channel.send(data)
        else:
            self.outbox.append((label, data))
