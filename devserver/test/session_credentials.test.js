// Who is asking: every call made for a session needs that session's private token. The session id
// is the user id every member sees in the room state, so a member who names another member's id,
// with no token or with a token of its own, is refused and changes nothing.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';

import { login, withServer } from './helpers.js';

const club = { roomKey: 'members-club', password: 'club-pass' };
const key = () => `04${crypto.randomBytes(64).toString('hex')}`;

async function member(request, over) {
  const r = await login(request, { ...club, clientId: `client-${over.username}`, ...over });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  return { id: r.json.sessionId, token: r.json.privateMediaAuthToken, name: over.username };
}

const relay = (request, m, op, input, privateToken) => request('POST', `/api/v1/room/private-media/e2ee/${op}`, {
  body: { input }, headers: { 'x-ivra-session-id': m.id, 'x-ivra-private-text-limit': '350' }, privateToken,
});

test('staff actions and relay reads naming another member are refused without that member\'s token', async (t) => {
  const { request } = await withServer(t);
  const rami = await member(request, { username: 'rami', mode: 2, password2: 'rami-pass' });
  const badr = await member(request, { username: 'badr', mode: 1 });
  const eve = await member(request, { username: 'eve', mode: 0 });

  // A direct context between rami and badr, with badr's welcome in its log.
  const ramiKey = key();
  const badrKey = key();
  const ramiDevice = (await relay(request, rami, 'register', { publicKey: ramiKey })).json.deviceId;
  const badrDevice = (await relay(request, badr, 'register', { publicKey: badrKey })).json.deviceId;
  const id = (await relay(request, rami, 'create', { operationId: crypto.randomUUID(), peers: [badr.id] })).json.id;
  assert.equal((await relay(request, badr, 'accept', { id, keyPackage: 'kp-badr' })).json.ok, true);
  const transition = await relay(request, rami, 'transition', {
    id, operationId: crypto.randomUUID(), commit: 'Y29tbWl0', epoch: 0, revision: 0,
    members: [ramiDevice, badrDevice], welcomes: { [badrDevice]: 'd2VsY29tZQ==' },
  });
  assert.equal(transition.json.ok, true, JSON.stringify(transition.json));
  const cursor = (await request('GET', `/api/v1/room/state?sessionId=${rami.id}`)).json.cursor;

  const asRami = { sessionId: rami.id };
  const cmd = (code, extra = {}) => ({ ...asRami, userId: badr.id, action: 'originalCommand', sourceMenu: 'PPMenu',
    commandPrefix: code, ...extra });
  const calls = [
    ['kick', 'POST', '/api/v1/room/user/action', cmd('KICK')],
    ['mute', 'POST', '/api/v1/room/user/action', cmd('SILENTT---', { commandOptionId: 1 })],
    ['device ban', 'POST', '/api/v1/room/user/action', cmd('BANID', { commandOptionId: 1 })],
    ['user information', 'POST', '/api/v1/room/user/action', cmd('GUIF')],
    ['warning', 'POST', '/api/v1/room/user/action', { ...asRami, userId: badr.id, action: 'warn', text: 'out' }],
    ['unban', 'POST', '/api/v1/room/user/action', { ...asRami, action: 'unban', username: 'someone' }],
    ['chat line', 'POST', '/api/v1/room/message', { ...asRami, text: 'as rami' }],
    ['private line', 'POST', '/api/v1/room/message', { ...asRami, text: 'as rami', toUserId: badr.id }],
    ['broadcast', 'POST', '/api/v1/room/broadcast', { ...asRami, text: 'staff only', onlyAdmins: true }],
    ['clear the chat', 'POST', '/api/v1/room/clear-text', asRami],
    ['end the session', 'POST', '/api/v1/room/leave', asRami],
    ['status', 'POST', '/api/v1/room/status', { ...asRami, status: 3 }],
    ['management snapshot', 'GET', `/api/v1/room/manage?sessionId=${rami.id}`, undefined],
    ['account', 'POST', '/api/v1/room/manage/accounts',
      { ...asRami, action: 'add', username: 'evil', password: 'evil-pass', roleCode: 4 }],
    ['ban by management', 'POST', '/api/v1/room/manage/ban', { ...asRami, action: 'ban', kind: 'user', value: 'badr' }],
    ['room settings', 'POST', '/api/v1/room/settings', { ...asRami, settings: { title: 'taken' } }],
    ['private state', 'POST', '/api/v1/room/private-state', { ...asRami, mode: 0, tabs: [] }],
    ['state poll', 'GET', `/api/v1/room/state?sessionId=${rami.id}`, undefined],
  ];
  const relayCalls = [
    ['relay log and welcome', 'read', { id, after: 0 }],
    ['relay state', 'state', {}],
    ['relay head', 'head', { id }],
    ['key re-registration', 'register', { publicKey: key() }],
  ];
  // No token, the asking member's own token, and a well-formed token of nobody.
  const credentials = [['no token', false], ['own token', eve.token], ['forged token', 'A'.repeat(43)]];
  for (const [label, privateToken] of credentials) {
    for (const [what, method, path, body] of calls) {
      const r = await request(method, path, { body, privateToken });
      assert.equal(r.status, 401, `${what}, ${label}: ${r.text}`);
      assert.equal(r.json.error, 'private-token-invalid', `${what}, ${label}`);
    }
    for (const [what, op, input] of relayCalls) {
      for (const victim of [rami, badr]) {
        const r = await relay(request, victim, op, input, privateToken);
        assert.equal(r.status, 401, `${what} of ${victim.name}, ${label}: ${r.text}`);
        assert.equal(r.json.error, 'private-token-invalid', `${what} of ${victim.name}, ${label}`);
      }
    }
  }

  // Nothing changed: both sessions live, no line, moderation, clearing or broadcast reached the
  // room, and badr's registered key is still his own.
  const sessions = (await request('GET', '/__control/room?roomKey=members-club')).json.sessions;
  for (const m of [rami, badr]) assert.equal(sessions.find((s) => s.sessionId === m.id).ended, false, m.name);
  const later = (await request('GET', `/api/v1/room/state?sessionId=${rami.id}&after=${cursor}`)).json;
  assert.deepEqual(later.events.filter((e) => ['message', 'moderation', 'clearText'].includes(e.type)), []);
  assert.equal(later.users.find((u) => u.id === badr.id)?.username, 'badr');
  const contexts = (await relay(request, badr, 'state', {})).json.contexts;
  assert.equal(contexts[0].participants.find((p) => p.sessionId === badr.id).publicKey, badrKey);
  assert.equal((await request('GET', `/api/v1/room/manage?sessionId=${rami.id}`)).json.accounts
    .some((a) => a.username === 'evil'), false);

  // With its own token the same session is served.
  assert.equal((await request('POST', '/api/v1/room/message', { body: { ...asRami, text: 'hello' } })).json.ok, true);
  assert.equal((await relay(request, badr, 'read', { id, after: 0 })).json.ok, true);
});

