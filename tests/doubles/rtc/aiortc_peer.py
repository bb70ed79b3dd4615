#!/usr/bin/python3
"""An independent WebRTC far end for the media-layer tests, built on aiortc.

It sends a sine tone and measures what it receives; with video, it also sends a moving bar and counts the
pictures it receives and how many of them differ. The test drives it with one JSON object per line on
stdin and reads one JSON reply per line on stdout:

  {"cmd": "offer", "direction": "sendrecv"}          -> {"type": "offer", "sdp": ...}
        ("fresh": true makes it on a new connection, for a new call; "video": true/false from then on;
         "add_video": true adds the moving bar to the running connection, a video section in this offer)
  {"cmd": "answer", "sdp": ..., "direction": ...}     -> {"type": "answer", "sdp": ...}
  {"cmd": "accept", "sdp": ...}                       -> {"ok": true}
  {"cmd": "listen", "ms": 800}                        -> {"frames": n, "tone": ratio, "rms": r, "max_gap_ms": g}
  {"cmd": "watch", "ms": 800}                         -> {"frames": n, "distinct": d, "width": w, "height": h}
  {"cmd": "offer", "fresh": true, "subscriber": true} -> {"type": "offer", "sdp": ...}
        (a connection shaped like a media server's subscriber connection: a data channel first and no media;
         from then on its offers keep every section on the first one's transport; "add_tone": true adds a
         section that sends the tone, "new_stream": f gives that section a new SSRC and the tone f, as a
         server's recycled transceiver gets a new sender, whose sender report goes out before the offer does)
  {"cmd": "inject", "ssrc": n, "freq": f, "ms": 3000}  -> {"ok": true, "payload_type": pt}
        (sends, for `ms` from then on and beside its own audio, a tone of `freq` as a stream of SSRC `ssrc`
         that no description names, in the audio section's payload type and on its transport)
  {"cmd": "quit"}

aiortc cannot restart ICE on a running connection; an offer with new ICE credentials (an ICE restart from
the other end) is answered by a fresh connection, which is what a restart asks of the far end.
"""

import argparse
import array
import asyncio
import fractions
import json
import math
import re
import sys
import traceback
import time

from aiortc import RTCConfiguration, RTCIceServer, RTCPeerConnection, RTCSessionDescription
from aiortc.codecs.opus import OpusEncoder
from aiortc.mediastreams import MediaStreamTrack, VideoStreamTrack
from aiortc import clock
from aiortc.rtp import RtcpSdesPacket, RtcpSenderInfo, RtcpSourceInfo, RtcpSrPacket, RtpPacket
from aiortc.utils import random32
import av
import numpy

RATE = 48000
FRAME = 960  # 20 ms


def sine(freq, first):
    """FRAME samples of a sine at `freq` from sample number `first` on."""
    return [int(8000 * math.sin(2 * math.pi * freq * (first + i) / RATE)) for i in range(FRAME)]


class PacedAudio(MediaStreamTrack):
    """An audio track that hands out 20 ms of `samples()` in real time."""

    kind = "audio"

    def __init__(self):
        super().__init__()
        self.sent = 0
        self.start = None

    async def recv(self):
        if self.start is None:
            self.start = time.time()
        delay = self.start + self.sent / RATE - time.time()
        if delay > 0:
            await asyncio.sleep(delay)
        frame = av.AudioFrame(format="s16", layout="mono", samples=FRAME)
        frame.planes[0].update(array.array("h", self.samples()).tobytes())
        frame.sample_rate = RATE
        frame.pts = self.sent
        frame.time_base = fractions.Fraction(1, RATE)
        self.sent += FRAME
        return frame


class Tone(PacedAudio):
    def __init__(self, freq):
        super().__init__()
        self.freq = freq

    def samples(self):
        return sine(self.freq, self.sent)


