// The server's work per request stays bounded: short calls refuse a large body before reading and
// parsing it, text limits are counted without splitting a long text, body members that are objects
// where a text or number belongs are refused rather than failing the server, and what is kept of
// the private-state reports is bounded per session and in all.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';

import { login, withServer } from './helpers.js';
import { PRIVATE_STATES_KEPT } from '../src/api/profile.js';
import { SHORT_BODY_BYTES, codePointsAtMost } from '../src/text_limits.js';

const club = { roomKey: 'members-club', password: 'club-pass' };

async function member(request, over) {
  const r = await login(request, { ...club, clientId: `client-${over.username}`, ...over });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  return { id: r.json.sessionId, token: r.json.privateMediaAuthToken };
}

test('short calls refuse a body above their limit before reading it', async (t) => {
  const { request } = await withServer(t);
  const rami = await member(request, { username: 'rami', mode: 2, password2: 'rami-pass' });
  const badr = await member(request, { username: 'badr', mode: 1 });
  const long = 'x'.repeat(SHORT_BODY_BYTES);
  const calls = [
    ['/api/v1/room/message', { sessionId: rami.id, text: long }],
    ['/api/v1/room/typing', { sessionId: rami.id, typing: true, pad: long }],
    ['/api/v1/room/broadcast', { sessionId: rami.id, text: long }],
    ['/api/v1/room/user/action', { sessionId: rami.id, userId: badr.id, action: 'warn', text: long }],
    ['/api/v1/room/friends/send', { sessionId: rami.id, peerId: 'x', text: long }],
    ['/api/v1/room/private-state', { sessionId: rami.id, mode: 0, tabs: [long] }],
    ['/api/v1/room/private-media/group/message', { sessionId: rami.id, authToken: rami.token, groupId: 'g', text: long }],
    ['/api/v1/room/settings', { sessionId: rami.id, settings: { title: long } }],
    ['/api/v1/room/profile', { sessionId: rami.id, profile: { realName: long } }],
    ['/api/v1/room/login', { ...club, username: long, mode: 1 }],
    ['/api/v1/room/gate/cancel', { roomKey: 'gate-room', gateRequestId: long }],
  ];
  for (const [path, body] of calls) {
    const r = await request('POST', path, { body });
    assert.deepEqual([r.status, r.json], [413, { ok: false, error: 'request-too-large' }], path);
  }
  // Nothing of the refused calls reached the room.
  const state = (await request('GET', `/api/v1/room/state?sessionId=${badr.id}`)).json;
  assert.equal(state.users.find((u) => u.id === rami.id).username, 'rami');
  assert.equal((await request('POST', '/api/v1/room/message', { body: { sessionId: rami.id, text: 'short' } })).json.ok, true);
});

test('text limits count code points, and a long text is refused without being split', async (t) => {
  const astral = '\u{1F600}';
  const cases = [
    ['', 350, true], ['a'.repeat(350), 350, true], ['a'.repeat(351), 350, false],
    [astral.repeat(350), 350, true], [astral.repeat(351), 350, false], [`${astral.repeat(349)}ab`, 350, false],
    [`${'a'.repeat(349)}${astral}`, 350, true], ['\ud83d'.repeat(350), 350, true],
  ];
  for (const [text, max, want] of cases) assert.equal(codePointsAtMost(text, max), want, `${text.length} units`);
  // A text of many megabytes is decided by its length: iterating it would throw here.
  const huge = 'm'.repeat(8 * 1024 * 1024);
  const iterate = String.prototype[Symbol.iterator];
  String.prototype[Symbol.iterator] = () => { throw new Error('split'); };
  try {
    assert.equal(codePointsAtMost(huge, 350), false);
  } finally {
    String.prototype[Symbol.iterator] = iterate;
  }

  const { request } = await withServer(t);
  const s = (await login(request)).json;
  const say = (text) => request('POST', '/api/v1/room/message', { body: { sessionId: s.sessionId, text } });
  assert.equal((await say(astral.repeat(350))).json.ok, true);
  assert.equal((await say(astral.repeat(351))).json.error, 'message-too-long');
  assert.equal((await say('\u0645'.repeat(20000))).json.error, 'message-too-long');
});

