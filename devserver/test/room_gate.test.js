// Join requests answered by a room's masters, the simulated knock, the password changes and reports.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

const script = (request, body) => request('POST', '/__control/login', { body });
const post = (request, path, body) => request('POST', path, { body });
const snapshot = async (request, sid) => (await request('GET', `/api/v1/room/state?sessionId=${encodeURIComponent(sid)}`)).json;

async function master(request) {
  const r = await login(request, { roomKey: 'gate-room', username: 'rami', mode: 2, password: 'rami-pass', password2: 'rami-pass' });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  return r.json.sessionId;
}

test('masters see waiting logins and let them in, refuse or ban them', async (t) => {
  const { request } = await withServer(t);
  await script(request, { rooms: [{ roomKey: 'gate-room', gate: { polls: 0, outcome: 'manual' } }] });
  const sid = await master(request);
  const guest = await login(request, { roomKey: 'lobby-cafe', username: 'nobody' });

  const waiting = await login(request, { roomKey: 'gate-room', username: 'waiter', clientId: 'c0ffee', avatar: 7 });
  assert.equal(waiting.json.error, 'gate-pending');
  const id = waiting.json.gateRequestId;
  // A manual gate holds the login however often it asks.
  for (let i = 0; i < 4; i++)
    assert.equal((await login(request, { roomKey: 'gate-room', username: 'waiter', clientId: 'c0ffee', gateRequestId: id })).json.error, 'gate-pending');

  const snap = await snapshot(request, sid);
  assert.equal(snap.room.settings.roomLockMode, 'gate');
  assert.deepEqual(snap.gateCapabilities, { canBanDevice: true, canBanIp: true });
  assert.equal(snap.gateRequests.length, 1);
  const g = snap.gateRequests[0];
  assert.equal(g.id, id);
  assert.equal(g.username, 'waiter');
  assert.equal(g.avatar, 7);
  assert.equal(g.hasDeviceId, true);
  assert.equal(g.ipDisplay, '127.0.x.x');
  assert.match(g.displayId, /^[0-9A-F]{8}$/);
  // Nobody else sees or answers them.
  assert.deepEqual((await snapshot(request, guest.json.sessionId)).gateRequests, []);
  const respond = (session, over = {}) => post(request, '/api/v1/room/gate/respond',
    { sessionId: session, requestId: id, decision: 'accept', accept: true, durationMinutes: 0, ...over });
  assert.equal((await respond(guest.json.sessionId)).status, 403);
  assert.equal((await respond('no-such-session')).status, 401);
  assert.equal((await respond(sid, { decision: 'maybe' })).status, 400);
  assert.equal((await respond(sid, { decision: 'reject', accept: true })).status, 400);

  assert.equal((await respond(sid)).json.ok, true);
  assert.equal((await respond(sid)).json.error, 'gate-request-not-found');  // answered already
  assert.deepEqual((await snapshot(request, sid)).gateRequests, []);
  const inside = await login(request, { roomKey: 'gate-room', username: 'waiter', clientId: 'c0ffee', gateRequestId: id });
  assert.equal(inside.json.ok, true);

  // A device ban refuses the login and keeps the device out.
  const second = await login(request, { roomKey: 'gate-room', username: 'pest', clientId: 'bad' });
  const banned = await post(request, '/api/v1/room/gate/respond',
    { sessionId: sid, requestId: second.json.gateRequestId, decision: 'ban-device', accept: false, durationMinutes: 15 });
  assert.equal(banned.json.ok, true);
  assert.equal((await login(request, { roomKey: 'gate-room', username: 'pest', clientId: 'bad', gateRequestId: second.json.gateRequestId })).json.error, 'client-banned-from-room');
  // A refusal without a ban.
  const third = await login(request, { roomKey: 'gate-room', username: 'later', clientId: 'fine' });
  await post(request, '/api/v1/room/gate/respond', { sessionId: sid, requestId: third.json.gateRequestId, decision: 'reject', accept: false, durationMinutes: 0 });
  assert.equal((await login(request, { roomKey: 'gate-room', username: 'later', clientId: 'fine', gateRequestId: third.json.gateRequestId })).json.error, 'gate-rejected');
  assert.equal((await login(request, { roomKey: 'gate-room', username: 'pest2', clientId: 'bad' })).json.error, 'client-banned-from-room');
});

