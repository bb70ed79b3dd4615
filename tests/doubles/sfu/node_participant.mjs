// A participant on LiveKit's own Node SDK (tools/rtc_node), a client of the media-server double that nobody
// here wrote: it joins with the token it is given, publishes a tone and a moving picture, subscribes to the
// others and reports what happens as JSON lines on stdout. Commands come as JSON lines on stdin:
//   {"cmd": "say", "text": "...", "topic": "lk.chat"}   sends a text stream
//   {"cmd": "chat", "text": "..."}                       sends the legacy chat packet (sendChatMessage)
//   {"cmd": "packet", "topic": "lk-chat-topic", "text": "..."}  sends a reliable data packet on that topic
//   {"cmd": "tone", "source": "screen_share_audio", "hz": 660}
//                                                        publishes one more tone track, reported as "published"
//   {"cmd": "unpublish", "track": "TR_..."}              unpublishes one of its tracks
//   {"cmd": "leave"}                                     disconnects and ends (so does a closed stdin)
// Usage: node node_participant.mjs <ws url> <token> [--tone <Hz>]

import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../../tools/rtc_node/package.json'));
// The SDK logs at debug level on stdout unless in production; stdout carries our reports alone.
process.env.NODE_ENV = 'production';
const {
  AudioFrame, AudioSource, AudioStream, LocalAudioTrack, LocalVideoTrack, Room, RoomEvent, TrackKind,
  TrackPublishOptions, TrackSource, VideoBufferType, VideoFrame, VideoSource, VideoStream, dispose,
} = require('@livekit/rtc-node');

const [url, token, ...rest] = process.argv.slice(2);
const option = (name, fallback) => {
  const at = rest.indexOf(name);
  return at >= 0 ? rest[at + 1] : fallback;
};
const toneHz = Number(option('--tone', '880'));
const logLevel = option('--log', '');
const WIDTH = 320, HEIGHT = 240, FPS = 15, RATE = 48000;

const started = performance.now();
const elapsed = () => Math.round(performance.now() - started);
const report = (event, fields = {}) => process.stdout.write(JSON.stringify({ event, ms: elapsed(), ...fields }) + '\n');

const room = new Room();

// The native side's log records (captured by the SDK) on stderr, at or above the asked level.
if (logLevel) {
  const { FfiClient } = require(join(here, '../../../tools/rtc_node/node_modules/@livekit/rtc-node/dist/ffi_client.cjs'));
  const levels = ['LOG_ERROR', 'LOG_WARN', 'LOG_INFO', 'LOG_DEBUG', 'LOG_TRACE'];
  FfiClient.instance.on('ffi_event', (event) => {
    if (event.message.case !== 'logs') return;
    for (const record of event.message.value.records) {
      if (record.level <= levels.indexOf(`LOG_${logLevel.toUpperCase()}`))
        process.stderr.write(`${levels[record.level]} ${record.target}: ${record.message}\n`);
    }
  });
}
let running = true;
const tones = new Map();  // sid -> source of a tone published on command

const about = (participant) => ({ identity: participant.identity, sid: participant.sid, name: participant.name });

room
  .on(RoomEvent.ParticipantConnected, (p) => report('participant', about(p)))
  .on(RoomEvent.ParticipantDisconnected, (p) => report('left', about(p)))
  .on(RoomEvent.TrackSubscribed, (track, publication, participant) => {
    report('track', { identity: participant.identity, track: publication.sid,
                      kind: track.kind === TrackKind.KIND_AUDIO ? 'audio' : 'video' });
    if (track.kind === TrackKind.KIND_AUDIO) listen(track, publication.sid, participant.identity);
    else watch(track, publication.sid, participant.identity);
  })
  .on(RoomEvent.TrackMuted, (publication, participant) =>
    report('muted', { identity: participant.identity, track: publication.sid, muted: true }))
  .on(RoomEvent.TrackUnmuted, (publication, participant) =>
    report('muted', { identity: participant.identity, track: publication.sid, muted: false }))
  .on(RoomEvent.TrackUnpublished, (publication, participant) =>
    report('unpublished', { identity: participant.identity, track: publication.sid }))
  .on(RoomEvent.Disconnected, (reason) => report('disconnected', { reason }));

room.registerTextStreamHandler('lk.chat', async (reader, sender) => {
  const text = await reader.readAll();
  report('chat', { from: sender.identity, topic: reader.info.topic, text });
});

// Received audio, by track: frames and the level (RMS, 16-bit scale) and pitch (zero crossings) of the last
// half second.
async function listen(track, sid, identity) {
  let frames = 0, squares = 0, samples = 0, crossings = 0, last = 0, reported = performance.now();
  for await (const frame of new AudioStream(track, RATE, 1)) {
    frames += 1;
    for (const s of frame.data) {
      squares += s * s;
      if ((s >= 0) !== (last >= 0)) crossings += 1;
      last = s;
    }
    samples += frame.data.length;
    if (performance.now() - reported >= 500) {
      report('audio', { identity, track: sid, frames, level: Math.round(Math.sqrt(squares / samples)),
                        pitch: Math.round(crossings / 2 / (samples / RATE)) });
      squares = samples = crossings = 0;
      reported = performance.now();
    }
    if (!running) break;
  }
}

