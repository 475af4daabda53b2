// The camera paths: the publish-only camera token and its publication revisions, ready and stop,
// view requests and answers through the long-poll, the camera state of publisher and viewer, the
// media server's rule that only approved watchers subscribe, watcher removal (a new revision),
// view close and reports.
import test from 'node:test';
import assert from 'node:assert/strict';

import { checkToken, createTokenKeys } from '../src/rtc/tokens.js';
import { login, withServer } from './helpers.js';

async function member(request, name) {
  const r = await login(request, { username: name });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const m = { id: r.json.sessionId, token: r.json.privateMediaAuthToken, name };
  m.post = (path, body = {}) => request('POST', `/api/v1/room/${path}`, {
    body: { sessionId: m.id, ...body }, headers: { 'x-ivra-private-token': m.token },
  });
  m.videoState = async () => (await request('GET', `/api/v1/room/video/state?sessionId=${m.id}`)).json;
  m.cursor = null;
  m.events = async () => {
    const after = m.cursor === null ? '' : `&after=${m.cursor}`;
    const json = (await request('GET', `/api/v1/room/state?sessionId=${m.id}${after}&waitMs=0`)).json;
    m.cursor = json.cursor;
    return (json.events || []).filter((e) => String(e.type).startsWith('camera')).map(({ at, ...e }) => e);
  };
  m.record = async (id) => {
    const json = (await request('GET', `/api/v1/room/state?sessionId=${m.id}`)).json;
    return json.users.find((u) => u.id === id);
  };
  await m.events();
  return m;
}

// A media server stand-in: token keys, the subscription gate the API installs and its refreshes.
function fakeMedia(server) {
  const media = {
    keys: createTokenKeys({}),
    janus: { close: async () => {} },
    close: async () => {},
    subscribeGate: null,
    refreshed: [],
    refreshGate(room, identity) { media.refreshed.push(identity); },
  };
  server.state.media = media;
  return media;
}

async function publish(a, encrypted) {
  const body = encrypted ? { cameraEncryption: 'ivra-vp8-1' } : {};
  const token = await a.post('video/token', body);
  assert.equal(token.status, 200, JSON.stringify(token.json));
  const ready = { ...body };
  if (encrypted) Object.assign(ready, { streamId: token.json.encryptedPublication.streamId, revision: token.json.encryptedPublication.revision });
  const r = await a.post('video/ready', ready);
  assert.equal(r.status, 200, JSON.stringify(r.json));
  return token.json;
}

test('camera token: publish-only identity, a new revision for every publication', async (t) => {
  const { request, server } = await withServer(t);
  const a = await member(request, 'camowner');
  let r = await a.post('video/token');
  assert.deepEqual([r.status, r.json.error], [503, 'livekit-not-configured']);
  const media = fakeMedia(server);
  r = await request('POST', '/api/v1/room/video/token', { body: { sessionId: 'nobody' } });
  assert.equal(r.status, 401);
  r = await a.post('video/token', { cameraEncryption: 'other' });
  assert.deepEqual([r.status, r.json.error], [400, 'camera-encryption-unsupported']);

  r = await a.post('video/token');
  assert.equal(r.json.identity, `${a.id}:camera`);
  assert.equal(r.json.url, `ws://127.0.0.1:${server.ports.http}`);
  assert.equal(r.json.encryptedPublication, undefined);
  const grants = await checkToken(media.keys, r.json.token);
  assert.deepEqual([grants.identity, grants.room, grants.canPublish, grants.canSubscribe],
    [`${a.id}:camera`, 'lobby-cafe', true, false]);

  const first = (await a.post('video/token', { cameraEncryption: 'ivra-vp8-1' })).json.encryptedPublication;
  const second = (await a.post('video/token', { cameraEncryption: 'ivra-vp8-1' })).json.encryptedPublication;
  assert.equal(first.protocol, 'ivra-vp8-1');
  assert.equal(first.active, false);
  assert.match(first.streamId, /^[0-9a-f-]{36}$/);
  assert.ok(second.revision > first.revision);

  // Ready must name the current publication.
  r = await a.post('video/ready', { cameraEncryption: 'ivra-vp8-1', streamId: first.streamId, revision: first.revision });
  assert.deepEqual([r.status, r.json.error], [409, 'camera-publication-stale']);
  r = await a.post('video/ready', { cameraEncryption: 'ivra-vp8-1', streamId: second.streamId, revision: second.revision });
  assert.equal(r.status, 200);
  assert.equal((await a.videoState()).encryptedPublication.active, true);
  assert.equal((await a.record(a.id)).cameraPublishing, true);
  assert.equal((await a.record(a.id)).sourceFlags[1], '1');
});

