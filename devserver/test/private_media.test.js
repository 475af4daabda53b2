// The private-media area: the held state poll, the voice-note key exchange and sealed notes of
// simulated members (opened here with the independent note crypto), private groups with their
// error codes, and the rules the server enforces (token, room membership, group size).
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';
import { newKeyPair, noteKey, openNote } from '../src/private/note_crypto.js';

async function member(request, name, roomKey = 'lobby-cafe') {
  const r = await login(request, { username: name, roomKey });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const m = { id: r.json.sessionId, token: r.json.privateMediaAuthToken, name, keys: newKeyPair() };
  m.call = (op, extra = {}) => request('POST', `/api/v1/room/private-media/${op}`, {
    body: { sessionId: m.id, authToken: m.token, ...extra } });
  return m;
}

const control = (request, path, body) => request('POST', `/__control/private-media${path}`, { body });

test('a server started with privateText offers the encrypted text transport from the start', async (t) => {
  const { request } = await withServer(t, { privateText: true });
  const a = await member(request, 'amal');
  assert.deepEqual((await a.call('state', { mode: 0, tabs: [] })).json.capabilities, { encryptedTextTransport: true });
});

test('state: first reply, then a poll held until the version moves or waitMs passes', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request, 'amal');
  const first = await a.call('state', { mode: 0, tabs: [] });
  assert.equal(first.json.ok, true);
  assert.deepEqual(first.json.groups, []);
  assert.deepEqual(first.json.capabilities, {});
  const v = first.json.stateVersion;
  const t0 = Date.now();
  const timedOut = await a.call('state', { mode: 0, tabs: [], stateVersion: v, waitMs: 300 });
  assert.ok(Date.now() - t0 >= 280);
  assert.equal(timedOut.json.stateVersion, v);
  const held = a.call('state', { mode: 0, tabs: [], stateVersion: v, waitMs: 15000 });
  await new Promise((r) => setTimeout(r, 100));
  const t1 = Date.now();
  await control(request, '/capabilities', { encryptedTextTransport: false });
  const woken = await held;
  assert.ok(Date.now() - t1 < 1000);
  assert.deepEqual(woken.json.capabilities, { encryptedTextTransport: false });
  // A stale version answers at once.
  const t2 = Date.now();
  await a.call('state', { stateVersion: v, waitMs: 15000 });
  assert.ok(Date.now() - t2 < 1000);
});

test('every call needs the session and its private-media token', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request, 'amal');
  const noToken = await request('POST', '/api/v1/room/private-media/state', { body: { sessionId: a.id } });
  assert.equal(noToken.status, 401);
  assert.equal(noToken.json.error, 'private-token-invalid');
  const noSession = await request('POST', '/api/v1/room/private-media/state', { body: { sessionId: 'x', authToken: a.token } });
  assert.equal(noSession.status, 401);
  const absent = await a.call('key', { peerId: 'nobody-here', publicKey: a.keys.spki });
  assert.equal(absent.json.error, 'user-not-in-room');
  assert.equal((await a.call('group/create', { peerId: 'nobody-here' })).json.error, 'user-not-in-room');
  const badKey = await a.call('key', { peerId: a.id, publicKey: a.keys.spki });
  assert.equal(badKey.json.error, 'private-peer-invalid');
});

test('direct key exchange, a simulated member\'s sealed note, fetch rules and closing', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request, 'amal');
  const b = await member(request, 'badr');
  const sim = (await request('POST', '/__control/room/join', { body: { username: 'Sami' } })).json.id;
  assert.equal((await a.call('key', { peerId: b.id, publicKey: 'AAAA' })).json.error, 'invalid-public-key');
  const ka = await a.call('key', { peerId: b.id, publicKey: a.keys.spki });
  assert.equal(ka.json.peerKey, '');
  const kb = await b.call('key', { peerId: a.id, publicKey: b.keys.spki });
  assert.equal(kb.json.peerKey, a.keys.spki);
  assert.equal(kb.json.conversationId, ka.json.conversationId);

  // A simulated member: its key comes back at once, and it seals a note for amal.
  const ks = await a.call('key', { peerId: sim, publicKey: a.keys.spki });
  assert.ok(ks.json.peerKey);
  const made = await control(request, '/note', { from: sim, to: a.id, durationMs: 1800, text: 'hello amal' });
  assert.equal(made.json.ok, true, JSON.stringify(made.json));
  const state = (await a.call('state', {})).json;
  const entry = state.notes.find((n) => n.id === made.json.id);
  assert.deepEqual({ ...entry, id: '' }, { id: '', fromUserId: sim, toUserId: a.id, groupId: '',
    conversationId: ks.json.conversationId, durationMs: 1800, fromUsername: 'Sami' });
  const record = (await a.call('note/fetch', { clipId: entry.id })).json;
  const key = noteKey(a.keys.privateKey, ks.json.peerKey, ks.json.conversationId, sim, a.id);
  assert.equal(openNote(key, record, { senderId: sim, recipientId: a.id, durationMs: 1800 }).toString(), 'hello amal');
  // Only the recipient fetches it.
  assert.equal((await b.call('note/fetch', { clipId: entry.id })).json.error, 'private-note-not-found');
  assert.equal((await b.call('state', {})).json.notes.length, 0);
  // Closing the conversation drops its notes.
  assert.equal((await a.call('conversation/close', { peerId: sim })).json.ok, true);
  assert.equal((await a.call('state', {})).json.notes.length, 0);
  assert.equal((await a.call('note/fetch', { clipId: entry.id })).status, 404);
});