test('a simulated member knocks and joins when accepted', async (t) => {
  const { request } = await withServer(t);
  const sid = await master(request);
  const knock = await post(request, '/__control/gate/knock', { roomKey: 'gate-room', username: 'Knocker', country: 'JO' });
  assert.equal(knock.json.ok, true);
  const snap = await snapshot(request, sid);
  const g = snap.gateRequests.find((r) => r.id === knock.json.id);
  assert.equal(g.country, 'JO');
  assert.equal((await post(request, '/api/v1/room/gate/respond',
    { sessionId: sid, requestId: g.id, decision: 'accept', accept: true, durationMinutes: 0 })).json.ok, true);
  const after = await snapshot(request, sid);
  assert.ok(after.users.some((u) => u.username === 'Knocker'));
  assert.equal(after.gateRequests.length, 0);
});

test('account and master passwords change with their checks', async (t) => {
  const { request } = await withServer(t);
  await script(request, { accounts: [{ roomKey: 'members-club', username: 'master', namePassword: 'm-pass', role: 'master' }] });
  const rami = (await login(request, { roomKey: 'members-club', username: 'rami', mode: 2, password: 'club-pass', password2: 'rami-pass' })).json.sessionId;
  const change = (sid, path, over = {}) => post(request, `/api/v1/room/${path}/password`,
    { sessionId: sid, oldPassword: 'rami-pass', newPassword: 'new1', confirmPassword: 'new1', masterCode: '', ...over });
  const cases = [
    [{ oldPassword: 'wrong' }, 'invalid-current-password'],
    [{ newPassword: 'abc', confirmPassword: 'abc' }, 'new-password-too-short'],
    [{ confirmPassword: 'new2' }, 'password-confirmation-mismatch'],
  ];
  for (const [over, error] of cases) assert.equal((await change(rami, 'account', over)).json.error, error);
  assert.equal((await change(rami, 'master')).status, 403);
  assert.equal((await change(rami, 'account')).json.ok, true);
  const again = await login(request, { roomKey: 'members-club', username: 'rami', mode: 2, password: 'club-pass', password2: 'new1' });
  assert.equal(again.json.ok, true);

  const m = (await login(request, { roomKey: 'members-club', username: 'master', mode: 2, password: 'club-pass', password2: 'm-pass' })).json.sessionId;
  const mOver = { oldPassword: 'm-pass', newPassword: 'master2', confirmPassword: 'master2' };
  assert.equal((await change(m, 'master', mOver)).json.error, 'invalid-master-code');
  assert.equal((await change(m, 'master', { ...mOver, masterCode: 'master-code', newPassword: 'abcde', confirmPassword: 'abcde' })).json.error, 'new-password-too-short');
  assert.equal((await change(m, 'master', { ...mOver, masterCode: 'master-code' })).json.ok, true);
  const guest = (await login(request, { roomKey: 'lobby-cafe', username: 'visitor' })).json.sessionId;
  assert.equal((await change(guest, 'account')).json.error, 'registered-account-required');
});

test('reports are kept with only the evidence given', async (t) => {
  const { request } = await withServer(t);
  const sid = (await login(request, { roomKey: 'lobby-cafe', username: 'reporter' })).json.sessionId;
  const report = (over) => post(request, '/api/v1/room/report',
    { sessionId: sid, type: 'image', description: 'spam', targetUsername: 'x', targetUserId: 'u1', messageId: 'm1', ...over });
  assert.equal((await report({ description: '   ' })).status, 400);
  assert.equal((await report({ type: 'other' })).status, 400);
  assert.equal((await report({ evidenceBase64: 'not base64!' })).status, 400);
  assert.equal((await report({})).json.ok, true);
  assert.equal((await report({ evidenceBase64: Buffer.from('abc').toString('base64') })).json.ok, true);
  const list = (await request('GET', '/__control/reports')).json.reports;
  assert.deepEqual(list.map((r) => [r.type, r.description, r.evidenceBytes, r.messageId]), [['image', 'spam', 0, 'm1'], ['image', 'spam', 3, 'm1']]);
});
