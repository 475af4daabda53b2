// Chat pictures: the public and the private upload, their refusals, the "image" event and who
// may fetch a private picture.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

const PNG = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');

async function member(request, control, over = {}) {
  const r = await login(request, { username: `user${Math.random().toString(36).slice(2, 8)}`, ...over });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const m = { id: r.json.sessionId, cursor: null, name: r.json.username ?? over.username };
  m.events = async () => {
    let path = `/api/v1/room/state?sessionId=${encodeURIComponent(m.id)}`;
    if (m.cursor !== null) path += `&after=${m.cursor}`;
    const res = await request('GET', path);
    m.cursor = res.json.cursor;
    return res.json.events ?? [];
  };
  await m.events();
  return m;
}

const upload = (request, path, sid, body, headers = {}) =>
  request('POST', path, { body, headers: { 'content-type': 'image/png', 'x-ivra-session-id': sid, ...headers } });

test('pictures go public or private, are refused by rule and reach only their readers', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request);
  const b = await member(request);
  const c = await member(request);
  const promote = (m) => request('POST', '/__control/room/member', { body: { roomKey: 'lobby-cafe', user: m.id, role: 'member' } });

  assert.equal((await upload(request, '/api/v1/room/image', a.id, PNG)).json.error, 'image-sending-disabled', 'guests may not');
  await promote(a);
  for (const [body, headers, error] of [
    [PNG, { 'content-type': 'text/plain' }, 'invalid-image-type'],
    [Buffer.alloc(4194305, 1), {}, 'image-too-large'],
  ]) assert.equal((await upload(request, '/api/v1/room/image', a.id, body, headers)).json.error, error);
  assert.equal((await upload(request, '/api/v1/room/image', a.id, Buffer.alloc(4194304, 1))).json.ok, true, 'exactly 4 MiB');

  const pub = await upload(request, '/api/v1/room/image', a.id, PNG, { 'x-ivra-text-color': '#C80000' });
  assert.equal(pub.json.ok, true);
  const seen = (await b.events()).filter((e) => e.type === 'image');
  const e = seen.at(-1);
  assert.equal(e.imagePath, `/api/v1/room/image/${pub.json.id}`);
  assert.equal(e.imagePath.length, '/api/v1/room/image/'.length + 36);
  assert.equal(e.private, false);
  assert.equal(e.textColor, '#C80000');
  const got = await request('GET', e.imagePath, { headers: { 'x-ivra-session-id': c.id } });
  assert.equal(got.status, 200);
  assert.equal(got.headers['content-type'], 'image/png');

  assert.equal((await upload(request, '/api/v1/room/private-image', a.id, PNG, { 'x-ivra-recipient-id': 'nobody' })).json.error,
    'recipient-not-in-room');
  const priv = await upload(request, '/api/v1/room/private-image', a.id, PNG, { 'x-ivra-recipient-id': b.id });
  assert.equal(priv.json.ok, true);
  const pe = (await b.events()).find((x) => x.type === 'image');
  assert.deepEqual([pe.private, pe.toUserId], [true, b.id]);
  assert.deepEqual((await c.events()).filter((x) => x.type === 'image').map((x) => x.private), [false, false], 'a third member sees only the public ones');
  const path = `/api/v1/room/image/${priv.json.id}`;
  assert.equal((await request('GET', path, { headers: { 'x-ivra-session-id': b.id } })).status, 200);
  assert.equal((await request('GET', path, { headers: { 'x-ivra-session-id': c.id } })).status, 404);
});
