// Simulated members scripted through the control endpoint, the gentle activity of manual runs,
// session expiry and the user profile.
import test from 'node:test';
import assert from 'node:assert/strict';

import { hubOf } from '../src/room_hub.js';
import { activityStep, startSimulation, SIM_MEMBERS } from '../src/room_sim.js';
import { login, withServer } from './helpers.js';

const control = (request, path, body) => request('POST', `/__control/room/${path}`, { body });

async function session(request, over = {}) {
  const r = await login(request, over);
  const id = r.json.sessionId;
  const first = (await request('GET', `/api/v1/room/state?sessionId=${id}`)).json;
  const s = { id, cursor: first.cursor, tag: first.stateTag };
  s.poll = async (waitMs = 0) => {
    const r2 = await request('GET', `/api/v1/room/state?sessionId=${id}&after=${s.cursor}&stateTag=${s.tag}&waitMs=${waitMs}`);
    s.cursor = r2.json.cursor;
    s.tag = r2.json.stateTag;
    return r2.json;
  };
  return s;
}

// A small deterministic number source for the activity.
function sequence(values) {
  let i = 0;
  return () => values[i++ % values.length];
}

test('scripted members join, talk, raise hands, take the floor, change and leave', async (t) => {
  const { request } = await withServer(t);
  const me = await session(request, { username: 'alice' });
  const join = await control(request, 'join', { username: 'Karim', avatar: 17, role: 'moderator', status: 2 });
  assert.equal(join.json.ok, true);
  const karim = join.json.id;
  const hana = (await control(request, 'join', { username: 'Hana', identityKind: 'protected' })).json.id;

  let r = await me.poll();
  assert.equal(r.delta, false);
  assert.deepEqual(r.events.map((e) => `${e.action}:${e.user.username}`), ['joined:Karim', 'joined:Hana']);
  const k = r.users.find((u) => u.id === karim);
  assert.equal(k.role, 'moderator');
  assert.equal(k.status, 2);
  assert.ok(r.users.find((u) => u.id === hana).sourceFlags.includes('r'));

  // By id or by name; lines and typing are deltas.
  await control(request, 'say', { from: 'karim', text: 'مرحبا', textColor: '#336699' });
  await control(request, 'say', { from: hana, text: 'only you', toUserId: me.id });
  await control(request, 'typing', { from: 'Hana' });
  r = await me.poll();
  assert.equal(r.delta, true);
  assert.deepEqual(r.events.map((e) => [e.type, e.text ?? e.fromUserId]), [['message', 'مرحبا'], ['message', 'only you'], ['typing', hana]]);
  assert.equal(r.events[1].private, true);

  await control(request, 'hand', { user: 'Hana' });
  r = await me.poll();
  assert.deepEqual(r.voice.queue.map((q) => q.id), [hana]);
  await control(request, 'floor', { holder: 'Hana', duplex: ['Karim'], remainingSeconds: 90, by: 'Karim' });
  r = await me.poll();
  assert.equal(r.voice.holderId, hana);
  assert.equal(r.voice.holderName, 'Hana');
  assert.deepEqual(r.voice.queue, [], 'the holder leaves the queue');
  assert.deepEqual(r.voice.duplex.map((d) => d.id), [karim]);
  assert.ok(r.voice.remainingSeconds > 80 && r.voice.remainingSeconds <= 90);
  assert.deepEqual(r.events.map((e) => [e.type, e.action, e.actor.username, e.user.username]), [['moderation', 'micGive', 'Karim', 'Hana']]);
  assert.equal(r.users[0].id !== undefined, true);

  await control(request, 'member', { user: 'Karim', status: 5, avatar: 30, profileMood: 'away' });
  r = await me.poll();
  const k2 = r.users.find((u) => u.id === karim);
  assert.deepEqual([k2.status, k2.avatar, k2.profileMood], [5, 30, 'away']);

  await control(request, 'leave', { user: 'Hana' });
  r = await me.poll();
  assert.deepEqual(r.events.map((e) => `${e.action}:${e.user.username}`), ['left:Hana']);
  assert.equal(r.voice.holderId, '', 'a holder who leaves drops the floor');
  assert.equal(r.users.some((u) => u.id === hana), false);

  const refusals = [
    ['say', { from: 'nobody', text: 'x' }, 404, 'member-not-found'],
    ['join', { avatar: 1 }, 400, 'member-needs-username'],
    ['hand', { roomKey: 'no-room', user: 'Karim' }, 404, 'room-not-found'],
    ['event', { event: { text: 'no type' } }, 400, 'event-needs-type'],
    ['kick', { sessionId: 'nobody' }, 404, 'session-not-found'],
  ];
  for (const [path, body, status, error] of refusals) {
    const x = await control(request, path, body);
    assert.equal(x.status, status, path);
    assert.equal(x.json.error, error, path);
  }
});

