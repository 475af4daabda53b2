// Room votes through the stand-in: who may send, who sees an admin-only vote, answers that name
// their vote, results, and malformed packets.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

async function user(request, over) {
  const r = await login(request, over);
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const u = { id: r.json.sessionId, token: r.json.privateMediaAuthToken, cursor: null };
  u.vote = async (body) => (await request('POST', '/api/v1/room/vote', { body: { sessionId: u.id, ...body } }));
  u.events = async () => {
    let path = `/api/v1/room/state?sessionId=${encodeURIComponent(u.id)}&waitMs=0`;
    if (u.cursor !== null) path += `&after=${u.cursor}`;
    const res = await request('GET', path, { headers: { 'x-ivra-private-token': u.token } });
    u.cursor = res.json.cursor;
    return (res.json.events ?? []).filter((e) => e.type === 'vote');
  };
  await u.events();
  return u;
}

async function room(request) {
  await request('POST', '/__control/login', {
    body: { accounts: [{ roomKey: 'members-club', username: 'boss', namePassword: 'boss-pass', role: 'admin' },
      { roomKey: 'members-club', username: 'helper', namePassword: 'helper-pass', role: 'admin' }] },
  });
  const reg = (username) => ({ roomKey: 'members-club', username, mode: 2, password: 'club-pass', password2: `${username}-pass` });
  const admin = await user(request, reg('boss'));
  const admin2 = await user(request, reg('helper'));
  const member = await user(request, { roomKey: 'members-club', username: 'plainuser', mode: 1, password: 'club-pass' });
  return { admin, admin2, member };
}

const votePacket = (owner, ao = false) => `VTMG${owner}${ao ? '%AO%' : ''}^;Which day is best?^;Fri^;Sat^;Sun`;

test('a vote reaches the room, answers reach only the owner and name their vote, the result closes it', async (t) => {
  const { request } = await withServer(t);
  const { admin, admin2, member } = await room(request);
  const sent = await admin.vote({ packet: votePacket(admin.id) });
  assert.equal(sent.json.ok, true, JSON.stringify(sent.json));
  const voteId = sent.json.voteId;
  const got = await member.events();
  assert.equal(got.length, 1);
  assert.equal(got[0].text, votePacket(admin.id));
  assert.equal(got[0].from.id, admin.id);
  assert.equal(got[0].voteId, voteId);
  assert.equal(got[0].private, false);

  assert.equal((await member.vote({ packet: 'VTRTB', toUserId: admin.id, voteId })).json.ok, true);
  const answers = (await admin.events()).filter((e) => e.private);
  assert.deepEqual(answers.map((e) => [e.text, e.from.id, e.private, e.toUserId, e.voteId]),
    [['VTRTB', member.id, true, admin.id, voteId]]);
  assert.deepEqual(await admin2.events().then((e) => e.filter((x) => x.private)), [], 'answers are private');

  const cases = [
    [{ packet: 'VTRTA', toUserId: admin.id, voteId: 'another-vote' }, 'vote-not-active'],
    [{ packet: 'VTRTA', toUserId: admin.id, question: 'Other question?' }, 'vote-question-mismatch'],
    [{ packet: 'VTRTD', toUserId: admin.id }, 'vote-invalid-packet'],
    [{ packet: 'VTRTA', toUserId: admin2.id }, 'vote-not-active'],
    [{ packet: 'VTRTA', toUserId: 'nobody' }, 'user-not-in-room'],
  ];
  for (const [body, error] of cases) assert.equal((await member.vote(body)).json.error, error, JSON.stringify(body));

  const result = `VTMG${admin.id}^;Which day is best?^;Fri^;0^;Sat^;1^;Sun^;0`;
  assert.equal((await admin.vote({ packet: result })).json.ok, true);
  assert.deepEqual((await member.events()).map((e) => e.text), [result]);
  assert.equal((await member.vote({ packet: 'VTRTA', toUserId: admin.id, voteId })).json.error, 'vote-not-active',
    'a late answer after the result');
  assert.equal((await admin.vote({ packet: result })).json.error, 'vote-not-active');
});

test('an admin-only vote is not delivered to members', async (t) => {
  const { request } = await withServer(t);
  const { admin, admin2, member } = await room(request);
  const sent = await admin.vote({ packet: votePacket(admin.id, true) });
  assert.equal(sent.json.ok, true);
  assert.deepEqual(await member.events(), []);
  assert.equal((await admin2.events()).length, 1);
  assert.equal((await member.vote({ packet: 'VTRTA', toUserId: admin.id })).json.error, 'vote-not-active');
  assert.equal((await admin2.vote({ packet: 'VTRTA', toUserId: admin.id })).json.ok, true);
  await admin.vote({ packet: `VTMG${admin.id}^;Which day is best?^;Fri^;1^;Sat^;0^;Sun^;0` });
  assert.deepEqual(await member.events(), [], 'nor its result');
});

test('who may send and which packets are refused', async (t) => {
  const { request } = await withServer(t);
  const { admin, member } = await room(request);
  const denied = await member.vote({ packet: votePacket(member.id) });
  assert.equal(denied.status, 403);
  const cases = [
    [votePacket('someone-else'), 'vote-owner-mismatch'],
    [`VTMG${admin.id}^;Which day?^;a^;b^;c^;d`, 'vote-invalid-packet'],
    [`VTMG${admin.id}^;Four^;a^;b^;c`, 'vote-invalid-packet'],
    [`VTMG${admin.id}^;Which day?^;a^;^;c`, 'vote-invalid-packet'],
    ['HELLO', 'vote-invalid-packet'],
    ['', 'vote-invalid-packet'],
    [`VTMG${admin.id}^;Which day is best?^;Fri^;1^;Sat^;0^;Sun^;0`, 'vote-not-active'],
  ];
  for (const [packet, error] of cases) assert.equal((await admin.vote({ packet })).json.error, error, packet);
  await admin.vote({ packet: votePacket(admin.id) });
  assert.equal((await admin.vote({ packet: `VTMG${admin.id}^;Which day is best?^;Fri^;0123456789^;Sat^;0^;Sun^;0` })).json.error,
    'vote-invalid-packet');
  const expired = await request('POST', '/api/v1/room/vote', { body: { sessionId: 'gone', packet: 'VTRTA' } });
  assert.equal(expired.status, 401);
});