test('request, accept, watch, remove: events to the sessions concerned and the media rule', async (t) => {
  const { request, server } = await withServer(t);
  const media = fakeMedia(server);
  const a = await member(request, 'owner');
  const b = await member(request, 'viewer');
  const c = await member(request, 'other');

  let r = await b.post('camera/request', { targetUserId: a.id, cameraEncryption: 'ivra-vp8-1' });
  assert.deepEqual([r.status, r.json.error], [404, 'camera-not-available']);
  const pub = (await publish(a, true)).encryptedPublication;
  r = await b.post('camera/request', { targetUserId: a.id });
  assert.deepEqual([r.status, r.json.error], [409, 'camera-encryption-required']);
  r = await a.post('camera/request', { targetUserId: a.id });
  assert.deepEqual([r.status, r.json.error], [400, 'invalid-camera-target']);

  r = await b.post('camera/request', { targetUserId: a.id, cameraEncryption: 'ivra-vp8-1' });
  const requestId = r.json.request.requestId;
  assert.ok(requestId);
  const aEvents = await a.events();
  assert.deepEqual(aEvents.filter((e) => e.type === 'cameraRequest'), [{
    type: 'cameraRequest', fromUserId: b.id, toUserId: a.id, action: 'requested', requestId, from: { username: 'viewer' },
  }]);
  assert.deepEqual(await c.events(), [], 'nobody else sees the request');

  // Only the publisher answers its own requests.
  r = await c.post('camera/respond', { requestId, action: 'accept' });
  assert.deepEqual([r.status, r.json.error], [404, 'camera-request-not-found']);
  const gate = media.subscribeGate;
  assert.equal(gate('lobby-cafe', `${a.id}:camera`, b.id), false, 'not approved yet');
  r = await a.post('camera/respond', { requestId, action: 'accept' });
  assert.equal(r.status, 200);
  assert.deepEqual((await b.events()).filter((e) => e.type === 'cameraRequestResult'),
    [{ type: 'cameraRequestResult', fromUserId: a.id, toUserId: b.id, action: 'accepted', requestId }]);
  assert.ok((await a.events()).some((e) => e.type === 'cameraAudience' && e.publisherId === a.id));
  assert.equal(gate('lobby-cafe', `${a.id}:camera`, b.id), true);
  assert.equal(gate('lobby-cafe', `${a.id}:camera`, c.id), false, 'a third client may not subscribe');
  assert.equal(gate('lobby-cafe', a.id, c.id), true, 'voice is not a camera');
  assert.ok(media.refreshed.includes(`${a.id}:camera`));

  // The publisher sees its watcher; the viewer its grant.
  const own = await a.videoState();
  assert.deepEqual(own.watchers, [{ userId: b.id, username: 'viewer', avatar: 3 }]);
  const viewer = await b.videoState();
  assert.equal(viewer.cameraEncryption, 'ivra-vp8-1');
  assert.deepEqual(viewer.approvedCameraUserIds, [a.id]);
  assert.deepEqual(viewer.encryptedCameraGrants,
    [{ userId: a.id, streamId: pub.streamId, revision: pub.revision, protocol: 'ivra-vp8-1', active: true }]);
  assert.deepEqual((await c.videoState()).encryptedCameraGrants, []);

  // A kick: the viewer is told, may no longer subscribe, and the publication moves on.
  r = await a.post('camera/watcher-remove', { userId: b.id });
  assert.equal(r.status, 200);
  assert.ok((await b.events()).some((e) => e.type === 'cameraRequestResult' && e.action === 'closed'));
  assert.equal(gate('lobby-cafe', `${a.id}:camera`, b.id), false);
  const rotated = (await a.videoState()).encryptedPublication;
  assert.ok(rotated.revision > pub.revision);
  assert.equal(rotated.active, false);
  assert.deepEqual((await b.videoState()).encryptedCameraGrants, []);
  r = await a.post('camera/watcher-remove', { userId: b.id });
  assert.deepEqual([r.status, r.json.error], [404, 'camera-watcher-not-found']);

  // The publisher leaves the room: its camera ends and its watchers are told.
  const id2 = (await b.post('camera/request', { targetUserId: a.id, cameraEncryption: 'ivra-vp8-1' })).json.request.requestId;
  await a.post('camera/respond', { requestId: id2, action: 'accept' });
  await b.events();
  await request('POST', '/api/v1/room/leave', { body: { sessionId: a.id } });
  assert.deepEqual((await request('GET', '/__control/cameras')).json.cameras, []);
  assert.ok((await b.events()).some((e) => e.type === 'cameraRequestResult' && e.action === 'closed'));
  assert.equal(gate('lobby-cafe', `${a.id}:camera`, b.id), false);
});