// Received video, by track: pictures, how many differ (a coarse digest of the luma, blind to coding noise)
// and their size.
async function watch(track, sid, identity) {
  let frames = 0, reported = 0;
  const digests = new Set();
  for await (const { frame } of new VideoStream(track)) {
    frames += 1;
    const i420 = frame.type === VideoBufferType.I420 ? frame : frame.convert(VideoBufferType.I420);
    const luma = i420.getPlane(0);
    let digest = 2166136261;  // FNV-1a over every 8th luma sample of every 8th row, coarsened
    for (let y = 0; y < i420.height; y += 8)
      for (let x = 0; x < i420.width; x += 8) digest = Math.imul(digest ^ (luma[y * i420.width + x] >> 5), 16777619);
    digests.add(digest >>> 0);
    if (frames === 1) report('first-frame', { identity, track: sid });
    if (performance.now() - reported >= 500) {
      report('video', { identity, track: sid, frames, distinct: digests.size, width: frame.width, height: frame.height });
      reported = performance.now();
    }
    if (!running) break;
  }
}

// A sine tone, 10 ms a frame; the source's queue paces the loop at real time.
async function playTone(source, hz = toneHz) {
  const perFrame = RATE / 100;
  let n = 0;
  while (running) {
    const data = new Int16Array(perFrame);
    for (let i = 0; i < perFrame; i += 1, n += 1) data[i] = Math.round(9000 * Math.sin((2 * Math.PI * hz * n) / RATE));
    await source.captureFrame(new AudioFrame(data, RATE, 1, perFrame));
  }
}

// A white bar crossing a grey picture, so every picture differs.
function playPicture(source) {
  let count = 0;
  return setInterval(() => {
    const data = new Uint8Array(WIDTH * HEIGHT * 4).fill(96);
    const x0 = (count * 8) % WIDTH;
    for (let y = 0; y < HEIGHT; y += 1)
      for (let x = x0; x < Math.min(WIDTH, x0 + 16); x += 1) data.fill(255, (y * WIDTH + x) * 4, (y * WIDTH + x) * 4 + 4);
    for (let i = 3; i < data.length; i += 4) data[i] = 255;
    source.captureFrame(new VideoFrame(data, WIDTH, HEIGHT, VideoBufferType.RGBA));
    count += 1;
  }, 1000 / FPS);
}

async function leave() {
  if (!running) return;
  running = false;
  try {
    await room.disconnect();
  } finally {
    await dispose();
    report('gone');
    process.exit(0);
  }
}

async function main() {
  await room.connect(url, token, { autoSubscribe: true, dynacast: false });
  report('joined', { ...about(room.localParticipant), room: room.name,
                     others: [...room.remoteParticipants.values()].map(about) });

  const audio = new AudioSource(RATE, 1);
  const microphone = LocalAudioTrack.createAudioTrack('microphone', audio);
  const audioOptions = new TrackPublishOptions();
  audioOptions.source = TrackSource.SOURCE_MICROPHONE;
  const audioPublication = await room.localParticipant.publishTrack(microphone, audioOptions);
  report('published', { kind: 'audio', track: audioPublication.sid });
  playTone(audio).catch((e) => report('error', { message: String(e) }));

  const video = new VideoSource(WIDTH, HEIGHT);
  const camera = LocalVideoTrack.createVideoTrack('camera', video);
  const videoOptions = new TrackPublishOptions();
  videoOptions.source = TrackSource.SOURCE_CAMERA;
  playPicture(video);
  const videoPublication = await room.localParticipant.publishTrack(camera, videoOptions);
  report('published', { kind: 'video', track: videoPublication.sid });

  const input = createInterface({ input: process.stdin });
  input.on('line', async (line) => {
    let command;
    try {
      command = JSON.parse(line);
    } catch {
      report('error', { message: 'unreadable command' });
      return;
    }
    if (command.cmd === 'say') {
      await room.localParticipant.sendText(String(command.text), { topic: command.topic || 'lk.chat' });
      report('said', { text: command.text });
    } else if (command.cmd === 'chat') {
      await room.localParticipant.sendChatMessage(String(command.text));
      report('said', { text: command.text });
    } else if (command.cmd === 'packet') {
      await room.localParticipant.publishData(new TextEncoder().encode(String(command.text)),
                                              { reliable: true, topic: String(command.topic) });
      report('sent', { topic: command.topic });
    } else if (command.cmd === 'tone') {
      const extra = new AudioSource(RATE, 1);
      const track = LocalAudioTrack.createAudioTrack(String(command.source || 'tone'), extra);
      const options = new TrackPublishOptions();
      options.source = command.source === 'screen_share_audio' ? TrackSource.SOURCE_SCREENSHARE_AUDIO
                                                               : TrackSource.SOURCE_MICROPHONE;
      const publication = await room.localParticipant.publishTrack(track, options);
      tones.set(publication.sid, extra);
      report('published', { kind: 'audio', track: publication.sid, source: command.source });
      playTone(extra, Number(command.hz || toneHz)).catch((e) => report('error', { message: String(e) }));
    } else if (command.cmd === 'unpublish') {
      await room.localParticipant.unpublishTrack(String(command.track));
      report('unpublished-own', { track: command.track });
    } else if (command.cmd === 'leave') {
      await leave();
    } else {
      report('error', { message: `no such command: ${command.cmd}` });
    }
  });
  input.on('close', leave);
}

main().catch(async (e) => {
  report('error', { message: String(e?.message || e) });
  running = false;
  await dispose().catch(() => {});
  process.exit(1);
});