test('a call names its session by body, query or header, and each way needs the token', async (t) => {
  const { request } = await withServer(t);
  const s = (await login(request)).json;
  const ways = [
    ['body', '/api/v1/room/typing', { sessionId: s.sessionId }, {}],
    ['query', `/api/v1/room/typing?sessionId=${s.sessionId}`, {}, {}],
    ['header', '/api/v1/room/typing', {}, { 'x-ivra-session-id': s.sessionId }],
  ];
  for (const [way, path, body, headers] of ways) {
    assert.equal((await request('POST', path, { body, headers })).json.ok, true, way);
    const bare = await request('POST', path, { body, headers, privateToken: false });
    assert.deepEqual([bare.status, bare.json.error], [401, 'private-token-invalid'], way);
  }
  // An unknown session is expired whatever token comes with it.
  const unknown = await request('POST', '/api/v1/room/typing', { body: { sessionId: 'nobody' }, privateToken: s.privateMediaAuthToken });
  assert.deepEqual([unknown.status, unknown.json.error], [401, 'room-session-expired']);
});

test('why a session ended is told only to a poll with its token', async (t) => {
  const { request } = await withServer(t);
  const s = (await login(request, { username: 'kicked' })).json;
  await request('POST', '/__control/room/kick', { body: { sessionId: s.sessionId, by: 'rami' } });
  const path = `/api/v1/room/state?sessionId=${s.sessionId}`;
  const bare = await request('GET', path, { privateToken: false });
  assert.deepEqual(bare.json, { ok: false, error: 'private-token-invalid' });
  const own = await request('GET', path);
  assert.equal(own.status, 401);
  assert.equal(own.json.ended.action, 'kick');
});
