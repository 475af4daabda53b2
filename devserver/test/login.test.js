// The login paths: accounts in SQLite, every refusal code, bans, the machine lock and the gate flow.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

const script = (request, body) => request('POST', '/__control/login', { body });

test('each login mode reaches its session and role', async (t) => {
  const { request } = await withServer(t);
  const guest = await login(request, { username: 'guest-one' });
  assert.equal(guest.json.ok, true);
  assert.equal(guest.json.role, 'guest');
  assert.equal(guest.json.permissions.manageRoom, false);
  const member = await login(request, { roomKey: 'members-club', mode: 1, password: 'club-pass' });
  assert.equal(member.json.role, 'member');
  const registered = await login(request, { roomKey: 'members-club', username: 'rami', mode: 2, password: 'club-pass', password2: 'rami-pass' });
  assert.equal(registered.json.ok, true);
  assert.equal(registered.json.role, 'master');
  assert.equal(registered.json.permissions.manageRoom, true);
  assert.equal(registered.json.color, '#C81E1E');
  const royal = await login(request, { roomKey: 'lobby-cafe', username: 'Royal', mode: 2, password: 'royal-pass', password2: 'royal-pass' });
  assert.equal(royal.json.ok, true);
  assert.equal(royal.json.identityKind, 'protected');
  const info = await request('GET', '/api/v1/room/login-info?roomKey=gate-room');
  assert.equal(info.json.gate, true);
  assert.equal(info.json.roomLockMode, 'open');
});

test('every refusal code is reachable', async (t) => {
  const { request } = await withServer(t);
  assert.equal((await script(request, {
    rooms: [{ roomKey: 'lobby-cafe', machineLock: true }],
    accounts: [
      { roomKey: 'members-club', username: 'plain', namePassword: 'plain-pass', role: 'member' },
      { roomKey: 'members-club', username: 'locked', namePassword: 'l-pass', role: 'admin', deviceKey: 'dev-A' },
      { roomKey: 'RK150', username: 'vipmember', namePassword: 'vm-pass', role: 'member' },
    ],
    bans: [
      { roomKey: 'RK101', kind: 'user', value: 'banned', seconds: 2400 },
      { roomKey: 'RK102', kind: 'ip', value: '127.0.0.1', seconds: 3600 },
      { roomKey: 'RK103', kind: 'client', value: 'bad-client', seconds: 90000 },
    ],
  })).json.ok, true);
  const cases = [
    [{ username: ' ' }, 'empty-username'],
    [{ username: 'a' }, 'username-too-short'],
    [{ username: 'س'.repeat(31) }, 'username-too-long'],
    [{ username: 'a<b' }, 'invalid-username-character'],
    [{ clientId: '' }, 'invalid-client-id'],
    [{ roomKey: 'closed-room' }, 'room-locked'],
    [{ roomKey: 'lobby-cafe', username: 'stranger' }, 'machine-lock-requires-account'],
    [{ roomKey: 'members-club', username: 'locked', mode: 2, password: 'club-pass', password2: 'l-pass', deviceKey: 'dev-B' }, 'machine-locked-to-another-device'],
    [{ roomKey: 'members-club', mode: 1, password: 'wrong' }, 'invalid-room-password'],
    [{ roomKey: 'members-club', mode: 1, password: '' }, 'member-password-required'],
    [{ roomKey: 'RK150', username: 'vipmember', mode: 1, password: 'wrong' }, 'invalid-member-credentials'],
    [{ roomKey: 'RK150', username: 'someone', mode: 0 }, 'room-member-login-required'],
    [{ roomKey: 'members-club', username: 'plain', mode: 0 }, 'room-member-login-required'],
    [{ roomKey: 'members-club', username: 'rami', mode: 0 }, 'registered-account-required'],
    [{ roomKey: 'RK104', username: 'Royal', mode: 1, password: 'x' }, 'registered-account-required'],
    [{ roomKey: 'members-club', username: 'rami', mode: 2, password: 'club-pass', password2: '' }, 'registered-passwords-required'],
    [{ roomKey: 'members-club', username: 'rami', mode: 2, password: 'club-pass', password2: 'nope' }, 'invalid-name-credentials'],
    [{ roomKey: 'members-club', username: 'rami', mode: 2, password: 'nope', password2: 'rami-pass' }, 'registered-passwords-mismatch'],
    [{ roomKey: 'members-club', username: 'root', mode: 2, password: 'club-pass', password2: 'nope' }, 'root-credentials-or-room-grant-invalid'],
    [{ roomKey: 'RK101', username: 'banned' }, 'user-banned-from-room'],
    [{ roomKey: 'RK102' }, 'ip-banned-from-room'],
    [{ roomKey: 'RK103', clientId: 'bad-client' }, 'client-banned-from-room'],
  ];
  for (const [over, code] of cases) {
    const r = await login(request, over);
    assert.equal(r.json.ok, false, code);
    assert.equal(r.json.error, code, JSON.stringify(over));
  }
  const ban = await login(request, { roomKey: 'RK101', username: 'banned' });
  assert.ok(ban.json.banRemainingSeconds > 2390 && ban.json.banRemainingSeconds <= 2400);
  const noClient = await request('POST', '/api/v1/room/login', { body: { username: 'nobody-id', roomKey: 'RK104' } });
  assert.equal(noClient.json.ok, true, 'a login without a client id is taken');
  const vip = await login(request, { roomKey: 'RK150', username: 'vipmember', mode: 1, password: 'vm-pass' });
  assert.equal(vip.json.role, 'member');
  // A reset brings the seeded rooms and names back.
  await script(request, { reset: true });
  assert.equal((await login(request, { roomKey: 'lobby-cafe', username: 'stranger' })).json.ok, true);
  assert.equal((await login(request, { roomKey: 'members-club', username: 'plain' })).json.ok, true);
  assert.equal((await script(request, { bans: [{ roomKey: 'RK101', kind: 'nope' }] })).json.error, 'unknown-ban-kind');
  assert.equal((await script(request, { rooms: [{ roomKey: 'missing' }] })).json.error, 'room-not-found');
});

