// Moderation in a room: kicks and bans end the target's session with their reason (and a ban keeps
// it out), mutes take the rights they name until they are lifted, warnings reach their target
// only, broadcasts everyone or the staff, the user information, and the rank rules.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

const club = { roomKey: 'members-club', password: 'club-pass' };

async function member(request, over) {
  const r = await login(request, { ...club, clientId: `client-${over.username}`, ...over });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const m = { id: r.json.sessionId, token: r.json.privateMediaAuthToken, cursor: null, name: over.username };
  m.poll = async () => {
    let path = `/api/v1/room/state?sessionId=${encodeURIComponent(m.id)}&waitMs=0`;
    if (m.cursor !== null) path += `&after=${m.cursor}`;
    const res = await request('GET', path, { headers: { 'x-ivra-private-token': m.token } });
    if (res.json?.cursor !== undefined) m.cursor = res.json.cursor;
    return res;
  };
  m.snapshot = async () => (await request('GET', `/api/v1/room/state?sessionId=${encodeURIComponent(m.id)}`,
    { headers: { 'x-ivra-private-token': m.token } })).json;
  m.events = async () => (await m.poll()).json?.events ?? [];
  await m.poll();
  return m;
}

const master = (request) => member(request, { username: 'rami', mode: 2, password2: 'rami-pass' });
const guest = (request, username) => member(request, { username, mode: 0 });
const action = (request, body) => request('POST', '/api/v1/room/user/action', { body });
const command = (request, actor, target, code, option) =>
  action(request, { sessionId: actor.id, userId: target.id, action: 'originalCommand', sourceMenu: 'PPMenu',
    commandPrefix: code, ...(option ? { commandOptionId: option } : {}) });

test('a kick ends the target with its reason; the others see it', async (t) => {
  const { request } = await withServer(t);
  const rami = await master(request);
  const mona = await guest(request, 'mona');
  const sara = await guest(request, 'sara');
  await sara.events();
  assert.equal((await command(request, rami, mona, 'KICK')).json.ok, true);
  const ended = await mona.poll();
  assert.equal(ended.status, 401);
  assert.equal(ended.json.ended.action, 'kick');
  assert.equal(ended.json.ended.by, 'rami');
  const seen = (await sara.events()).find((e) => e.type === 'moderation');
  assert.equal(seen.action, 'kick');
  assert.equal(seen.user.username, 'mona');
  // A guest may not kick, nobody kicks upwards, and a target must be in the room.
  assert.equal((await command(request, sara, rami, 'KICK')).status, 403);
  assert.equal((await command(request, rami, { id: 'gone' }, 'KICK')).json.error, 'user-not-in-room');
});

test('a device or address ban keeps the user out until it is lifted', async (t) => {
  const { request } = await withServer(t);
  const rami = await master(request);
  const mona = await guest(request, 'mona');
  assert.equal((await action(request, { sessionId: rami.id, userId: mona.id, action: 'originalCommand',
    commandPrefix: 'BANID', commandOptionId: 1, banKind: 'pc' })).json.ok, true);
  assert.equal((await mona.poll()).json.ended.action, 'ban');
  const again = await login(request, { ...club, username: 'mona2', clientId: 'client-mona', mode: 0 });
  assert.equal(again.json.error, 'client-banned-from-room');
  const snapshot = await request('GET', `/api/v1/room/manage?sessionId=${encodeURIComponent(rami.id)}`);
  assert.ok(snapshot.json.bannedClients.length >= 1);
  // A server ban is root's alone.
  const sara = await guest(request, 'sara');
  assert.equal((await command(request, rami, sara, 'RBNID')).status, 403);
});

test('a mute takes the rights it names, the target is told, and an unmute gives them back', async (t) => {
  const { request } = await withServer(t);
  const rami = await master(request);
  const mona = await guest(request, 'mona');
  const sara = await guest(request, 'sara');
  await sara.events();
  assert.equal((await command(request, rami, mona, 'SILENTTP--', 2)).json.ok, true);
  const event = (await mona.events()).find((e) => e.type === 'moderation');
  assert.equal(event.action, 'mute');
  assert.equal(event.kinds, 'TP');
  assert.ok(Date.parse(event.until) > Date.now() + 50 * 60000);
  const own = await mona.snapshot();
  assert.equal(own.session.permissions.sendPublic, false);
  assert.equal(own.session.permissions.sendPrivate, false);
  assert.equal(own.session.permissions.sendVoice, true);
  assert.deepEqual(Object.keys(own.session.muteUntil).sort(), ['sendPrivate', 'sendPublic']);
  const listed = (await sara.snapshot()).users.find((u) => u.username === 'mona');
  assert.match(listed.sourceFlags, /T/);
  assert.match(listed.sourceFlags, /P/);
  const refused = await request('POST', '/api/v1/room/message', { body: { sessionId: mona.id, text: 'hello' } });
  assert.equal(refused.json.error, 'user-muted');

  assert.equal((await command(request, rami, mona, 'SILENT----', 1)).status, 400);  // nothing to take
  assert.equal((await command(request, rami, mona, 'UNST')).json.ok, true);
  assert.equal((await mona.snapshot()).session.muteUntil, undefined);
  const sent = await request('POST', '/api/v1/room/message', { body: { sessionId: mona.id, text: 'hello' } });
  assert.equal(sent.json.ok, true);
  assert.equal((await command(request, rami, mona, 'UNST')).json.error, 'user-not-muted');
});

test('warnings reach their target alone; broadcasts everyone or the staff', async (t) => {
  const { request } = await withServer(t);
  const rami = await master(request);
  const mona = await guest(request, 'mona');
  const sara = await guest(request, 'sara');
  await mona.events();
  await sara.events();
  assert.equal((await action(request, { sessionId: rami.id, userId: mona.id, action: 'warn', text: 'calm down' })).json.ok, true);
  const warned = (await mona.events()).find((e) => e.type === 'moderation' && e.action === 'warn');
  assert.equal(warned.text, 'calm down');
  assert.equal((await sara.events()).find((e) => e.action === 'warn'), undefined);
  assert.equal((await action(request, { sessionId: sara.id, userId: mona.id, action: 'warn', text: 'x' })).status, 403);

  const b = (body) => request('POST', '/api/v1/room/broadcast', { body: { sessionId: rami.id, ...body } });
  assert.equal((await b({ text: ' hello\r\nall ', popup: true })).json.ok, true);
  const all = (await sara.events()).find((e) => e.serverBroadcast);
  assert.equal(all.text, 'hello\nall');
  assert.equal(all.popup, true);
  assert.equal((await b({ text: 'staff only', onlyAdmins: true })).json.ok, true);
  assert.equal((await sara.events()).find((e) => e.serverBroadcast), undefined);
  assert.equal((await b({ text: ' ' })).status, 400);
  assert.equal((await b({ text: 'x'.repeat(301) })).status, 400);
});

test('the user information names the user, its network id and its time in the room', async (t) => {
  const { request } = await withServer(t);
  const rami = await master(request);
  const mona = await guest(request, 'mona');
  const info = await command(request, rami, mona, 'GUIF');
  assert.equal(info.json.userInfo.username, 'mona');
  assert.match(info.json.userInfo.networkId, /^[0-9A-F]{8}$/);
  assert.ok(info.json.userInfo.durationSeconds >= 0);
  assert.match(info.json.userInfo.id, /^[0-9A-Z]{4}$/);
  assert.equal((await command(request, mona, rami, 'GUIF')).status, 403);
});
