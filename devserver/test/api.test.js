// The REST paths the client relies on: rooms, login, room calls with their session rules, releases.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { login, withServer } from './helpers.js';

test('room list with countries', async (t) => {
  const { request } = await withServer(t);
  const r = await request('GET', '/api/v1/rooms');
  assert.equal(r.status, 200);
  assert.equal(r.json.ok, true);
  assert.ok(r.json.rooms.length >= 3);
  for (const room of r.json.rooms) assert.equal(typeof room.rkey, 'string');
  assert.equal(r.json.countries['31'], 'China');
});

test('login-info tells the lock state', async (t) => {
  const { request } = await withServer(t);
  assert.equal((await request('GET', '/api/v1/room/login-info?roomKey=lobby-cafe')).json.roomLockMode, 'open');
  assert.equal((await request('GET', '/api/v1/room/login-info?roomKey=closed-room')).json.roomLockMode, 'locked');
  const missing = await request('GET', '/api/v1/room/login-info?roomKey=nope');
  assert.equal(missing.status, 404);
  assert.equal(missing.json.error, 'room-not-found');
});

test('login gives a session with a private token, counted in the room list', async (t) => {
  const { request } = await withServer(t);
  const r = await login(request);
  assert.equal(r.status, 200);
  assert.equal(r.json.ok, true);
  assert.match(r.json.sessionId, /^[0-9a-f-]{36}$/);
  assert.match(r.json.privateMediaAuthToken, /^[A-Za-z0-9_-]{43}$/);
  assert.equal(r.json.username, 'alice');
  assert.equal(r.json.role, 'guest');
  assert.equal(r.json.roomId, 1);
  assert.equal(r.json.avatar, 3);
  assert.equal(typeof r.json.permissions.sendText, 'boolean');
  const rooms = await request('GET', '/api/v1/rooms');
  assert.equal(rooms.json.rooms.find((x) => x.rkey === 'lobby-cafe').users, 1);
});

test('login failures carry their codes', async (t) => {
  const { request } = await withServer(t);
  const cases = [
    [{ username: '  ' }, 'empty-username'],
    [{ username: 'x'.repeat(31) }, 'username-too-long'],
    [{ username: 'a<b' }, 'invalid-username-character'],
    [{ roomKey: 'closed-room' }, 'room-locked'],
    [{ roomKey: 'members-club', mode: 1, password: 'wrong' }, 'invalid-room-password'],
    [{ roomKey: 'members-club', mode: 2, password: 'club-pass', password2: 'x' }, 'invalid-name-credentials'],
  ];
  for (const [over, code] of cases) {
    const r = await login(request, over);
    assert.equal(r.json.ok, false, code);
    assert.equal(r.json.error, code);
  }
  assert.equal((await login(request, { roomKey: 'closed-room' })).json.reason, 'Closed fixture');
  assert.equal((await login(request, { username: 'a<b' })).json.character, '<');
  const member = await login(request, { roomKey: 'members-club', mode: 1, password: 'club-pass' });
  assert.equal(member.json.role, 'member');
  const bad = await request('POST', '/api/v1/room/login', { body: '{not json' });
  assert.equal(bad.status, 400);
  assert.equal(bad.json.error, 'invalid-request');
});

test('room calls need a live session, named by body, query or header, and its own token', async (t) => {
  const { request } = await withServer(t);
  const s = (await login(request)).json;
  const none = await request('POST', '/api/v1/room/typing', { body: {} });
  assert.equal(none.status, 401);
  assert.equal(none.json.error, 'room-session-expired');
  assert.equal((await request('POST', '/api/v1/room/typing', { body: { sessionId: s.sessionId } })).json.ok, true);
  assert.equal((await request('POST', `/api/v1/room/typing?sessionId=${s.sessionId}`, { body: {} })).json.ok, true);
  const byHeader = await request('POST', '/api/v1/room/typing', {
    body: {}, headers: { 'x-ivra-session-id': s.sessionId, 'x-ivra-private-token': s.privateMediaAuthToken },
  });
  assert.equal(byHeader.json.ok, true);
  const wrongToken = await request('POST', '/api/v1/room/typing', {
    body: { sessionId: s.sessionId }, headers: { 'x-ivra-private-token': 'A'.repeat(43) },
  });
  assert.equal(wrongToken.status, 401);
  assert.equal(wrongToken.json.error, 'private-token-invalid');

  const msg = await request('POST', '/api/v1/room/message', { body: { sessionId: s.sessionId, text: 'hi' } });
  assert.equal(msg.json.ok, true);
  assert.equal(typeof msg.json.id, 'number');
  const long = await request('POST', '/api/v1/room/message', { body: { sessionId: s.sessionId, text: '\u0645'.repeat(351) } });
  assert.equal(long.json.error, 'message-too-long');
  const report = await request('POST', '/api/v1/room/warning/report', { body: { sessionId: s.sessionId, reason: 'x' } });
  assert.equal(report.json.ok, true);
  const img = await request('GET', `/api/v1/room/image/${crypto.randomUUID()}?sessionId=${s.sessionId}`);
  assert.equal(img.status, 404);
  assert.equal(img.json.error, 'image-not-found');
});

test('release list and installer download from a stored fixture', async (t) => {
  const { request } = await withServer(t);
  assert.deepEqual((await request('GET', '/api/v1/app/releases')).json, { schema: 'ivra-app-releases-v1', platforms: {} });
  const content = Buffer.from('MZfixture');
  const stored = await request('POST', '/__control/release', { body: { version: '2.0.1', contentBase64: content.toString('base64') } });
  const sha = crypto.createHash('sha256').update(content).digest('hex');
  assert.equal(stored.json.sha256, sha);
  const list = await request('GET', '/api/v1/app/releases');
  assert.deepEqual(list.json.platforms.windows, { version: '2.0.1', sha256: sha, bytes: 9 });
  const dl = await request('GET', `/api/v1/app/download/windows/${sha}`);
  assert.equal(dl.status, 200);
  assert.equal(dl.text, 'MZfixture');
  assert.equal((await request('GET', `/api/v1/app/download/windows/${'0'.repeat(64)}`)).status, 404);
});

test('a release file given at start is offered and downloaded over HTTPS', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ivra-release-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'installer.exe');
  const content = Buffer.concat([Buffer.from('MZ'), crypto.randomBytes(70000)]);
  fs.writeFileSync(file, content);
  const { request, server, ca } = await withServer(t, { release: { version: '1.0.1', file } });
  const sha = crypto.createHash('sha256').update(content).digest('hex');
  const list = await request('GET', '/api/v1/app/releases', { secure: true });
  assert.deepEqual(list.json, { schema: 'ivra-app-releases-v1', platforms: { windows: { version: '1.0.1', sha256: sha, bytes: 70002 } } });
  const dl = await new Promise((resolve, reject) => {
    https.get({ host: '127.0.0.1', port: server.ports.https, path: `/api/v1/app/download/windows/${sha}`, ca, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, length: res.headers['content-length'], body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
  assert.equal(dl.status, 200);
  assert.equal(dl.length, '70002');
  assert.ok(dl.body.equals(content));
});

test('the API answers over HTTPS with the test root', async (t) => {
  const { request } = await withServer(t);
  const r = await request('GET', '/api/v1/rooms', { secure: true });
  assert.equal(r.status, 200);
  assert.equal(r.json.ok, true);
  const unknown = await request('GET', '/nothing', { secure: true });
  assert.equal(unknown.status, 404);
  assert.deepEqual(unknown.json, { ok: false, error: 'not-found' });
});
