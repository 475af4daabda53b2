// The voice paths: the media-server token and its errors, the floor (grant, queue, release, time
// limit, whoCanTalk), lease recovery, activity, entry tones, and the publish permission that
// follows the floor on the media server (a recording stand-in for it here).
import http from 'node:http';
import test from 'node:test';
import assert from 'node:assert/strict';

import { SignalResponse } from '@livekit/protocol';
import { WebSocket } from 'ws';

import { MediaServer } from '../src/rtc/media_server.js';

import { checkToken, createTokenKeys } from '../src/rtc/tokens.js';
import { isEntryToneWav } from '../src/voice_floor.js';
import { login, withServer } from './helpers.js';

const control = (request, path, body) => request('POST', `/__control/room/${path}`, { body });

async function member(request, over = {}) {
  const r = await login(request, { username: `v${Math.random().toString(36).slice(2, 8)}`, ...over });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const m = { id: r.json.sessionId, token: r.json.privateMediaAuthToken };
  m.post = (path, body = {}) => request('POST', `/api/v1/room/voice/${path}`, { body: { sessionId: m.id, ...body } });
  // Snapshots with the events since the member's last one.
  m.cursor = null;
  m.state = async () => {
    const after = m.cursor === null ? '' : `&after=${m.cursor}`;
    const json = (await request('GET', `/api/v1/room/state?sessionId=${m.id}${after}`)).json;
    m.cursor = json.cursor;
    return json;
  };
  await m.state();
  return m;
}

function wav({ channels = 1, rate = 16000, samples = 1600, riffSize } = {}) {
  const data = samples * 2 * channels;
  const b = Buffer.alloc(44 + data);
  b.write('RIFF', 0, 'latin1');
  b.writeUInt32LE(riffSize ?? data + 36, 4);
  b.write('WAVEfmt ', 8, 'latin1');
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(channels, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * channels * 2, 28);
  b.writeUInt16LE(channels * 2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36, 'latin1');
  b.writeUInt32LE(data, 40);
  for (let i = 44; i < b.length; i += 2) b.writeInt16LE(((i * 37) % 2000) - 1000, i);
  return b;
}

// A stand-in for the media server that records the publish permissions it is given.
function fakeMedia(server) {
  const media = {
    keys: createTokenKeys({}),
    janus: { close: async () => {} },
    close: async () => {},
    grants: [],
    joined: new Map(),  // identity -> sid
    setPermission(room, identity, { canPublish }) {
      media.grants.push({ room, identity, canPublish, at: Date.now() });
      return media.joined.has(identity);
    },
    participant(room, identity) {
      return media.joined.has(identity) ? { sid: media.joined.get(identity) } : undefined;
    },
  };
  server.state.media = media;
  return media;
}

async function toneRequest(request, m, body, type = 'audio/wav') {
  return request('POST', '/api/v1/room/voice/request-with-tone', {
    body, headers: { 'content-type': type, 'x-ivra-session-id': m.id, 'x-ivra-private-token': m.token },
  });
}