test('the gate holds a login for its polls, then accepts, refuses or expires it', async (t) => {
  const { request } = await withServer(t);
  const first = await login(request, { roomKey: 'gate-room', username: 'waiter' });
  assert.equal(first.json.error, 'gate-pending');
  const id = first.json.gateRequestId;
  assert.ok(id);
  for (let i = 0; i < 2; i++) {
    const poll = await login(request, { roomKey: 'gate-room', username: 'waiter', gateRequestId: id });
    assert.equal(poll.json.error, 'gate-pending');
    assert.equal(poll.json.gateRequestId, id);
  }
  const accepted = await login(request, { roomKey: 'gate-room', username: 'waiter', gateRequestId: id });
  assert.equal(accepted.json.ok, true);
  assert.ok(accepted.json.sessionId);
  assert.equal((await login(request, { roomKey: 'gate-room', username: 'waiter', gateRequestId: id })).json.error, 'gate-request-expired');

  for (const [outcome, code] of [['reject', 'gate-rejected'], ['expire', 'gate-request-expired']]) {
    await script(request, { rooms: [{ roomKey: 'gate-room', gate: { polls: 1, outcome } }] });
    const r = await login(request, { roomKey: 'gate-room', username: 'w2' });
    assert.equal(r.json.error, 'gate-pending');
    assert.equal((await login(request, { roomKey: 'gate-room', username: 'w2', gateRequestId: r.json.gateRequestId })).json.error, code);
  }
  await script(request, { rooms: [{ roomKey: 'gate-room', gate: { polls: 0, outcome: 'no-masters' } }] });
  assert.equal((await login(request, { roomKey: 'gate-room', username: 'w3' })).json.error, 'gate-no-masters');
  await script(request, { rooms: [{ roomKey: 'gate-room', gate: null }] });
  assert.equal((await login(request, { roomKey: 'gate-room', username: 'w3' })).json.ok, true);
});

test('a cancelled gate request cannot be polled on', async (t) => {
  const { request } = await withServer(t);
  const first = await login(request, { roomKey: 'gate-room', username: 'leaver' });
  const id = first.json.gateRequestId;
  const wrongRoom = await request('POST', '/api/v1/room/gate/cancel', { body: { gateRequestId: id, roomKey: 'lobby-cafe', clientId: 'c1' } });
  assert.equal(wrongRoom.json.ok, false);
  const cancel = await request('POST', '/api/v1/room/gate/cancel', { body: { gateRequestId: id, roomKey: 'gate-room', clientId: 'c1' } });
  assert.equal(cancel.json.ok, true);
  const listed = (await request('GET', '/__control/gate')).json.requests.find((g) => g.id === id);
  assert.equal(listed.cancelled, true);
  assert.equal((await login(request, { roomKey: 'gate-room', username: 'leaver', gateRequestId: id })).json.error, 'gate-request-expired');
  assert.equal((await login(request, { roomKey: 'gate-room', username: 'leaver', gateRequestId: 'made-up' })).json.error, 'gate-request-expired');
});