test('settings, raw events and a moderator seen by a moderator', async (t) => {
  const { request } = await withServer(t);
  const master = await session(request, { username: 'rami', roomKey: 'members-club', mode: 2, password: 'club-pass', password2: 'rami-pass' });
  const guest = await login(request, { username: 'visitor', roomKey: 'members-club', mode: 1, password: 'club-pass' });
  await control(request, 'settings', { roomKey: 'members-club', title: 'Evening talk', welcome: 'Hi %name%', color: '#224466', desktopTextStyle: 'classic' });
  await control(request, 'event', { roomKey: 'members-club', event: { type: 'clearText', actor: { id: 'x', username: 'rami' } } });
  await control(request, 'event', { roomKey: 'members-club', event: { type: 'gamesInvite', toUserId: guest.json.sessionId }, only: [guest.json.sessionId] });
  const r = await master.poll();
  assert.equal(r.delta, false);
  assert.equal(r.room.settings.title, 'Evening talk');
  assert.equal(r.room.settings.welcome, 'Hi %name%');
  assert.equal(r.room.settings.desktopTextStyle, 'classic');
  assert.equal(r.room.color, '#224466');
  assert.equal(r.voice.canManage, true);
  assert.deepEqual(r.events.map((e) => e.type), ['presence', 'clearText'], 'an event for another member stays with it');
  const visitor = r.users.find((u) => u.id === guest.json.sessionId);
  assert.deepEqual(visitor.targetUserActions, { canKick: true, canDeviceBan: true, canMute: true, canWarn: true });
  assert.equal(r.users.find((u) => u.id === master.id).targetUserActions, undefined, 'none on oneself');
});

test('the gentle activity keeps a dozen members busy', async (t) => {
  const { server, request } = await withServer(t);
  const hub = hubOf(server.db, server.state);
  const room = hub.roomByKey('lobby-cafe');
  const stop = startSimulation(hub, ['lobby-cafe'], { intervalMs: 60000 });
  t.after(stop);
  assert.equal(room.sims.size, 12);
  assert.ok(room.voice.holderId && room.voice.queue.length === 1, 'one on the microphone, one waiting');
  const me = await session(request, { username: 'alice' });
  assert.equal((await request('GET', '/api/v1/rooms')).json.rooms.find((x) => x.rkey === 'lobby-cafe').users, 13);

  // Each kind of step, in turn: say, status, hand, floor, leave (with more than ten present), join.
  const kinds = [];
  for (const roll of [0.1, 0.6, 0.75, 0.85, 0.95]) kinds.push(activityStep(hub, room, sequence([0, roll, 0.1])));
  kinds.push(activityStep(hub, room, sequence([0, 0.95, 0.9])));
  assert.deepEqual(kinds, ['say', 'status', 'hand', 'floor', 'leave', 'join']);
  const r = await me.poll();
  assert.equal(r.delta, false);
  assert.deepEqual(r.events.map((e) => e.type), ['message', 'presence', 'presence']);
  assert.equal(r.users.length, 13);
  assert.ok(SIM_MEMBERS.some((m) => m.username === r.events[2].user.username));

  // Turned on through the control endpoint, it produces events by itself.
  await control(request, 'activity', { intervalMs: 20 });
  const before = room.seq;
  await new Promise((resolve) => setTimeout(resolve, 300));
  await control(request, 'activity', { on: false });
  assert.ok(room.seq > before || room.version > 0);
  const state = (await request('GET', '/__control/room')).json;
  assert.equal(state.activity, false);
  assert.ok(state.members.length >= 11);

  await control(request, 'activity', { intervalMs: 20 });
  await control(request, 'reset', {});
  const seq = room.seq;
  await new Promise((resolve) => setTimeout(resolve, 100));
  assert.equal(room.seq, seq, 'a reset stops the activity');
  const after = await me.poll();
  assert.deepEqual(after.users.map((u) => u.id), [me.id]);
  assert.equal(after.voice.holderId, '');
  assert.deepEqual(after.voice.queue, []);
});

test('a session that stops polling leaves the room; one that polls stays', async (t) => {
  const { request } = await withServer(t);
  await request('POST', '/__control/room/config', { body: { sessionTtlMs: 300 } });
  const watcher = await session(request, { username: 'watcher' });
  const sleeper = await session(request, { username: 'sleeper' });
  await watcher.poll();
  const held = watcher.poll(2500);
  const r = await held;
  assert.equal(r.delta, false, 'the leave woke the held poll');
  assert.deepEqual(r.events.map((e) => `${e.action}:${e.user.username}`), ['left:sleeper']);
  const gone = await request('GET', `/api/v1/room/state?sessionId=${sleeper.id}`);
  assert.equal(gone.status, 401);
  assert.equal(gone.json.ended, undefined);
  assert.equal((await request('GET', `/api/v1/room/state?sessionId=${watcher.id}`)).status, 200);
});