test('voice token: errors first, then a token for the room over the server it came in on', async (t) => {
  const { request, server } = await withServer(t);
  const a = await member(request);
  let r = await request('POST', '/api/v1/room/voice/token', { body: { sessionId: 'nobody', authToken: 'x' } });
  assert.deepEqual([r.status, r.json.error], [401, 'room-session-expired']);
  r = await a.post('token', { roomKey: 'lobby-cafe', voiceRecovery: '1', authToken: 'wrong' });
  assert.deepEqual([r.status, r.json.error], [403, 'voice-auth-invalid']);
  r = await a.post('token', { roomKey: 'members-club', authToken: a.token });
  assert.deepEqual([r.status, r.json.error], [400, 'room-mismatch']);
  r = await a.post('token', { roomKey: 'lobby-cafe', authToken: a.token });
  assert.deepEqual([r.status, r.json.error], [503, 'livekit-not-configured']);

  const media = fakeMedia(server);
  r = await a.post('token', { roomKey: 'lobby-cafe', voiceRecovery: '1', authToken: a.token });
  assert.equal(r.status, 200);
  assert.equal(r.json.voiceRecovery, true);
  assert.equal(r.json.url, `ws://127.0.0.1:${server.ports.http}`);
  const grants = await checkToken(media.keys, r.json.token);
  assert.deepEqual([grants.identity, grants.room, grants.canPublish, grants.canSubscribe], [a.id, 'lobby-cafe', false, true]);
  r = await request('POST', '/api/v1/room/voice/token', {
    secure: true, body: { sessionId: a.id, roomKey: 'lobby-cafe', authToken: a.token },
  });
  assert.equal(r.json.url, `wss://127.0.0.1:${server.ports.https}`);
  // A holder's token carries the publish right.
  await a.post('request');
  r = await a.post('token', { roomKey: 'lobby-cafe', authToken: a.token });
  assert.equal((await checkToken(media.keys, r.json.token)).canPublish, true);
});

test('the floor: a grant, a queue, releases and the permission that follows the holder', async (t) => {
  const { request, server } = await withServer(t);
  const media = fakeMedia(server);
  const a = await member(request);
  const b = await member(request);
  const c = await member(request);
  let r = await a.post('request');
  assert.deepEqual([r.status, r.json.ok, r.json.queued, r.json.remainingSeconds], [200, true, false, 120]);
  assert.deepEqual(media.grants.at(-1), { ...media.grants.at(-1), identity: a.id, room: 'lobby-cafe', canPublish: true });
  r = await b.post('request');
  assert.deepEqual([r.json.queued, r.json.position], [true, 1]);
  r = await c.post('request');
  assert.deepEqual([r.json.queued, r.json.position], [true, 2]);
  r = await a.post('request');
  assert.equal(r.json.queued, false, 'asking again keeps the floor');
  let s = await c.state();
  assert.equal(s.voice.holderId, a.id);
  assert.deepEqual(s.voice.queue.map((q) => q.id), [b.id, c.id]);

  assert.equal((await a.post('release', { reason: 'client-button' })).json.ok, true);
  assert.deepEqual(media.grants.slice(-2).map((g) => [g.identity, g.canPublish]), [[a.id, false], [b.id, true]]);
  s = await c.state();
  assert.equal(s.voice.holderId, b.id, 'the first in the queue gets the floor');
  assert.deepEqual(s.voice.queue.map((q) => q.id), [c.id]);
  // A queued member who gives up leaves the queue; a release of nothing is fine.
  await c.post('release', { reason: 'client-button' });
  assert.deepEqual((await c.state()).voice.queue, []);
  assert.equal((await c.post('release')).json.ok, true);
  // The holder's session ends: the floor is free.
  await request('POST', '/__control/room/expire', { body: { sessionId: b.id } });
  s = await a.state();
  assert.equal(s.voice.holderId, '');
});

test('the floor follows the room settings: speaking time, queueing, whoCanTalk, a closed microphone', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request);
  const b = await member(request);
  await control(request, 'settings', { micTimeSeconds: 1 });
  let r = await a.post('request');
  assert.equal(r.json.remainingSeconds, 1);
  await b.post('request');
  await new Promise((res) => setTimeout(res, 1600));
  let s = await a.state();
  assert.equal(s.voice.holderId, b.id, 'the time limit hands the floor on');

  await control(request, 'settings', { micTimeSeconds: 0, micQueue: false });
  await b.post('release');
  r = await a.post('request');
  assert.equal(r.json.remainingSeconds, 0);
  s = await a.state();
  assert.equal(s.voice.unlimited, true);
  r = await b.post('request');
  assert.deepEqual([r.status, r.json.error], [409, 'floor-busy']);
  await a.post('release');

  await control(request, 'settings', { whoCanTalk: 'admins' });
  r = await a.post('request');
  assert.deepEqual([r.status, r.json.error], [403, 'voice-not-allowed']);
  await control(request, 'settings', { whoCanTalk: 'all' });
  await control(request, 'floor', { open: false });
  r = await b.post('request');
  assert.deepEqual([r.status, r.json.error], [403, 'microphone-closed']);
});

