// The control endpoint: scripted faults, the request log, counters and reset.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { isLoopbackPeer } from '../src/control.js';
import { withServer } from './helpers.js';

const fault = (request, f) => request('POST', '/__control/faults', { body: f });

test('fault actions', async (t) => {
  const { request } = await withServer(t);
  await fault(request, { path: '/f/status', status: 418, body: { ok: false, error: 'teapot' } });
  await fault(request, { path: '/f/html', action: 'html-500' });
  await fault(request, { path: '/f/okfalse', action: 'ok-false', error: 'room-locked' });
  await fault(request, { path: '/f/redirect', action: 'redirect', location: '/elsewhere' });
  await fault(request, { path: '/f/chunked', action: 'chunked', body: 'abcdefghij', chunks: 4, contentType: 'text/plain' });
  await fault(request, { path: '/f/bytes', bodyBytes: 5000 });
  await fault(request, { path: '/f/text', body: 'plain', contentType: 'text/plain' });

  const s = await request('GET', '/f/status');
  assert.equal(s.status, 418);
  assert.equal(s.json.error, 'teapot');
  const h = await request('GET', '/f/html');
  assert.equal(h.status, 500);
  assert.match(h.headers['content-type'], /text\/html/);
  assert.deepEqual((await request('GET', '/f/okfalse')).json, { ok: false, error: 'room-locked' });
  const r = await request('GET', '/f/redirect');
  assert.equal(r.status, 302);
  assert.equal(r.headers.location, '/elsewhere');
  assert.equal(r.text, '');
  const c = await request('GET', '/f/chunked');
  assert.equal(c.headers['transfer-encoding'], 'chunked');
  assert.equal(c.text, 'abcdefghij');
  assert.equal((await request('GET', '/f/bytes')).text.length, 5000);
  assert.equal((await request('GET', '/f/text')).text, 'plain');
});

test('faults that break the connection', async (t) => {
  const { request } = await withServer(t);
  await fault(request, { path: '/f/mid', action: 'close-mid-body' });
  await fault(request, { path: '/f/destroy', action: 'destroy' });
  await fault(request, { path: '/f/cut', action: 'chunked-cut' });
  for (const p of ['/f/mid', '/f/destroy', '/f/cut'])
    await assert.rejects(request('GET', p), (e) => /aborted|socket hang up|ECONNRESET|terminated/i.test(e.message), p);
});

test('delay, method filter, use count and reset', async (t) => {
  const { request } = await withServer(t);
  await fault(request, { path: '/api/v1/rooms', delayMs: 150 });  // a bare delay keeps the real answer
  const start = Date.now();
  const slow = await request('GET', '/api/v1/rooms');
  assert.ok(Date.now() - start >= 140);
  assert.equal(slow.json.ok, true);

  await fault(request, { path: '/f/once', method: 'post', times: 1, status: 503, body: '' });
  assert.equal((await request('GET', '/f/once')).status, 404);
  assert.equal((await request('POST', '/f/once', { body: {} })).status, 503);
  assert.equal((await request('POST', '/f/once', { body: {} })).status, 404);

  await fault(request, { path: '/f/kept', status: 500, body: '' });
  await request('POST', '/__control/reset', { body: {} });
  assert.equal((await request('GET', '/f/kept')).status, 404);
  assert.equal((await request('POST', '/__control/faults', { body: { nopath: 1 } })).status, 400);
});

test('request log keeps method, path, headers and body as received', async (t) => {
  const { request } = await withServer(t);
  await request('POST', '/api/v1/room/typing?x=1', { body: '{"sessionId":"S"}', headers: { 'X-Ivra-Private-Token': 'tok' } });
  const log = (await request('GET', '/__control/requests?path=/api/v1/room/typing')).json.requests;
  assert.equal(log.length, 1);
  assert.equal(log[0].method, 'POST');
  assert.equal(log[0].url, '/api/v1/room/typing?x=1');
  assert.equal(log[0].body, '{"sessionId":"S"}');
  assert.deepEqual(log[0].headers.find(([k]) => k === 'X-Ivra-Private-Token'), ['X-Ivra-Private-Token', 'tok']);
  const since = (await request('GET', `/__control/requests?since=${log[0].seq}`)).json.requests;
  assert.ok(since.every((r) => r.seq > log[0].seq));
  const stats = (await request('GET', '/__control/stats')).json;
  assert.ok(stats.connections.http >= 2);
});

test('control answers loopback peers only', () => {
  const peer = (address) => ({ raw: { socket: { remoteAddress: address } } });
  assert.equal(isLoopbackPeer(peer('127.0.0.1')), true);
  assert.equal(isLoopbackPeer(peer('::1')), true);
  assert.equal(isLoopbackPeer(peer('::ffff:127.0.0.1')), true);
  assert.equal(isLoopbackPeer(peer('10.0.0.5')), false);
  assert.equal(isLoopbackPeer(peer('::ffff:192.0.2.1')), false);
});
