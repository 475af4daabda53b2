// Room messages: colour and bold members, the lucky wheel with its cool-down and the old-app
// peer, clearing the text chat and the reception check of private messages.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

async function member(request, over = {}) {
  const r = await login(request, { username: `user${Math.random().toString(36).slice(2, 8)}`, ...over });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const m = { id: r.json.sessionId, token: r.json.privateMediaAuthToken, cursor: null };
  m.events = async () => {
    let path = `/api/v1/room/state?sessionId=${encodeURIComponent(m.id)}`;
    if (m.cursor !== null) path += `&after=${m.cursor}`;
    const res = await request('GET', path, { headers: { 'x-ivra-private-token': m.token } });
    m.cursor = res.json.cursor;
    return res.json.events ?? [];
  };
  await m.events();
  return m;
}

const post = (request, path, body) => request('POST', path, { body });

test('messages carry a valid colour and bold; invalid colours are dropped', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request);
  const b = await member(request);
  await b.events();
  for (const [textColor, expected] of [['#C80000', '#C80000'], ['red', ''], ['#12345', ''], ['#1234567', '']]) {
    assert.equal((await post(request, '/api/v1/room/message', { sessionId: a.id, text: 'hi', textColor, textBold: true })).json.ok, true);
    const e = (await b.events()).find((x) => x.type === 'message');
    assert.equal(e.textColor, expected, textColor);
    assert.equal(e.textBold, true);
  }
  const blank = await post(request, '/api/v1/room/message', { sessionId: a.id, text: ' \n ' });
  assert.equal(blank.json.error, 'empty-message');
  // The limit is the writer's 350 code points; the leading style marks come on top.
  const prefixed = await post(request, '/api/v1/room/message', { sessionId: a.id, text: `^U^^I^${'a'.repeat(350)}` });
  assert.equal(prefixed.json.ok, true, 'the style marks do not count');
  const over = await post(request, '/api/v1/room/message', { sessionId: a.id, text: `^U^^I^${'a'.repeat(351)}` });
  assert.equal(over.json.error, 'message-too-long');
});

test('a lucky wheel has a result, a cool-down per conversation, and needs a current app at the other end', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request);
  const b = await member(request);
  await b.events();
  const first = await post(request, '/api/v1/room/message', { sessionId: a.id, interactiveEmoji: 'luckyWheel', textColor: '#000000', toUserId: '' });
  assert.equal(first.json.ok, true);
  const e = (await b.events()).find((x) => x.type === 'message');
  assert.ok(Number.isInteger(e.luckyWheel.result) && e.luckyWheel.result >= 1 && e.luckyWheel.result <= 100);
  assert.equal(e.luckyWheel.elapsedMs, 0);
  const again = await post(request, '/api/v1/room/message', { sessionId: a.id, interactiveEmoji: 'luckyWheel', toUserId: '' });
  assert.equal(again.json.error, 'lucky-wheel-cooldown');
  // Another conversation has its own clock.
  const priv = await post(request, '/api/v1/room/message', { sessionId: a.id, interactiveEmoji: 'luckyWheel', toUserId: b.id });
  assert.equal(priv.json.ok, true);
  const old = await request('POST', '/__control/room/join', { body: { username: 'OldApp' } });
  const refused = await post(request, '/api/v1/room/message', { sessionId: a.id, interactiveEmoji: 'luckyWheel', toUserId: old.json.id });
  assert.equal(refused.json.error, 'private-wheel-peer-update-required');
});

test('clearing the chat reaches every member, the one who cleared included', async (t) => {
  const { request } = await withServer(t);
  const master = await member(request, { roomKey: 'members-club', username: 'rami', mode: 2, password: 'club-pass', password2: 'rami-pass' });
  const guest = await member(request, { roomKey: 'members-club', mode: 1, password: 'club-pass' });
  assert.equal((await post(request, '/api/v1/room/clear-text', { sessionId: guest.id })).json.error, 'clear-text-not-allowed');
  assert.equal((await post(request, '/api/v1/room/clear-text', { sessionId: master.id })).json.ok, true);
  for (const m of [master, guest]) {
    const e = (await m.events()).find((x) => x.type === 'clearText');
    assert.ok(e, 'clearText event');
    assert.equal(e.actor.username, 'rami');
  }
});
