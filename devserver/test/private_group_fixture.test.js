// The private-groups peer fixture: the desktop session's token and group, two members' notes
// sealed for it once it has published its key, the phone's departure after the signal, and the
// leave of the desktop session.
import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';

import { createGroupFixture } from '../src/private/group_fixture.js';
import { newKeyPair, noteKey, openNote } from '../src/private/note_crypto.js';

function call(port, method, path, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : JSON.stringify(body);
    const req = http.request({ host: '127.0.0.1', port, method, path, agent: false,
      headers: data ? { 'content-type': 'application/json' } : {} }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, json: JSON.parse(Buffer.concat(chunks).toString('utf8')) }));
    });
    req.on('error', reject);
    if (data) req.write(data);
    req.end();
  });
}

test('the fixture plays two members for session c and reports the phone leaving', async (t) => {
  const fixture = createGroupFixture();
  const port = await fixture.listen(0);  // a free port: parallel runs do not collide
  t.after(() => fixture.close());
  const fx = (await call(port, 'GET', '/fixture?actor=c')).json;
  assert.equal(fx.ok, true);
  assert.equal((await call(port, 'GET', '/fixture?actor=x')).status, 404);
  const pm = (op, extra = {}) => call(port, 'POST', `/api/v1/room/private-media/${op}`,
    { sessionId: 'c', authToken: fx.token, ...extra });
  assert.equal((await call(port, 'POST', '/api/v1/room/private-media/state', { sessionId: 'c', authToken: 'x' })).status, 401);

  const first = (await pm('state', { mode: 0, tabs: [] })).json;
  const g = first.groups.find((x) => x.id === fx.groupId);
  assert.deepEqual(g.members.map((m) => m.id), ['a', 'b', 'c']);
  assert.equal(g.notes.length, 0);
  const own = newKeyPair();
  assert.equal((await pm('group/key', { groupId: fx.groupId, publicKey: own.spki })).json.ok, true);
  const g2 = (await pm('state', {})).json.groups[0];
  assert.deepEqual(g2.notes.map((n) => n.fromUserId).sort(), ['a', 'b']);
  for (const n of g2.notes) {
    const rec = (await pm('group/note/fetch', { noteId: n.id })).json;
    const key = noteKey(own.privateKey, g2.keys[n.fromUserId], `group:${fx.groupId}`, n.fromUserId, 'c');
    assert.ok(openNote(key, rec, { senderId: n.fromUserId, recipientId: 'c', durationMs: n.durationMs }));
  }

  assert.equal((await call(port, 'GET', '/status')).json.flags.phoneLeft, undefined);
  await call(port, 'GET', '/signal?name=windowsReceived');
  await new Promise((r) => setTimeout(r, 500));
  const status = (await call(port, 'GET', '/status')).json;
  assert.equal(status.flags.windowsReceived, true);
  assert.equal(status.flags.phoneLeft, true);
  const g3 = (await pm('state', {})).json.groups[0];
  assert.deepEqual(g3.members.map((m) => m.id), ['b', 'c']);
  assert.equal(g3.messages.at(-1).action, 'left');
  assert.equal((await pm('group/leave', { groupId: fx.groupId })).json.ok, true);
  assert.equal((await call(port, 'GET', '/status')).json.flags.windowsLeft, true);
  assert.deepEqual((await pm('state', {})).json.groups, []);
});