test('reject, ignore, view close and stop', async (t) => {
  const { request, server } = await withServer(t);
  fakeMedia(server);
  const a = await member(request, 'owner');
  const b = await member(request, 'viewer');
  await publish(a, false);

  const ask = async () => (await b.post('camera/request', { targetUserId: a.id })).json.request.requestId;
  let id = await ask();
  await a.post('camera/respond', { requestId: id, action: 'reject' });
  assert.deepEqual((await b.events()).map((e) => e.action), ['rejected']);
  id = await ask();
  await a.post('camera/respond', { requestId: id, action: 'ignore' });
  assert.deepEqual(await b.events(), [], 'an ignored request is not answered');
  let r = await a.post('camera/respond', { requestId: id, action: 'accept' });
  assert.equal(r.status, 404, 'an answered request is gone');

  id = await ask();
  await a.post('camera/respond', { requestId: id, action: 'accept' });
  await b.events();
  assert.deepEqual((await b.videoState()).approvedCameraUserIds, [a.id]);
  await b.post('camera/view-close', { targetUserId: a.id });
  assert.deepEqual((await a.videoState()).watchers, []);
  assert.ok((await a.events()).some((e) => e.type === 'cameraAudience'));

  id = await ask();
  await a.post('camera/respond', { requestId: id, action: 'accept' });
  await b.events();
  r = await a.post('video/stop', { paused: true });
  assert.equal(r.status, 200);
  assert.deepEqual((await b.events()).map((e) => e.action), ['closed']);
  assert.equal((await b.record(a.id)).sourceFlags[1], '2', 'paused');
  assert.deepEqual((await b.videoState()).approvedCameraUserIds, []);
  await publish(a, false);
  await a.post('video/stop');
  const rec = await b.record(a.id);
  assert.deepEqual([rec.sourceFlags[1], rec.cameraPublishing], ['0', false]);
});

test('camera report: a JPEG snapshot of a live camera, within the size limit', async (t) => {
  const { request, server } = await withServer(t);
  fakeMedia(server);
  const a = await member(request, 'owner');
  const b = await member(request, 'viewer');
  await publish(a, false);
  const jpeg = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(100, 1)]).toString('base64');
  for (const bad of ['', 'not base64!', Buffer.from('GIF89a').toString('base64'), 'A'.repeat(340004)]) {
    const r = await b.post('camera/report', { targetUserId: a.id, snapshotBase64: bad });
    assert.deepEqual([r.status, r.json.error], [400, 'invalid-camera-snapshot'], bad.slice(0, 20));
  }
  let r = await b.post('camera/report', { targetUserId: 'nobody', snapshotBase64: jpeg });
  assert.equal(r.status, 404);
  r = await b.post('camera/report', { targetUserId: a.id, snapshotBase64: jpeg });
  assert.equal(r.status, 200);
  const control = (await request('GET', '/__control/cameras')).json;
  assert.equal(control.reports.length, 1);
  assert.equal(control.reports[0].target, a.id);
});