class Echo(PacedAudio):
    """Sends what it is fed: by default what the peer itself receives (an echo). Fed from several sources (the
    other members of a conference room) it sends their sum. While nothing arrives it sends silence, or the
    tone `fallback` when that is set."""

    def __init__(self):
        super().__init__()
        self.pending = {}  # source -> samples not sent yet
        self.fallback = None

    def feed(self, samples, source=None):
        buffer = self.pending.setdefault(source, array.array("h"))
        buffer.extend(samples)
        # Never more than a second behind.
        if len(buffer) > RATE:
            del buffer[: len(buffer) - RATE]

    def forget(self, source):
        self.pending.pop(source, None)

    def samples(self):
        mixed = [0] * FRAME
        heard = False
        for buffer in self.pending.values():
            chunk = buffer[:FRAME]
            del buffer[:FRAME]
            heard = heard or len(chunk) > 0
            for i, sample in enumerate(chunk):
                mixed[i] += sample
        if not heard and self.fallback:
            return sine(self.fallback, self.sent)
        return [max(-32768, min(32767, v)) for v in mixed]


class MovingBar(VideoStreamTrack):
    """30 pictures a second: a white bar that crosses a grey picture, so each picture differs."""

    def __init__(self, width, height):
        super().__init__()
        self.count = 0
        self.size = (width, height)

    async def recv(self):
        pts, time_base = await self.next_timestamp()
        width, height = self.size
        picture = numpy.full((height, width, 3), 96, numpy.uint8)
        x = (self.count * 8) % width
        picture[:, x : x + 16, :] = 255
        self.count += 1
        frame = av.VideoFrame.from_ndarray(picture, format="rgb24")
        frame.pts = pts
        frame.time_base = time_base
        return frame


def goertzel(samples, rate, freq):
    n = len(samples)
    if n == 0:
        return 0.0, 0.0
    k = 2 * math.cos(2 * math.pi * freq / rate)
    s1 = s2 = 0.0
    energy = 0.0
    for x in samples:
        s0 = x + k * s1 - s2
        s2, s1 = s1, s0
        energy += x * x
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    # A pure tone puts half the window's energy times n into the bin.
    ratio = (2 * power / n) / energy if energy > 0 else 0.0
    return ratio, math.sqrt(energy / n)


def declines_a_section(sdp):
    """Whether an answer declines a section (port 0, not bundle-only)."""
    return any(re.match(r"m=\S+ 0 ", section) and "a=bundle-only" not in section
               for section in re.split(r"(?=^m=)", sdp, flags=re.M)[1:])


def on_first_transport(sdp):
    """The offer with every section on the first one's ICE credentials, fingerprint and candidates: aiortc gives
    each new section a transport of its own until an answer bundles it, and a bundle of several transports is
    not what a media server offers."""
    first = {}
    for key, value in re.findall(r"^a=(ice-ufrag|ice-pwd|fingerprint):(.*)$", sdp, re.M):
        first.setdefault(key, value.strip())
    sections = re.split(r"(?=^m=)", sdp, flags=re.M)
    later = [re.sub(r"^a=(candidate|end-of-candidates).*\r\n", "", x, flags=re.M) for x in sections[2:]]
    sdp = "".join(sections[:2] + later)
    return re.sub(r"^a=(ice-ufrag|ice-pwd|fingerprint):.*$", lambda m: f"a={m.group(1)}:{first[m.group(1)]}",
                  sdp, flags=re.M)


