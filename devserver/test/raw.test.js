// The raw transport servers: exact bytes of the framing cases, per-connection behaviour, counters.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { patternBody } from '../src/raw.js';
import { withChildServer } from './child_server.js';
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

// Input that once crashed or blocked the server runs against a child process: a crash or a hang is
// then a failed check, not a stuck test run. After every case each kind of server must still answer.
async function assertAllAnswer(s, what) {
  const rest = await s.request('GET', '/api/v1/rooms', { timeoutMs: 3000 });
  assert.equal(rest.status, 200, `REST API after ${what}`);
  const json = (await s.raw(s.ports.raw, get('/raw/json'), { idleMs: 100, timeoutMs: 3000 })).toString();
  assert.match(json, /^HTTP\/1\.1 200 OK\r\n/, `raw server after ${what}`);
}

function parseAnswer(bytes) {
  const text = bytes.toString('latin1');
  const end = text.indexOf('\r\n\r\n');
  return { head: text.slice(0, end), json: JSON.parse(text.slice(end + 4)) };
}

test('bad size parameters and request targets are refused with 400', async (t) => {
  const s = await withChildServer(t);
  const cases = [
    // [request target, parameter named in the refusal]
    ['/raw/length?bytes=abc', 'bytes'],
    ['/raw/length?bytes=-1', 'bytes'],
    ['/raw/length?bytes=1e20', 'bytes'],
    ['/raw/length?bytes=1.5', 'bytes'],
    ['/raw/length?bytes=', 'bytes'],
    ['/raw/length?bytes=0x10', 'bytes'],
    ['/raw/length?bytes=999999999999', 'bytes'],
    ['/raw/chunked?bytes=abc', 'bytes'],
    ['/raw/chunked?bytes=-1', 'bytes'],
    ['/raw/chunked?bytes=1e20', 'bytes'],
    ['/raw/chunked?bytes=100&chunk=abc', 'chunk'],
    ['/raw/chunked?bytes=100&chunk=2.5', 'chunk'],
    ['/raw/chunked?bytes=100&trailer=yes', 'trailer'],
    ['/raw/chunked?bytes=67108864&chunk=1', 'chunk'],
    ['/raw/close-delimited?bytes=abc', 'bytes'],
    ['/raw/close-delimited?bytes=-1', 'bytes'],
    ['/raw/close-delimited?bytes=1e20', 'bytes'],
    ['/raw/idle-close?ms=-5', 'ms'],
    ['/raw/slow?ms=1e20', 'ms'],
  ];
  for (const [target, parameter] of cases) {
    const a = parseAnswer(await s.raw(s.ports.raw, get(target), { idleMs: 100 }));
    assert.match(a.head, /^HTTP\/1\.1 400 Bad Request\r\n/, target);
    assert.deepEqual(a.json, { ok: false, error: 'invalid-parameter', parameter }, target);
    await assertAllAnswer(s, target);
  }
  for (const target of ['http://[', '//[', 'http://[::1/raw/json']) {
    const a = parseAnswer(await s.raw(s.ports.raw, get(target), { idleMs: 100 }));
    assert.match(a.head, /^HTTP\/1\.1 400 Bad Request\r\n/, target);
    assert.deepEqual(a.json, { ok: false, error: 'invalid-target' }, target);
    await assertAllAnswer(s, target);
  }
  // Edge values that stay valid: a zero-byte body, and chunk=0 (the varying sizes).
  assert.match((await s.raw(s.ports.raw, get('/raw/length?bytes=0'), { idleMs: 100 })).toString(), /^HTTP\/1\.1 200 OK\r\nContent-Length: 0\r\n\r\n$/);
  assert.match((await s.raw(s.ports.raw, get('/raw/chunked?bytes=10&chunk=0'), { idleMs: 100 })).toString(), /\r\n\r\n1;ext=1\r\na\r\n7\r\nbcdefgh\r\n2;ext=1\r\nij\r\n0\r\n\r\n$/);
});

test('a negative chunk size or a bad Content-Length is refused and leaves the server answering', async (t) => {
  const s = await withChildServer(t);
  const chunk = parseAnswer(await s.raw(s.ports.raw, get('/raw/chunked?bytes=1000&chunk=-1'), { idleMs: 100 }));
  assert.match(chunk.head, /^HTTP\/1\.1 400 /);
  assert.equal(chunk.json.parameter, 'chunk');
  await assertAllAnswer(s, 'chunk=-1');

  // The request cannot be framed: refused, and the connection closed (nothing after it can be read).
  for (const [value, status] of [['-46', 400], ['-47', 400], ['-1', 400], ['abc', 400], ['1e3', 400], ['+5', 400],
    ['', 400], ['5, 5', 400], ['99999999999', 413]]) {
    const req = `POST /raw/echo HTTP/1.1\r\nHost: x\r\nContent-Length: ${value}\r\n\r\n`;
    const a = parseAnswer(await s.raw(s.ports.raw, [req, get('/raw/json')].join(''), { idleMs: 1000 }));
    assert.match(a.head, new RegExp(`^HTTP/1\\.1 ${status} `), `Content-Length: ${value}`);
    assert.match(a.head, /\r\nConnection: close(\r\n|$)/, `Content-Length: ${value}`);
    assert.equal(a.json.error, 'invalid-content-length', `Content-Length: ${value}`);
    await assertAllAnswer(s, `Content-Length: ${value}`);
  }
  // Two Content-Length lines that disagree are refused too; two that agree are one length.
  const twice = (a, b) => `POST /raw/echo HTTP/1.1\r\nHost: x\r\nContent-Length: ${a}\r\nContent-Length: ${b}\r\n\r\nabc`;
  assert.match((await s.raw(s.ports.raw, twice(3, 2), { idleMs: 100 })).toString(), /^HTTP\/1\.1 400 /);
  const same = parseAnswer(await s.raw(s.ports.raw, twice(3, 3), { idleMs: 100 }));
  assert.equal(same.json.body, 'abc');

  // A body at the limit is taken in one piece, not copied again for every packet (which took half a
  // minute), and the request after it on the connection is answered too.
  const big = 64 * 1024 * 1024;
  const upload = Buffer.concat([Buffer.from(`POST /raw/json HTTP/1.1\r\nHost: x\r\nContent-Length: ${big}\r\n\r\n`),
    Buffer.alloc(big, 'u'), Buffer.from(get('/raw/json'))]);
  const answers = (await s.raw(s.ports.raw, upload, { idleMs: 1500, timeoutMs: 8000 })).toString();
  assert.equal((answers.match(/HTTP\/1\.1 200 OK\r\n/g) || []).length, 2);
  await assertAllAnswer(s, 'a 64 MiB body');
});