test('lease recovery: only the holder, from its own current media-server connection', async (t) => {
  const { request, server } = await withServer(t);
  const a = await member(request);
  const b = await member(request);
  let r = await a.post('recover', { authToken: a.token, participantSid: 'PA_1' });
  assert.deepEqual([r.status, r.json.error], [403, 'voice-lease-lost']);
  await a.post('request');
  r = await a.post('recover', { authToken: 'bad', participantSid: 'PA_1' });
  assert.equal(r.status, 401);
  r = await a.post('recover', { authToken: a.token });
  assert.equal(r.status, 400);
  const media = fakeMedia(server);
  r = await a.post('recover', { authToken: a.token, participantSid: 'PA_1' });
  assert.deepEqual([r.status, r.json.error], [409, 'livekit-recovery-pending'], 'not connected yet: the client tries again');
  media.joined.set(a.id, 'PA_2');
  r = await a.post('recover', { authToken: a.token, participantSid: 'PA_1' });
  assert.deepEqual([r.status, r.json.error], [400, 'participant-mismatch']);
  r = await a.post('recover', { authToken: a.token, participantSid: 'PA_2' });
  assert.equal(r.json.ok, true);
  assert.deepEqual(media.grants.at(-1), { ...media.grants.at(-1), identity: a.id, canPublish: true });
  r = await b.post('recover', { authToken: b.token, participantSid: 'PA_3' });
  assert.equal(r.status, 403);
});

test('activity reports are kept per session', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request);
  assert.equal((await a.post('activity', {})).status, 400);
  assert.equal((await a.post('activity', { active: true })).json.ok, true);
  const r = await request('GET', '/__control/voice/activity');
  assert.equal(r.json.activity[a.id].active, true);
});

test('entry tones: checked on upload, announced to the room, fetched by members of the room only', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request);
  const b = await member(request);
  const other = await member(request, { roomKey: 'members-club', mode: 1, password: 'club-pass' });

  for (const [what, body, type] of [
    ['RIFF prefix only', Buffer.concat([Buffer.from('RIFF'), Buffer.alloc(100)]), 'audio/wav'],
    ['stereo', wav({ channels: 2 }), 'audio/wav'],
    ['44.1 kHz', wav({ rate: 44100 }), 'audio/wav'],
    ['wrong RIFF size', wav({ riffSize: 5 }), 'audio/wav'],
    ['not audio/wav', wav(), 'application/octet-stream'],
  ]) {
    const r = await toneRequest(request, a, body, type);
    assert.deepEqual([r.status, r.json.error], [422, 'entry-tone-unavailable'], what);
  }
  assert.deepEqual((await a.state()).voice.holderId, '', 'a refused tone takes nothing');

  const tone = wav();
  const r = await toneRequest(request, a, tone);
  assert.deepEqual([r.status, r.json.queued], [200, false]);
  const s = await b.state();
  assert.equal(s.voice.holderId, a.id);
  assert.equal(s.voice.customEntryTone, true);
  const event = s.events.find((e) => e.type === 'micEntryTone');
  assert.ok(event, JSON.stringify(s.events));
  assert.match(event.toneId, /^[0-9a-f]{32}$/);
  assert.ok(event.remainingMs > 0 && event.remainingMs <= 8000);
  assert.equal(event.userId, a.id);

  const get = (m, id, token = m.token) => request('GET', `/api/v1/room/voice/entry-tone/${id}`,
    { headers: { 'x-ivra-session-id': m.id, 'x-ivra-private-token': token } });
  const got = await get(b, event.toneId);
  assert.equal(got.status, 200);
  assert.equal(got.headers['content-type'], 'audio/wav');
  assert.equal(Number(got.headers['content-length']), tone.length);
  assert.equal((await get(other, event.toneId)).status, 404, 'another room');
  assert.equal((await get(b, event.toneId, 'bad')).status, 401);
  assert.equal((await get(b, event.toneId.toUpperCase())).status, 404);
  assert.equal((await get(b, '0'.repeat(32))).status, 404);

  // A queued request with a tone is announced when the floor comes to it.
  const tone2 = await toneRequest(request, b, wav({ samples: 800 }));
  assert.equal(tone2.json.queued, true);
  await a.post('release');
  const s2 = await a.state();
  assert.equal(s2.voice.holderId, b.id);
  assert.equal(s2.events.filter((e) => e.type === 'micEntryTone').at(-1).userId, b.id);
});