test('user profiles: registered members only, views recorded and told to the member', async (t) => {
  const { request } = await withServer(t);
  const me = await session(request, { username: 'alice' });
  const royal = await session(request, { username: 'Royal', mode: 2, password: 'royal-pass', password2: 'royal-pass' });
  const sim = (await control(request, 'join', { username: 'Layla', identityKind: 'premium', profileMood: 'hi', profile: { realName: 'Layla K', stats: { views: '4' } } })).json.id;
  const profile = (sid, uid, view = '') => request('GET', `/api/v1/room/user/profile?sessionId=${sid}&userId=${encodeURIComponent(uid)}${view}`);

  assert.equal((await profile(royal.id, me.id)).json.error, 'registered-account-required');
  assert.equal((await profile(me.id, 'nobody')).status, 404);
  assert.equal((await profile('nobody', sim)).status, 401);
  const layla = (await profile(me.id, sim, '&recordView=1')).json;
  assert.equal(layla.ok, true);
  assert.equal(layla.own, false);
  assert.equal(layla.profile.realName, 'Layla K');
  assert.equal(layla.profile.stats.views, '5');
  assert.equal(layla.user.profileMood, 'hi');
  assert.equal(layla.profile.social.length, 5);

  await royal.poll();
  await me.poll();
  const seen = (await profile(me.id, royal.id, '&recordView=1')).json;
  assert.equal(seen.profile.stats.views, '1');
  const own = (await profile(royal.id, royal.id, '&recordView=1')).json;
  assert.equal(own.own, true);
  assert.equal(own.profile.stats.views, '1', 'looking at oneself is no view');
  const r = await royal.poll();
  assert.deepEqual(r.events.map((e) => [e.type, e.toUserId, e.from.id]), [['profileViewed', royal.id, me.id]]);
  assert.deepEqual((await me.poll()).events, [], 'the viewer is not told');
});

test('a master sees join requests at once and may clear the chat; a guest may not', async (t) => {
  const { request } = await withServer(t);
  const master = await session(request, { username: 'rami', roomKey: 'members-club', mode: 2, password: 'club-pass', password2: 'rami-pass' });
  const member = await session(request, { username: 'mona', roomKey: 'members-club', mode: 1, password: 'club-pass' });
  await master.poll();
  await member.poll();
  await request('POST', '/__control/login', { body: { rooms: [{ roomKey: 'members-club', gate: { polls: 1, outcome: 'accept' } }] } });
  const held = master.poll(3000);
  await new Promise((r) => setTimeout(r, 30));
  const asked = await login(request, { username: 'knocker', roomKey: 'members-club', mode: 1, password: 'club-pass' });
  assert.equal(asked.json.error, 'gate-pending');
  const r = await held;
  assert.deepEqual(r.gateRequests.map(({ id, username }) => ({ id, username })), [{ id: asked.json.gateRequestId, username: 'knocker' }]);
  assert.equal((await member.poll()).gateRequests.length, 0, 'only masters and root see them');

  const refused = await request('POST', '/api/v1/room/clear-text', { body: { sessionId: member.id } });
  assert.equal(refused.json.error, 'clear-text-not-allowed');
  assert.equal((await request('POST', '/api/v1/room/clear-text', { body: { sessionId: master.id } })).json.ok, true);
  const cleared = await member.poll();
  assert.deepEqual(cleared.events.map((e) => [e.type, e.actor.id]), [['clearText', master.id]]);
});

test('the simulated royal members have portraits to fetch', async (t) => {
  const { request, server } = await withServer(t);
  const hub = hubOf(server.db, server.state);
  startSimulation(hub, ['lobby-cafe'], { intervalMs: 60000 })();
  const urls = [...hub.roomByKey('lobby-cafe').sims.values()].filter((m) => m.identityKind === 'premium').map((m) => m.profilePhotoUrl);
  assert.ok(urls.length >= 2);
  for (const url of urls) {
    const r = await new Promise((resolve, reject) => {
      import('node:http').then(({ default: http }) => http.get({ host: '127.0.0.1', port: server.ports.http, path: url }, (res) => {
        const parts = [];
        res.on('data', (c) => parts.push(c)).on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body: Buffer.concat(parts) }));
      }).on('error', reject));
    });
    assert.equal(r.status, 200, url);
    assert.equal(r.type, 'image/png');
    assert.deepEqual([...r.body.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.deepEqual([r.body.readUInt32BE(16), r.body.readUInt32BE(20)], [96, 96]);
    const idatLength = r.body.readUInt32BE(33);
    assert.equal(r.body.toString('ascii', 37, 41), 'IDAT');
    const { inflateSync } = await import('node:zlib');
    assert.equal(inflateSync(r.body.subarray(41, 41 + idatLength)).length, 96 * (1 + 96 * 3));
  }
  for (const bad of ['/uploads/portraits/..%2Fdb.png', '/uploads/portraits/Layla.PNG', '/uploads/portraits/x.gif'])
    assert.equal((await request('GET', bad)).status, 404, bad);
});
