// Friends: the state with inbox and rename notices, conversations with read receipts, clearing on
// one side, removal for both, acknowledgements, locating, and the friendsInbox events.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

async function registered(request, username, roomKey = 'lobby-cafe') {
  await request('POST', '/__control/login', {
    body: { protectedNames: [{ username, namePassword: `${username}-pass`, identityKind: 'protected' }] },
  });
  const password = roomKey === 'members-club' ? 'club-pass' : `${username}-pass`;
  const r = await login(request, { username, roomKey, mode: 2, password, password2: `${username}-pass` });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const u = { id: r.json.sessionId, token: r.json.privateMediaAuthToken, cursor: null, name: username };
  const headers = () => ({ 'x-ivra-session-id': u.id, 'x-ivra-private-token': u.token });
  u.get = async (path) => (await request('GET', path, { headers: headers() })).json;
  u.post = async (path, body) => (await request('POST', path, { body, headers: headers() })).json;
  u.events = async () => {
    let path = `/api/v1/room/state?sessionId=${encodeURIComponent(u.id)}&waitMs=0`;
    if (u.cursor !== null) path += `&after=${u.cursor}`;
    const res = await request('GET', path, { headers: { 'x-ivra-private-token': u.token } });
    u.cursor = res.json.cursor;
    return res.json.events ?? [];
  };
  await u.events();
  return u;
}

const F = '/api/v1/room/friends';

test('friends exchange messages with read receipts, notices and a friendsInbox event', async (t) => {
  const { request } = await withServer(t);
  const sara = await registered(request, 'Sara');
  const omar = await registered(request, 'Omar');
  await request('POST', '/__control/friends', { body: { friends: [['Sara', 'Omar']] } });

  let state = await sara.get(`${F}/state`);
  assert.equal(state.ownerId, 'sara');
  assert.deepEqual(state.friends, [{ id: 'omar', username: 'Omar', unread: 0 }]);
  assert.deepEqual(state.inbox, []);

  await omar.events();
  const sent = await sara.post(`${F}/send`, { peerId: 'omar', text: 'Hello Omar', operationId: 'op-1' });
  assert.equal(sent.ok, true);
  // A retried operation is not stored twice.
  const retried = await sara.post(`${F}/send`, { peerId: 'omar', text: 'Hello Omar', operationId: 'op-1' });
  assert.equal(retried.seq, sent.seq);
  assert.ok((await omar.events()).some((e) => e.type === 'friendsInbox'));

  state = await omar.get(`${F}/state`);
  assert.equal(state.inbox.length, 1);
  const entry = state.inbox[0];
  assert.equal(entry.id, 'sara');
  assert.equal(entry.unread, 1);
  assert.equal(entry.lastIncomingId, String(sent.seq));
  assert.equal(entry.lastIncomingSeq, sent.seq);
  assert.equal(entry.notificationPending, true);
  assert.equal(entry.lastSeq, sent.seq);

  // The notice acknowledgement stops the notice but leaves the message unread.
  assert.equal((await omar.post(`${F}/notice`, { peerId: 'sara', through: sent.seq })).ok, true);
  state = await omar.get(`${F}/state`);
  assert.equal(state.inbox[0].notificationPending, false);
  assert.equal(state.inbox[0].unread, 1);

  let conv = await sara.get(`${F}/conversation?peerId=omar`);
  assert.equal(conv.peer.username, 'Omar');
  assert.deepEqual(conv.messages.map((m) => [m.text, m.own, m.read]), [['Hello Omar', true, false]]);
  await sara.events();
  await omar.post(`${F}/read`, { peerId: 'sara', through: sent.seq });
  assert.ok((await sara.events()).some((e) => e.type === 'friendsInbox'), 'the sender hears of the read receipt');
  conv = await sara.get(`${F}/conversation?peerId=omar`);
  assert.equal(conv.messages[0].read, true);
  assert.equal((await omar.get(`${F}/state`)).inbox[0].unread, 0);
});

