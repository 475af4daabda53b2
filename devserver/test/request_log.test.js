// The request log keeps a bounded summary of each request (never a whole body), so that large bodies
// cannot exhaust the server's memory while tests still read the small bodies they compare.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { withChildServer } from './child_server.js';
import { withServer } from './helpers.js';

const MiB = 1024 * 1024;

test('large bodies do not pile up in the log: a server with a small heap keeps answering', async (t) => {
  // Before the summary, a few of these bodies held in the log exhausted this heap.
  const s = await withChildServer(t, { nodeArgs: ['--max-old-space-size=192'] });
  const json = Buffer.from(`{"pad":"${'j'.repeat(32 * MiB - 10)}"}`);
  const binary = Buffer.alloc(32 * MiB, 'b');
  const sent = 16;
  for (let i = 0; i < sent; i++) {
    const [body, type] = i % 2 ? [binary, 'application/octet-stream'] : [json, 'application/json'];
    const r = await s.request('POST', '/t/large', { body, headers: { 'content-type': type }, timeoutMs: 20000 });
    assert.equal(r.status, 404, `body ${i}: ${s.stderr()}`);
  }
  assert.equal((await s.request('GET', '/api/v1/rooms')).status, 200);
  const log = (await s.request('GET', '/__control/requests?path=/t/large')).json.requests;
  assert.equal(log.length, sent);
  for (const [i, r] of log.entries()) {
    assert.equal(r.bodyBytes, 32 * MiB);
    assert.equal(r.bodyTruncated, true);
    assert.equal(r.body, (i % 2 ? binary : json).subarray(0, 4096).toString());
    assert.equal(r.status, 404);
  }
});

test('each entry: method, url, path, headers, status, size and a prefix of the body', async (t) => {
  const { request } = await withServer(t);
  await request('POST', '/__control/faults', { body: { path: '/t/teapot', status: 418, body: '' } });
  const cases = [
    // [what, path, body, content type, logged body, status]
    ['small JSON, whole', '/api/v1/room/typing', '{"sessionId":"S"}', 'application/json', '{"sessionId":"S"}', 401],
    ['no body', '/api/v1/rooms', undefined, undefined, '', 200],
    ['long JSON, cut', '/t/long', `{"a":"${'x'.repeat(10000)}"}`, 'application/json', `{"a":"${'x'.repeat(4090)}`, 404],
    // 4095 ASCII bytes, then a two-byte letter that would end past the prefix: left out whole.
    ['cut before a multi-byte letter', '/t/utf8', `${'y'.repeat(4095)}\u0645tail`, 'text/plain', 'y'.repeat(4095), 404],
    ['a character outside the BMP is not split', '/t/astral', `{"a":"${'z'.repeat(4088)}\u{1F600}"}`,
      'application/json', `{"a":"${'z'.repeat(4088)}`, 404],
    ['scripted fault status', '/t/teapot', 'raw', 'application/octet-stream', 'raw', 418],
  ];
  for (const [what, path, body, type] of cases)
    await request(body === undefined ? 'GET' : 'POST', `${path}?q=1`, { body, headers: type ? { 'content-type': type, 'X-One': '1' } : { 'X-One': '1' } });
  for (const [what, path, body, , logged, status] of cases) {
    const log = (await request('GET', `/__control/requests?path=${path}`)).json.requests;
    assert.equal(log.length, 1, what);
    const r = log[0];
    assert.equal(r.method, body === undefined ? 'GET' : 'POST', what);
    assert.equal(r.url, `${path}?q=1`, what);
    assert.equal(r.path, path, what);
    assert.equal(r.server, 'http', what);
    assert.deepEqual(r.headers.find(([k]) => k === 'X-One'), ['X-One', '1'], what);
    assert.equal(r.status, status, what);
    assert.equal(r.body, logged, what);
    assert.equal(r.bodyBytes, body === undefined ? 0 : Buffer.byteLength(body), what);
    assert.equal(r.bodyTruncated, logged.length < (body || '').length, what);
  }
});

test('each entry: when it came and when it was answered, on the clock the log answers with', async (t) => {
  const { request } = await withServer(t);
  await request('POST', '/__control/faults', { body: { path: '/t/slow', delayMs: 300, status: 200, body: {} } });
  const before = Date.now();
  await request('GET', '/t/slow');
  const answer = (await request('GET', '/__control/requests?path=/t/slow')).json;
  const [r] = answer.requests;
  assert.ok(r.at >= before && r.at <= r.answeredAt, JSON.stringify(r));
  assert.ok(r.answeredAt - r.at >= 290, `held ${r.answeredAt - r.at} ms`);
  assert.ok(answer.now >= r.answeredAt);
});