test('an object where a text or number belongs is a bad request, not a server fault', async (t) => {
  const { request } = await withServer(t);
  const evil = { toString: 1 };
  const logins = ['username', 'roomKey', 'clientId', 'deviceKey', 'password', 'password2', 'resumeToken', 'gateRequestId'];
  for (const field of logins) {
    const r = await request('POST', '/api/v1/room/login', { body: { username: 'alice', roomKey: 'lobby-cafe', mode: 0, [field]: evil } });
    assert.deepEqual([r.status, r.json.error], [400, 'invalid-request'], field);
  }
  for (const body of [{ gateRequestId: evil, roomKey: 'gate-room' }, { gateRequestId: 'x', roomKey: [evil] }]) {
    const r = await request('POST', '/api/v1/room/gate/cancel', { body });
    assert.deepEqual([r.status, r.json.error], [400, 'invalid-request'], JSON.stringify(body));
  }

  // Calls of a live session whose members go through String() or Number(): refused, never 500.
  const rami = await member(request, { username: 'rami', mode: 2, password2: 'rami-pass' });
  const royal = (await login(request, { username: 'Royal', mode: 2, password: 'royal-pass', password2: 'royal-pass' })).json;
  const asRami = { sessionId: rami.id };
  const table = (await request('POST', '/api/v1/room/games/create', { body: { ...asRami, game: 'chess' } })).json.match;
  const calls = [
    ['/api/v1/room/camera/request', { ...asRami, targetUserId: evil }],
    ['/api/v1/room/camera/respond', { ...asRami, action: 'accept', requestId: evil }],
    ['/api/v1/room/camera/report', { ...asRami, targetUserId: evil, snapshotBase64: '/9j/AAAA' }],
    ['/api/v1/room/gate/respond', { ...asRami, requestId: evil, decision: 'accept', durationMinutes: 0 }],
    ['/api/v1/room/games/create', { ...asRami, game: 'chess', seats: evil }],
    ['/api/v1/room/games/sit', { ...asRami, id: table.id, seat: evil }],
    ['/api/v1/room/games/action', { ...asRami, id: table.id, revision: evil, operationId: crypto.randomUUID(), move: {} }],
    ['/api/v1/room/games/tournament/create', { ...asRami, game: 'chess', size: evil }],
    ['/api/v1/room/manage/backups', { ...asRami, action: 'restore', id: evil }],
    ['/api/v1/room/profile', { sessionId: royal.sessionId, profileRevision: evil, profile: { style: evil } }],
    ['/api/v1/room/profile', { sessionId: royal.sessionId, profile: { style: evil } }],
  ];
  for (const [path, body] of calls) {
    const r = await request('POST', path, { body });
    assert.ok(r.status < 500, `${path}: ${r.status} ${r.text}`);
  }
});

test('private-state reports are kept per session, for the latest sessions only', async (t) => {
  const { server, request } = await withServer(t);
  const report = (s, tabs) => request('POST', '/api/v1/room/private-state',
    { body: { sessionId: s.sessionId, mode: 0, tabs, rejectWarnings: false, authToken: s.privateMediaAuthToken } });
  const first = (await login(request, { username: 'first' })).json;
  assert.equal((await report(first, ['a'])).json.ok, true);
  assert.equal((await report(first, ['b'])).json.ok, true);
  assert.deepEqual(server.state.privateStates.get(first.sessionId).tabs, ['b'], 'one report per session, the last');
  const sessions = [];
  for (let i = 0; i < PRIVATE_STATES_KEPT + 8; i++) {
    const s = (await login(request, { username: `guest-${i}`, clientId: `g${i}` })).json;
    assert.equal((await report(s, [String(i)])).json.ok, true);
    sessions.push(s);
  }
  const kept = server.state.privateStates;
  assert.equal(kept.size, PRIVATE_STATES_KEPT);
  assert.equal(kept.has(first.sessionId), false, 'the oldest gave way');
  assert.deepEqual(kept.get(sessions.at(-1).sessionId).tabs, [String(PRIVATE_STATES_KEPT + 7)]);
  // A report of a kept session again makes it the newest.
  const early = sessions[8];
  assert.equal((await report(early, ['again'])).json.ok, true);
  assert.equal([...kept.keys()].at(-1), early.sessionId);
});