test('canonical WAV check', () => {
  assert.equal(isEntryToneWav(wav()), true);
  assert.equal(isEntryToneWav(wav({ samples: 320000 })), true);
  assert.equal(isEntryToneWav(wav({ samples: 320001 })), false);
  assert.equal(isEntryToneWav(Buffer.concat([wav(), Buffer.alloc(2)])), false);
  assert.equal(isEntryToneWav(wav({ samples: 0 })), false);
  assert.equal(isEntryToneWav('RIFF'), false);
});

// The real signalling side of the stand-in media server (no media is sent, so Janus is not needed):
// a participant joined with the room's token sees its own permission follow the floor.
test('a grant reaches the holder as a participant update with canPublish, a release takes it back', async (t) => {
  const { request, server } = await withServer(t);
  const media = new MediaServer({ keys: createTokenKeys({}), janus: { close: async () => {} } });
  const signalling = http.createServer();
  media.attach(signalling);
  await new Promise((r) => signalling.listen(0, '127.0.0.1', r));
  server.state.media = media;
  t.after(() => new Promise((r) => signalling.close(r)));
  t.after(async () => { await media.close(); server.state.media = null; });

  const a = await member(request);
  const tok = await a.post('token', { roomKey: 'lobby-cafe', voiceRecovery: '1', authToken: a.token });
  const ws = new WebSocket(`ws://127.0.0.1:${signalling.address().port}/rtc?access_token=${tok.json.token}&auto_subscribe=0&protocol=15`);
  t.after(() => ws.terminate());
  const seen = [];   // [case, own canPublish, time]
  let waiters = [];
  ws.on('message', (data) => {
    const m = SignalResponse.fromBinary(new Uint8Array(data)).message;
    const own = m.case === 'join' ? m.value.participant : m.case === 'update' ? m.value.participants.find((p) => p.identity === a.id) : null;
    if (own) seen.push([m.case, own.permission.canPublish, Date.now(), own.sid]);
    for (const w of waiters) w();
  });
  const until = (pred, ms = 6000) => new Promise((resolve, reject) => {
    const check = () => { if (pred()) { clearTimeout(timer); waiters = waiters.filter((w) => w !== check); resolve(); } };
    const timer = setTimeout(() => reject(new Error(`not seen: ${JSON.stringify(seen)}`)), ms);
    waiters.push(check);
    check();
  });
  await until(() => seen.some((s) => s[0] === 'join'));
  assert.equal(seen[0][1], false, 'joins without the right to publish');

  const asked = Date.now();
  assert.equal((await a.post('request')).json.queued, false);
  await until(() => seen.some((s) => s[0] === 'update' && s[1] === true));
  const granted = seen.find((s) => s[0] === 'update' && s[1] === true);
  assert.ok(granted[2] - asked < 6000);

  // The lease is claimed back with the participant's own sid.
  const r = await a.post('recover', { authToken: a.token, participantSid: seen[0][3] });
  assert.equal(r.json.ok, true);

  await a.post('release', { reason: 'client-button' });
  await until(() => seen.at(-1)[1] === false);
});