test('groups: create, invite, answer, texts, notices, keys, notes, leave and their error codes', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request, 'amal');
  const b = await member(request, 'badr');
  const c = await member(request, 'chadi');
  const created = await a.call('group/create', { peerId: b.id });
  assert.equal(created.json.ok, true);
  const groupId = created.json.groupId;
  const inv = await a.call('group/invite', { groupId, peerId: c.id });
  assert.equal(inv.json.ok, true);
  assert.equal((await b.call('group/invite', { groupId: 'nope', peerId: c.id })).json.error, 'private-group-not-found');
  assert.equal((await c.call('group/leave', { groupId })).json.error, 'private-group-not-found');
  const cState = (await c.call('state', {})).json;
  assert.equal(cState.groups.length, 0);
  assert.deepEqual(cState.groupInvitations, [{ id: inv.json.invitationId,
    members: [{ id: a.id, username: 'amal' }, { id: b.id, username: 'badr' }] }]);
  assert.equal((await b.call('group/answer', { invitationId: inv.json.invitationId, accept: true })).json.error,
    'private-group-invitation-expired');
  const accepted = await c.call('group/answer', { invitationId: inv.json.invitationId, accept: true });
  assert.deepEqual(accepted.json, { ok: true, groupId });

  // A plain text reaches every member's state with its sender.
  assert.equal((await b.call('group/message', { groupId, text: 'hi all', textColor: '#102030', textBold: true })).json.ok, true);
  const g = (await c.call('state', {})).json.groups[0];
  assert.deepEqual(g.members.map((m) => m.id), [a.id, b.id, c.id]);
  const text = g.messages.find((m) => m.type === 'message');
  assert.equal(text.text, 'hi all');
  assert.equal(text.fromUserId, b.id);
  assert.equal(text.from.username, 'badr');
  assert.equal(text.textBold, true);
  assert.deepEqual(g.messages.filter((m) => m.type === 'notice').map((m) => [m.action, m.username]),
    [['joined', 'badr'], ['joined', 'chadi']]);

  // Keys, then a simulated member joins and seals a note to each member whose key it knows.
  for (const m of [a, b, c]) assert.equal((await m.call('group/key', { groupId, publicKey: m.keys.spki })).json.ok, true);
  assert.equal((await a.call('group/key', { groupId, publicKey: 'QUJD' })).json.error, 'invalid-public-key');
  const sim = (await request('POST', '/__control/room/join', { body: { username: 'Sami' } })).json.id;
  assert.equal((await control(request, '/group-join', { groupId, user: sim })).json.ok, true);
  assert.equal((await control(request, '/group-notes', { groupId })).json.made, 3);
  assert.equal((await control(request, '/group-notes', { groupId })).json.made, 0);
  for (const m of [a, b, c]) {
    const st = (await m.call('state', {})).json.groups[0];
    const note = st.notes.find((n) => n.toUserId === m.id);
    assert.equal(note.conversationId, `group:${groupId}`);
    const rec = (await m.call('group/note/fetch', { noteId: note.id })).json;
    const key = noteKey(m.keys.privateKey, st.keys[sim], `group:${groupId}`, sim, m.id);
    assert.match(openNote(key, rec, { senderId: sim, recipientId: m.id, durationMs: note.durationMs }).toString(), /^AAC from Sami/);
  }

  // Five people at most (members and pending invitations).
  const d = await member(request, 'dina');
  assert.equal((await a.call('group/invite', { groupId, peerId: d.id })).json.ok, true);
  const e = await member(request, 'ehab');
  const full = await a.call('group/invite', { groupId, peerId: e.id });
  assert.equal(full.status, 409);
  assert.equal(full.json.error, 'private-group-full');
  // A user who refuses private messages.
  await control(request, '/reject', { user: e.id });
  assert.equal((await a.call('group/create', { peerId: e.id })).json.error, 'private-group-rejected');
  // Declining leaves a notice; leaving too, and the group is gone for the leaver.
  const dInv = (await d.call('state', {})).json.groupInvitations[0];
  assert.deepEqual((await d.call('group/answer', { invitationId: dInv.id, accept: false })).json, { ok: true });
  assert.equal((await c.call('group/leave', { groupId })).json.ok, true);
  assert.equal((await c.call('state', {})).json.groups.length, 0);
  const after = (await a.call('state', {})).json.groups[0];
  assert.deepEqual(after.messages.filter((m) => m.type === 'notice').slice(-2).map((m) => [m.action, m.username]),
    [['declined', 'dina'], ['left', 'chadi']]);
  assert.equal(after.keys[c.id], undefined);
});

test('control: a group made as if invited and accepted, and a member made to leave', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request, 'amal');
  const b = await member(request, 'badr');
  const c = await member(request, 'chadi');
  const made = await control(request, '/group-create', { owner: a.id, members: [b.id, 'chadi'] });
  assert.equal(made.json.ok, true, JSON.stringify(made.json));
  const g = (await c.call('state', {})).json.groups[0];
  assert.equal(g.id, made.json.groupId);
  assert.deepEqual(g.members.map((m) => m.id), [a.id, b.id, c.id]);
  assert.deepEqual((await c.call('state', {})).json.groupInvitations, []);
  assert.equal((await control(request, '/group-create', { owner: a.id, members: [] })).status, 400);
  assert.equal((await control(request, '/group-leave', { groupId: g.id, user: c.id })).json.ok, true);
  assert.deepEqual((await c.call('state', {})).json.groups, []);
  assert.deepEqual((await a.call('state', {})).json.groups[0].members.map((m) => m.id), [a.id, b.id]);
});
