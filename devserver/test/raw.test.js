// The raw transport servers: exact bytes of the framing cases, per-connection behaviour, counters.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { patternBody } from '../src/raw.js';
import { withServer } from './helpers.js';

const get = (path, method = 'GET') => `${method} ${path} HTTP/1.1\r\nHost: x\r\n\r\n`;

test('interim answers come before the real one', async (t) => {
  const { server, raw } = await withServer(t);
  const text = (await raw(server.ports.raw, get('/raw/continue'))).toString();
  assert.match(text, /^HTTP\/1\.1 100 Continue\r\n\r\nHTTP\/1\.1 102 Processing\r\n[^]*\r\n\r\nHTTP\/1\.1 200 OK\r\n/);
});

test('chunked body decodes to the pattern, with varying sizes and extensions', async (t) => {
  const { server, raw } = await withServer(t);
  const bytes = await raw(server.ports.rawTls, get('/raw/chunked?bytes=100000&trailer=1'), { secure: true });
  let rest = bytes.subarray(bytes.indexOf('\r\n\r\n') + 4);
  const parts = [];
  for (;;) {
    const e = rest.indexOf('\r\n');
    const size = parseInt(rest.subarray(0, e).toString().split(';')[0], 16);
    rest = rest.subarray(e + 2);
    if (size === 0) break;
    parts.push(rest.subarray(0, size));
    assert.equal(rest.subarray(size, size + 2).toString(), '\r\n');
    rest = rest.subarray(size + 2);
  }
  assert.ok(Buffer.concat(parts).equals(patternBody(100000)));
  assert.equal(rest.toString(), 'X-Trailer: yes\r\n\r\n');
  assert.ok(parts.length > 5);
});

test('close-delimited body ends with the connection', async (t) => {
  const { server, raw } = await withServer(t);
  const bytes = await raw(server.ports.raw, get('/raw/close-delimited?bytes=3000'), { idleMs: 3000 });
  const head = bytes.subarray(0, bytes.indexOf('\r\n\r\n')).toString();
  assert.doesNotMatch(head, /content-length|transfer-encoding/i);
  assert.ok(bytes.subarray(bytes.indexOf('\r\n\r\n') + 4).equals(patternBody(3000)));
});

test('bodiless answers and HEAD keep the connection for the next request', async (t) => {
  const { server, raw } = await withServer(t);
  const text = (await raw(server.ports.raw, [get('/raw/no-content'), get('/raw/length?bytes=50', 'HEAD'), get('/raw/not-modified'), get('/raw/json')])).toString();
  assert.match(text, /^HTTP\/1\.1 204 No Content\r\nContent-Length: 5\r\n\r\nHTTP\/1\.1 200 OK\r\nContent-Length: 50\r\n\r\nHTTP\/1\.1 304 Not Modified\r\nContent-Length: 5\r\n\r\nHTTP\/1\.1 200 OK\r\n/);
  assert.match(text, /\{"ok":true,"n":1\}$/);
});

test('stale: a second request on the same connection is read, counted and dropped', async (t) => {
  const { server, raw, request } = await withServer(t);
  const text = (await raw(server.ports.raw, [get('/raw/stale'), get('/raw/stale')])).toString();
  assert.equal((text.match(/HTTP\/1\.1 200/g) || []).length, 1);
  const stats = (await request('GET', '/__control/stats')).json;
  assert.equal(stats.rawRequests['/raw/stale'], 2);
  assert.equal(stats.connections.raw, 1);
});

test('echo reports the request and the TLS server name', async (t) => {
  const { server, raw } = await withServer(t);
  const body = '{"a":1}';
  const req = `POST /raw/echo?q=1 HTTP/1.1\r\nHost: h\r\nX-One: 1\r\nContent-Length: ${body.length}\r\n\r\n${body}`;
  const bytes = await raw(server.ports.rawTls, req, { secure: true, servername: 'localhost' });
  const echo = JSON.parse(bytes.subarray(bytes.indexOf('\r\n\r\n') + 4).toString());
  assert.equal(echo.method, 'POST');
  assert.equal(echo.target, '/raw/echo?q=1');
  assert.deepEqual(echo.headers[1], ['X-One', '1']);
  assert.equal(echo.body, body);
  assert.equal(echo.sni, 'localhost');
});

test('malformed answers for the reader', async (t) => {
  const { server, raw } = await withServer(t);
  assert.equal((await raw(server.ports.raw, get('/raw/bad-status'))).toString(), 'HELLO WORLD AND MORE\r\n\r\n');
  assert.ok((await raw(server.ports.raw, get('/raw/huge-headers'))).length > 131072);
  const mid = (await raw(server.ports.raw, get('/raw/close-mid-body'))).toString();
  assert.match(mid, /Content-Length: 100\r\n\r\nabcdefghij$/);
});

test('wrong-host and untrusted TLS servers fail verification', async (t) => {
  const { server, raw } = await withServer(t);
  await assert.rejects(raw(server.ports.wrongHost, get('/raw/json'), { secure: true }), /altnames|hostname|IP/i);
  await assert.rejects(raw(server.ports.untrusted, get('/raw/json'), { secure: true }), /self.signed|unable to verify|issuer/i);
});