test('send limits, strangers and guests', async (t) => {
  const { request } = await withServer(t);
  const sara = await registered(request, 'Sara');
  await registered(request, 'Omar');
  await registered(request, 'Lina');
  await request('POST', '/__control/friends', { body: { friends: [['Sara', 'Omar']] } });
  const cases = [
    [{ peerId: 'omar', text: '  ' }, 'friends-empty-message'],
    [{ peerId: 'omar', text: 'ب'.repeat(351) }, 'friends-message-too-long'],
    [{ peerId: 'lina', text: 'hi' }, 'friends-not-friends'],
    [{ peerId: 'sara', text: 'hi' }, 'friends-not-friends'],
    [{ peerId: 7, text: 'hi' }, 'friends-not-friends'],
  ];
  for (const [body, error] of cases) assert.equal((await sara.post(`${F}/send`, body)).error, error, JSON.stringify(body));
  assert.equal((await sara.post(`${F}/send`, { peerId: 'omar', text: 'ب'.repeat(350) })).ok, true);
  assert.equal((await sara.get(`${F}/conversation?peerId=lina`)).error, 'friends-not-friends');
  let limited = null;
  for (let i = 0; i < 10 && !limited; i++) {
    const r = await sara.post(`${F}/send`, { peerId: 'omar', text: `m${i}` });
    if (!r.ok) limited = r.error;
  }
  assert.equal(limited, 'friends-rate-limit');

  const guest = await login(request, { username: 'visitor' });
  const g = await request('GET', `${F}/state`, { headers: { 'x-ivra-session-id': guest.json.sessionId } });
  assert.equal(g.status, 403);
  assert.equal(g.json.error, 'friends-registered-only');
  const none = await request('GET', `${F}/state`, { headers: { 'x-ivra-session-id': 'nobody' } });
  assert.equal(none.status, 401);
});

test('clear hides one side only; remove drops the friendship and the conversation for both', async (t) => {
  const { request } = await withServer(t);
  const sara = await registered(request, 'Sara');
  const omar = await registered(request, 'Omar');
  await request('POST', '/__control/friends', { body: { friends: [['Sara', 'Omar']] } });
  const m1 = await sara.post(`${F}/send`, { peerId: 'omar', text: 'one' });
  const m2 = await omar.post(`${F}/send`, { peerId: 'sara', text: 'two' });
  await sara.post(`${F}/clear`, { peerId: 'omar', through: m1.seq });
  assert.deepEqual((await sara.get(`${F}/conversation?peerId=omar`)).messages.map((m) => m.text), ['two']);
  assert.deepEqual((await omar.get(`${F}/conversation?peerId=sara`)).messages.map((m) => m.text), ['one', 'two']);
  await sara.post(`${F}/clear`, { peerId: 'omar', through: m2.seq });
  assert.deepEqual((await sara.get(`${F}/state`)).inbox, []);
  assert.equal((await omar.get(`${F}/state`)).inbox.length, 1);

  await omar.events();
  assert.equal((await sara.post(`${F}/remove`, { peerId: 'omar' })).ok, true);
  assert.ok((await omar.events()).some((e) => e.type === 'friendsInbox'));
  const after = await omar.get(`${F}/state`);
  assert.deepEqual(after.friends, []);
  assert.deepEqual(after.inbox, []);
  assert.equal((await omar.get(`${F}/conversation?peerId=sara`)).error, 'friends-not-friends');
});

test('rename notices until acknowledged, and locating a friend', async (t) => {
  const { request } = await withServer(t);
  const sara = await registered(request, 'Sara');
  await registered(request, 'Omar', 'members-club');
  await request('POST', '/__control/friends', { body: { friends: [['Sara', 'Omar']], rename: { username: 'Omar', newName: 'Omar K' } } });
  let state = await sara.get(`${F}/state`);
  assert.equal(state.renameNotices.length, 1);
  const r = state.renameNotices[0];
  assert.deepEqual([r.peerId, r.oldName, r.newName], ['omar', 'Omar', 'Omar K']);
  assert.ok(r.id && r.seq >= 1);
  await sara.post(`${F}/rename-notice`, { peerId: 'omar', through: r.seq });
  state = await sara.get(`${F}/state`);
  assert.deepEqual(state.renameNotices, []);
  assert.equal(state.friends[0].username, 'Omar K');

  const loc = await sara.get(`${F}/locate?peerId=omar`);
  assert.equal(loc.status, 'online');
  assert.equal(loc.rooms.length, 1);
  await request('POST', '/__control/friends', { body: { hidden: ['Omar'] } });
  const hidden = await sara.get(`${F}/locate?peerId=omar`);
  assert.equal(hidden.status, 'hidden');
  assert.deepEqual(hidden.rooms, []);
});
