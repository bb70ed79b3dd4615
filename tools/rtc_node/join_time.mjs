// LiveKit's own Node SDK timing its meeting joins, for the benchmark that sets our client beside it
// (bench/rtc/meeting_join_bench.cpp). One process joins room after room, so the SDK's native runtime is
// loaded once, as our client's libraries are. A join is timed from the connect call, which opens the
// signalling WebSocket, to the first decoded picture of a remote camera; the room's state until then is
// the SDK's own business. Commands come as JSON lines on stdin, one JSON line answers each:
//   {"cmd": "join", "url": "ws://...", "token": "..."}   {"ms": <join time>} or {"error": "..."}
//   {"cmd": "leave"}                                     {"left": true} once disconnected
//   {"cmd": "quit"}                                      ends it (so does a closed stdin)

import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, 'package.json'));
// The SDK logs at debug level on stdout unless in production; stdout carries our answers alone.
process.env.NODE_ENV = 'production';
const { Room, RoomEvent, TrackKind, VideoStream, dispose } = require('@livekit/rtc-node');

// How long a join may take before it counts as failed: far beyond any join that works.
const GIVE_UP_MS = 30000;

const answer = (fields) => process.stdout.write(JSON.stringify(fields) + '\n');
let room = null;

async function joinRoom(url, token) {
  if (room) throw new Error('already in a room');
  room = new Room();
  let pictured;
  const firstPicture = new Promise((resolve) => { pictured = resolve; });
  room.on(RoomEvent.TrackSubscribed, async (track) => {
    if (track.kind !== TrackKind.KIND_VIDEO) return;
    // The first picture is all a join needs; breaking out closes the stream.
    for await (const _ of new VideoStream(track)) {
      pictured(performance.now());
      break;
    }
  });
  let giveUp;
  const tooLate = new Promise((_, reject) => {
    giveUp = setTimeout(() => reject(new Error(`no remote picture within ${GIVE_UP_MS} ms`)), GIVE_UP_MS);
  });
  const started = performance.now();
  try {
    await Promise.race([room.connect(url, token, { autoSubscribe: true, dynacast: false }), tooLate]);
    const at = await Promise.race([firstPicture, tooLate]);
    return at - started;
  } catch (e) {
    // A failed join leaves nothing behind for the next one.
    await leaveRoom().catch(() => {});
    throw e;
  } finally {
    clearTimeout(giveUp);
  }
}

async function leaveRoom() {
  const leaving = room;
  room = null;
  if (leaving) await leaving.disconnect();
}

async function quit() {
  await leaveRoom().catch(() => {});
  await dispose().catch(() => {});
  process.exit(0);
}

// One command at a time: a join is answered before the next line is read.
const input = createInterface({ input: process.stdin });
input.on('close', quit);
for await (const line of input) {
  let command;
  try {
    command = JSON.parse(line);
  } catch {
    answer({ error: 'unreadable command' });
    continue;
  }
  try {
    if (command.cmd === 'join') answer({ ms: await joinRoom(String(command.url), String(command.token)) });
    else if (command.cmd === 'leave') answer({ left: await leaveRoom().then(() => true) });
    else if (command.cmd === 'quit') await quit();
    else answer({ error: `no such command: ${command.cmd}` });
  } catch (e) {
    answer({ error: String(e?.message || e) });
  }
}