class Peer:
    def __init__(self, args):
        self.args = args
        self.pc = None
        self.subscriber = False
        self.channel = None
        self.remote_ufrag = None
        self.received = []  # (time, samples at 48 kHz mono)
        self.pictures = []  # (time, width, height, digest of the luma)
        self.reader = None
        self.video_reader = None
        self.echo = None
        # Where what it receives goes instead of its own echo (a conference room's mixer).
        self.sink = None

    def config(self):
        servers = []
        if self.args.turn:
            servers.append(RTCIceServer(urls=self.args.turn, username=self.args.user, credential=self.args.password))
        return RTCConfiguration(iceServers=servers)

    async def fresh(self, subscriber=False):
        if self.pc:
            await self.pc.close()
        self.pc = RTCPeerConnection(self.config())
        self.subscriber = subscriber
        if subscriber:
            self.channel = self.pc.createDataChannel("data")
        # A peer made with echo set sends back what it hears instead of its tone.
        elif getattr(self.args, "echo", False):
            self.echo = Echo()
            self.pc.addTrack(self.echo)
        else:
            self.pc.addTrack(Tone(self.args.freq))
        if self.args.video and not subscriber:
            width, height = (int(v) for v in getattr(self.args, "video_size", "320x240").split("x"))
            self.pc.addTrack(MovingBar(width, height))

        @self.pc.on("track")
        def on_track(track):
            if track.kind == "video":
                if self.video_reader:
                    self.video_reader.cancel()
                self.video_reader = asyncio.ensure_future(self.watch(track))
                return
            if self.reader:
                self.reader.cancel()
            self.reader = asyncio.ensure_future(self.read(track))

    async def watch(self, track):
        while True:
            try:
                frame = await track.recv()
            except Exception:
                return
            luma = frame.to_ndarray(format="gray")
            # Coarse, so that coding noise on a still picture does not count as a change.
            digest = hash((luma[::8, ::8] // 32).tobytes())
            self.pictures.append((time.time(), frame.width, frame.height, digest))
            cutoff = time.time() - 5
            while self.pictures and self.pictures[0][0] < cutoff:
                self.pictures.pop(0)

    async def read(self, track):
        resampler = av.AudioResampler(format="s16", layout="mono", rate=RATE)
        while True:
            try:
                frame = await track.recv()
            except Exception:
                return
            for f in resampler.resample(frame):
                samples = array.array("h", bytes(f.planes[0])[: f.samples * 2])
                self.received.append((time.time(), samples))
                if self.sink:
                    self.sink(samples)
                elif self.echo:
                    self.echo.feed(samples)
            cutoff = time.time() - 5
            while self.received and self.received[0][0] < cutoff:
                self.received.pop(0)

    async def inject(self, transport, payload_type, ssrc, freq, ms):
        """A stream of its own numbering and timing on `transport`, as a faulty or hostile sender sends one."""
        encoder = Tone(freq)
        opus = OpusEncoder()
        start = time.time()
        sequence = 0
        try:
            while time.time() - start < ms / 1000:
                frame = await encoder.recv()
                payloads, timestamp = opus.encode(frame)
                for payload in payloads:
                    packet = RtpPacket(payload_type=payload_type, sequence_number=sequence & 0xFFFF,
                                       timestamp=timestamp & 0xFFFFFFFF, ssrc=ssrc, payload=payload)
                    sequence += 1
                    await transport._send_rtp(packet.serialize())  # noqa: SLF001 - the sender's own SRTP path
        except ConnectionError:
            return

    async def new_stream(self, freq):
        """The tone's section goes on with a new sender stream (a new SSRC) of another tone, which reports
        itself at once: a sender reports on its own clock, so its report can reach the other end before the
        offer naming it."""
        sender = next(t.sender for t in self.pc.getTransceivers() if t.kind == "audio")
        sender.track.freq = freq
        sender._ssrc = random32()  # noqa: SLF001 - what a recycled transceiver's new sender has
        sender.transport._rtp_router.register_sender(sender, sender._ssrc)  # noqa: SLF001 - its feedback
        report = RtcpSrPacket(ssrc=sender._ssrc, sender_info=RtcpSenderInfo(  # noqa: SLF001
            ntp_timestamp=clock.current_ntp_time(), rtp_timestamp=0, packet_count=0, octet_count=0))
        names = RtcpSdesPacket(chunks=[RtcpSourceInfo(ssrc=sender._ssrc, items=[(1, b"far")])])  # noqa: SLF001
        await sender._send_rtcp([report, names])  # noqa: SLF001

    def set_direction(self, direction):
        if direction:
            for t in self.pc.getTransceivers():
                t.direction = direction

    async def handle(self, msg):
        cmd = msg["cmd"]
        if cmd == "offer":
            if "video" in msg:
                self.args.video = msg["video"]
            if not self.pc or msg.get("fresh"):
                await self.fresh(msg.get("subscriber", False))
            if msg.get("add_tone"):
                self.pc.addTransceiver(Tone(self.args.freq), direction="sendonly")
            if msg.get("new_stream"):
                await self.new_stream(msg["new_stream"])
            if msg.get("add_video") and not any(s.track and s.track.kind == "video" for s in self.pc.getSenders()):
                self.args.video = True
                width, height = (int(v) for v in getattr(self.args, "video_size", "320x240").split("x"))
                self.pc.addTrack(MovingBar(width, height))
            self.set_direction(msg.get("direction"))
            await self.pc.setLocalDescription(await self.pc.createOffer())
            sdp = self.pc.localDescription.sdp
            if self.subscriber:
                sdp = on_first_transport(sdp)
            elif self.args.video:
                # This aiortc gives each section its own ICE transport; offered as such, without a
                # bundle group, as far ends that do not bundle offer.
                sdp = re.sub(r"a=group:BUNDLE[^\r\n]*\r\n", "", sdp)
            return {"type": "offer", "sdp": sdp}
        if cmd == "answer":
            ufrag = re.search(r"a=ice-ufrag:(\S+)", msg["sdp"])
            ufrag = ufrag.group(1) if ufrag else None
            if not self.pc or (self.remote_ufrag and ufrag != self.remote_ufrag):
                await self.fresh()
            self.remote_ufrag = ufrag
            await self.pc.setRemoteDescription(RTCSessionDescription(sdp=msg["sdp"], type="offer"))
            self.set_direction(msg.get("direction"))
            await self.pc.setLocalDescription(await self.pc.createAnswer())
            return {"type": "answer", "sdp": self.pc.localDescription.sdp}
        if cmd == "accept":
            ufrag = re.search(r"a=ice-ufrag:(\S+)", msg["sdp"])
            self.remote_ufrag = ufrag.group(1) if ufrag else None
            if declines_a_section(msg["sdp"]):
                # This aiortc cannot take a declined section in an answer (it wants a transport and codecs for
                # each). The answer is left unapplied: the running connection goes on as it was, and a new
                # offer from the other end makes a fresh one.
                return {"ok": True, "declined": True}
            await self.pc.setRemoteDescription(RTCSessionDescription(sdp=msg["sdp"], type="answer"))
            return {"ok": True}
        if cmd == "listen":
            ms = msg.get("ms", 800)
            self.received.clear()
            start = time.time()
            await asyncio.sleep(ms / 1000)
            samples = array.array("h")
            for _, chunk in self.received:
                samples.extend(chunk)
            ratio, rms = goertzel(samples[-RATE:], RATE, msg.get("freq", self.args.expect))
            # The longest wait for a frame within the window, from its start to its end.
            arrivals = [start] + [t for t, _ in self.received] + [time.time()]
            gap = max(b - a for a, b in zip(arrivals, arrivals[1:]))
            return {"frames": len(self.received), "tone": ratio, "rms": rms, "max_gap_ms": gap * 1000}
        if cmd == "watch":
            self.pictures.clear()
            await asyncio.sleep(msg.get("ms", 800) / 1000)
            seen = list(self.pictures)
            last = seen[-1] if seen else (0, 0, 0, 0)
            return {"frames": len(seen), "distinct": len({p[3] for p in seen}), "width": last[1], "height": last[2]}
        if cmd == "inject":
            audio = next(t for t in self.pc.getTransceivers() if t.kind == "audio")
            payload_type = audio._codecs[0].payloadType  # noqa: SLF001 - the negotiated codec
            asyncio.ensure_future(self.inject(audio.sender.transport, payload_type, msg["ssrc"], msg["freq"],
                                              msg.get("ms", 3000)))
            return {"ok": True, "payload_type": payload_type}
        if cmd == "quit":
            if self.pc:
                await self.pc.close()
            return {"ok": True, "quit": True}
        return {"error": "unknown command " + cmd}


async def serve(handle):
    """Runs `handle` on every JSON command read from stdin and writes its reply as one JSON line, until
    stdin ends or a reply says "quit"."""
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            break
        try:
            reply = await handle(json.loads(line))
        except Exception as e:  # the test reads the failure instead of waiting for a reply
            traceback.print_exc()
            reply = {"error": "%s: %s" % (type(e).__name__, e)}
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()
        if reply.get("quit"):
            break


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--freq", type=float, default=880.0, help="tone this peer sends")
    parser.add_argument("--expect", type=float, default=440.0, help="tone this peer listens for")
    parser.add_argument("--turn", default="")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--video", action="store_true", help="also send and receive video")
    parser.add_argument("--video-size", default="320x240", help="of the pictures it sends, WIDTHxHEIGHT")
    args = parser.parse_args()
    await serve(Peer(args).handle)


if __name__ == "__main__":
    asyncio.run(main())
