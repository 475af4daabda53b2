// The room state long-poll: snapshots and deltas, held polls, cursors, the end of a session and
// its replacement by a re-login, and scripted faults answering held polls.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

const control = (request, path, body) => request('POST', `/__control/room/${path}`, { body });

// A room client: logs in, keeps its cursor and tag, and polls like the room window does.
async function client(request, over = {}) {
  const r = await login(request, { username: `user${Math.random().toString(36).slice(2, 8)}`, ...over });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const c = { id: r.json.sessionId, token: r.json.privateMediaAuthToken, resumeToken: r.json.resumeToken, cursor: null, tag: '' };
  c.poll = async (waitMs = 5000) => {
    let path = `/api/v1/room/state?sessionId=${encodeURIComponent(c.id)}`;
    if (c.cursor !== null) path += `&after=${c.cursor}`;
    if (c.cursor !== null && c.tag) path += `&stateTag=${encodeURIComponent(c.tag)}&waitMs=${waitMs}`;
    const started = Date.now();
    const res = await request('GET', path, { headers: { 'x-ivra-private-token': c.token } });
    res.ms = Date.now() - started;
    if (res.status === 200 && res.json?.ok) {
      c.cursor = res.json.cursor;
      c.tag = res.json.stateTag;
    }
    return res;
  };
  await c.poll();
  return c;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('the first reply is a full snapshot with what the room window reads', async (t) => {
  const { request } = await withServer(t);
  await control(request, 'settings', { welcome: '  ', desktopTheme: ['#101010', '#202020', '#303030', '#404040', '#505050'] });
  const layla = (await control(request, 'join', { username: 'Layla', identityKind: 'premium', profileMood: 'mood', nameStyle: 3, avatar: 70 })).json.id;
  await control(request, 'hand', { user: 'Layla' });
  const r = await login(request, { username: 'rami', roomKey: 'members-club', mode: 2, password: 'club-pass', password2: 'rami-pass' });
  const master = (await request('GET', `/api/v1/room/state?sessionId=${r.json.sessionId}`)).json;
  assert.equal(master.ok, true);
  assert.equal(master.session.role, 'master');
  assert.equal(master.session.userMenuCapabilities.canKick, true);

  const c = await login(request, { username: 'alice', avatar: 7, privateRejoinSecret: 'secret-1' });
  const snap = (await request('GET', `/api/v1/room/state?sessionId=${c.json.sessionId}`)).json;
  assert.equal(snap.delta, false);
  for (const k of ['session', 'room', 'users', 'voice', 'cursor', 'stateTag', 'pollWaitMs', 'serverTime', 'events'])
    assert.ok(k in snap, k);
  assert.ok(snap.pollWaitMs > 0);
  assert.deepEqual(snap.events, [], 'a first snapshot carries no history');
  assert.equal(snap.session.avatar, 7);
  assert.equal(snap.session.permissions.sendText, true);
  assert.equal(snap.session.permissions.manageRoom, false);
  assert.equal(snap.room.name, 'Cafe');
  assert.equal(snap.room.settings.desktopTheme.length, 5);
  const ids = snap.users.map((u) => u.id);
  assert.ok(ids.includes(c.json.sessionId) && ids.includes(layla));
  const me = snap.users.find((u) => u.id === c.json.sessionId);
  assert.equal(me.privateRejoinKey.length > 0, true);
  const royal = snap.users.find((u) => u.id === layla);
  assert.deepEqual(royal.identity, { kind: 'premium' });
  assert.equal(royal.avatar, 54, 'avatars are clamped to the pictures that exist');
  assert.ok(royal.sourceFlags.includes('\u02EB'));
  assert.equal(royal.profileMood, 'mood');
  assert.equal(royal.nameStyle, 3);
  assert.equal(royal.targetUserActions, undefined, 'a guest gets no moderation actions on others');
  for (const k of ['username', 'role', 'status', 'color', 'permissions', 'cameraPublishing', 'profilePhotoUrl'])
    assert.ok(k in royal, k);
  assert.deepEqual(snap.voice.queue.map((q) => q.id), [layla]);
  assert.equal(snap.voice.holderId, '');
});

test('a join reaches a held poll at once, as a snapshot carrying the presence event', async (t) => {
  const { request } = await withServer(t);
  const a = await client(request, { username: 'alice' });
  const held = a.poll(5000);
  await sleep(50);
  const b = await client(request, { username: 'bob' });
  const r = await held;
  assert.ok(r.ms < 1000, `delivered after ${r.ms} ms`);
  assert.equal(r.json.delta, false);
  assert.ok(r.json.users.some((u) => u.id === b.id));
  const joined = r.json.events.filter((e) => e.type === 'presence');
  assert.equal(joined.length, 1);
  assert.equal(joined[0].action, 'joined');
  assert.equal(joined[0].user.id, b.id);
  assert.equal(joined[0].user.username, 'bob');
  assert.ok(joined[0].at);

  // Nothing new: both polls are held until their wait ends, then answer an empty delta.
  const [ra, rb] = await Promise.all([a.poll(300), b.poll(300)]);
  for (const x of [ra, rb]) {
    assert.equal(x.json.delta, true);
    assert.deepEqual(x.json.events, []);
    assert.ok(x.ms >= 250, `answered after ${x.ms} ms`);
  }
});

test('chat lines and typing come as deltas; private ones reach only the two ends', async (t) => {
  const { request } = await withServer(t);
  const a = await client(request, { username: 'alice' });
  const b = await client(request, { username: 'bob' });
  const c = await client(request, { username: 'carol' });
  for (const x of [a, b, c]) await x.poll(0);

  const polls = [a.poll(3000), b.poll(3000), c.poll(3000)];
  await sleep(30);
  const sent = await request('POST', '/api/v1/room/message', { body: { sessionId: a.id, text: 'hello all', textColor: '#112233', textBold: true } });
  assert.equal(sent.json.ok, true);
  for (const r of await Promise.all(polls)) {
    assert.equal(r.json.delta, true);
    assert.equal(r.json.events.length, 1);
    const e = r.json.events[0];
    assert.equal(e.type, 'message');
    assert.equal(e.text, 'hello all');
    assert.equal(e.from.id, a.id);
    assert.equal(e.private, false);
    assert.equal(e.textColor, '#112233');
    assert.equal(e.textBold, true);
  }

  await request('POST', '/api/v1/room/message', { body: { sessionId: a.id, text: 'psst', toUserId: b.id } });
  await request('POST', '/api/v1/room/typing', { body: { sessionId: a.id, typing: true, toUserId: b.id } });
  await request('POST', '/api/v1/room/typing', { body: { sessionId: a.id, typing: true } });
  const [ra, rb, rc] = await Promise.all([a.poll(0), b.poll(0), c.poll(0)]);
  assert.deepEqual(rb.json.events.map((e) => e.type), ['message', 'typing', 'typing']);
  assert.equal(rb.json.events[0].toUserId, b.id);
  assert.equal(rb.json.events[1].private, true);
  assert.equal(ra.json.events.length, 3, 'the sender sees its own private events');
  assert.deepEqual(rc.json.events.map((e) => [e.type, e.fromUserId]), [['typing', a.id]], 'a third member sees the public typing only');
  assert.equal(rc.json.cursor, rb.json.cursor, 'hidden events still advance the cursor');

  const wheel = await request('POST', '/api/v1/room/message', { body: { sessionId: a.id, interactiveEmoji: 'luckyWheel', toUserId: b.id } });
  assert.equal(wheel.json.ok, true);
  const w = (await b.poll(0)).json.events[0];
  assert.equal(w.type, 'privateLuckyWheel');
  assert.ok(w.luckyWheel.result >= 1 && w.luckyWheel.result <= 100);
  const stranger = await request('POST', '/api/v1/room/message', { body: { sessionId: a.id, text: 'x', toUserId: 'nobody' } });
  assert.equal(stranger.json.error, 'user-not-in-room');
});

test('the hold ends at the wait the poll asks for, never later than pollWaitMs', async (t) => {
  const { request } = await withServer(t);
  const a = await client(request);
  await request('POST', '/__control/room/config', { body: { pollWaitMs: 200 } });
  const r = await a.poll(15000);
  assert.equal(r.json.delta, true);
  assert.equal(r.json.pollWaitMs, 200);
  assert.ok(r.ms >= 150 && r.ms < 2000, `held ${r.ms} ms`);
  // A poll without a tag (or wait) is answered at once.
  const quick = await request('GET', `/api/v1/room/state?sessionId=${a.id}&after=${a.cursor}`);
  assert.equal(quick.json.delta, false, 'no tag: a snapshot');
});

test('a cursor the room cannot continue from gets a snapshot again', async (t) => {
  const { request } = await withServer(t);
  const a = await client(request);
  await request('POST', '/__control/room/config', { body: { eventsKept: 2 } });
  const old = a.cursor;
  for (let i = 0; i < 5; i++) await control(request, 'event', { event: { type: 'vote', n: i } });
  const cases = [
    ['older than the kept events', old, true],
    ['ahead of the room', old + 100, true],
    ['the last kept event', old + 4, false],
  ];
  for (const [name, after, snapshot] of cases) {
    const r = await request('GET', `/api/v1/room/state?sessionId=${a.id}&after=${after}&stateTag=${a.tag}&waitMs=0`);
    assert.equal(r.json.delta, !snapshot, name);
    if (snapshot) assert.deepEqual(r.json.events, [], name);
    else assert.deepEqual(r.json.events.map((e) => e.n), [4], name);
  }
});

test('401 without "ended" for unknown, left and expired sessions; with it for a kick or ban', async (t) => {
  const { request } = await withServer(t);
  const unknown = await request('GET', '/api/v1/room/state?sessionId=no-such-session');
  assert.equal(unknown.status, 401);
  assert.deepEqual(unknown.json, { ok: false, error: 'room-session-expired' });

  const watcher = await client(request, { username: 'watcher' });
  const left = await client(request, { username: 'leaver' });
  const expired = await client(request, { username: 'sleeper' });
  const kicked = await client(request, { username: 'kicked' });
  const banned = await client(request, { username: 'banned' });
  const closed = await client(request, { username: 'closed' });
  await watcher.poll(0);

  assert.equal((await request('POST', '/api/v1/room/leave', { body: { sessionId: left.id } })).json.ok, true);
  assert.equal((await control(request, 'expire', { sessionId: expired.id })).json.ok, true);
  await kicked.poll(0);
  const held = kicked.poll(5000);
  await sleep(30);
  assert.equal((await control(request, 'kick', { sessionId: kicked.id, by: 'rami' })).json.ok, true);
  const k = await held;
  assert.ok(k.ms < 1000, 'a held poll of the kicked session ends at once');
  assert.equal((await control(request, 'kick', { sessionId: banned.id, by: 'rami', action: 'ban', origin: 'server', seconds: 600 })).json.ok, true);
  assert.equal((await control(request, 'kick', { user: 'closed', action: 'roomClosed', origin: 'server', by: 'server' })).json.ok, true);
  assert.equal((await control(request, 'kick', { sessionId: watcher.id, action: 'x y' })).status, 400);

  const cases = [
    [left, undefined],
    [expired, undefined],
    [kicked, { action: 'kick', origin: 'room', by: 'rami' }],
    [banned, { action: 'ban', origin: 'server', by: 'rami' }],
    [closed, { action: 'roomClosed', origin: 'server', by: 'server' }],
  ];
  for (const [c, ended] of cases) {
    const r = await c.poll(0);
    assert.equal(r.status, 401);
    assert.equal(r.json.error, 'room-session-expired');
    assert.deepEqual(r.json.ended, ended);
  }
  assert.equal(k.status, 401);
  assert.equal(k.json.ended.action, 'kick');

  const seen = (await watcher.poll(0)).json;
  assert.equal(seen.delta, false);
  assert.ok(!seen.users.some((u) => [left.id, expired.id, kicked.id, banned.id, closed.id].includes(u.id)));
  const acts = seen.events.map((e) => (e.type === 'presence' ? `${e.action}:${e.user.username}` : `${e.type}:${e.action}:${e.user.username}:${e.actor.username}`));
  assert.deepEqual(acts, ['left:leaver', 'left:sleeper', 'moderation:kick:kicked:rami', 'moderation:ban:banned:rami', 'left:closed']);
  assert.equal((await login(request, { username: 'banned' })).json.error, 'user-banned-from-room');
  assert.equal((await request('POST', '/api/v1/room/leave', { body: { sessionId: left.id } })).status, 401);
});

test('a re-login with the resume token replaces the session quietly', async (t) => {
  const { request } = await withServer(t);
  const watcher = await client(request, { username: 'watcher' });
  const old = await client(request, { username: 'alice', privateRejoinSecret: 'rs' });
  await control(request, 'floor', { holder: old.id });
  await watcher.poll(0);
  await old.poll(0);
  const heldOld = old.poll(5000);
  const heldWatcher = watcher.poll(5000);
  await sleep(30);
  const again = await login(request, { username: 'alice', resumeToken: old.resumeToken, privateRejoinSecret: 'rs' });
  assert.equal(again.json.ok, true);
  assert.notEqual(again.json.sessionId, old.id);

  const o = await heldOld;
  assert.equal(o.status, 401);
  assert.equal(o.json.ended, undefined, 'the old session is gone, not thrown out');
  const w = await heldWatcher;
  assert.equal(w.json.delta, false);
  const ids = w.json.users.map((u) => u.id);
  assert.ok(ids.includes(again.json.sessionId) && !ids.includes(old.id));
  assert.deepEqual(w.json.events, [], 'no leave or join is announced');
  assert.equal(w.json.voice.holderId, again.json.sessionId, 'the floor follows the new session');
  const before = (await request('GET', `/__control/room`)).json.members.find((m) => m.username === 'alice');
  assert.equal(before.privateRejoinKey.length > 0, true);

  // A login without the token is another person of the same name: both stay.
  const other = await login(request, { username: 'alice' });
  const members = (await request('GET', '/__control/room')).json.members.filter((m) => m.username === 'alice');
  assert.equal(members.length, 2);
  assert.ok(members.some((m) => m.id === other.json.sessionId));
});

test('status, avatar and speaker mute reach the others as a fresh snapshot', async (t) => {
  const { request } = await withServer(t);
  const a = await client(request, { username: 'alice' });
  const b = await client(request, { username: 'bob' });
  await a.poll(0);
  const held = a.poll(5000);
  await sleep(30);
  assert.equal((await request('POST', '/api/v1/room/status', { body: { sessionId: b.id, status: 3, avatar: 99 } })).json.ok, true);
  const r = await held;
  assert.ok(r.ms < 1000);
  assert.equal(r.json.delta, false);
  const bob = r.json.users.find((u) => u.id === b.id);
  assert.equal(bob.status, 3);
  assert.equal(bob.avatar, 54);
  await request('POST', '/api/v1/room/status', { body: { sessionId: b.id, playbackMuted: true } });
  assert.ok((await a.poll(0)).json.users.find((u) => u.id === b.id).sourceFlags.includes('~'));
  const bad = [{ status: 8 }, { status: 'busy' }, { avatar: 1.5 }, { playbackMuted: 'yes' }];
  for (const body of bad)
    assert.equal((await request('POST', '/api/v1/room/status', { body: { sessionId: b.id, ...body } })).status, 400, JSON.stringify(body));
  assert.equal((await request('POST', '/api/v1/room/status', { body: { sessionId: 'gone', status: 1 } })).status, 401);
});

test('a scripted fault answers a poll that is already held', async (t) => {
  const { request } = await withServer(t);
  const a = await client(request);
  const cases = [
    [{ status: 408, body: { ok: false, error: 'timeout' } }, 408],
    [{ status: 425, body: { ok: false, error: 'too-early' } }, 425],
    [{ status: 429, retryAfter: 7 }, 429],
    [{ status: 502, body: { ok: false, error: 'bad-gateway' } }, 502],
    [{ action: 'html-500' }, 500],
    [{ status: 200, contentType: 'text/html', body: '<html>portal</html>' }, 200],
  ];
  for (const [fault, status] of cases) {
    const held = a.poll(5000);
    await sleep(30);
    await request('POST', '/__control/faults', { body: { path: '/api/v1/room/state', times: 1, ...fault } });
    const r = await held;
    assert.equal(r.status, status, JSON.stringify(fault));
    assert.ok(r.ms < 1000, `answered after ${r.ms} ms`);
    if (status === 429) {
      assert.equal(r.headers['retry-after'], '7');
      assert.deepEqual(r.json, { ok: false, error: 'rate-limited', retryAfter: 7 });
    }
    if (fault.contentType) assert.equal(r.json, null, 'not JSON');
  }
  // The next poll is served normally again.
  const ok = await a.poll(0);
  assert.equal(ok.status, 200);
  // A fault scripted before the poll answers it at once, as for every path.
  await request('POST', '/__control/faults', { body: { path: '/api/v1/room/login', times: 1, status: 429, retryAfter: 0.5, error: 'slow-down' } });
  const limited = await login(request);
  assert.equal(limited.status, 429);
  assert.equal(limited.json.retryAfter, 0.5);
  assert.equal(limited.headers['retry-after'], '1');
});

test('a client that goes away mid-hold frees its poll at once', async (t) => {
  const { server, request } = await withServer(t);
  const a = await client(request);
  const http = await import('node:http');
  const req = http.request({ host: '127.0.0.1', port: server.ports.http, method: 'GET', agent: false,
    path: `/api/v1/room/state?sessionId=${a.id}&after=${a.cursor}&stateTag=${a.tag}&waitMs=10000`,
    headers: { 'x-ivra-private-token': a.token } });
  req.on('error', () => {});
  req.end();
  const held = async () => (await request('GET', '/__control/room')).json.heldPolls;
  for (let i = 0; i < 50 && (await held()) === 0; i++) await sleep(10);
  assert.equal(await held(), 1);
  req.destroy();
  for (let i = 0; i < 50 && (await held()) !== 0; i++) await sleep(10);
  assert.equal(await held(), 0);
});
