// The private-message relay: registration, contexts and their participants, key packages and the
// welcome, ordered appends with 409 on a stale revision, deduplication, paging and closing.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';

import { login, withServer } from './helpers.js';
import { READ_PAGE_BYTES, STATE_HOLD_MS, deviceIdOf } from '../src/api/private_relay.js';

const key = () => `04${crypto.randomBytes(64).toString('hex')}`;

async function member(request, name) {
  const r = await login(request, { username: name });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const m = { id: r.json.sessionId, token: r.json.privateMediaAuthToken, publicKey: key() };
  m.call = (op, input) => request('POST', `/api/v1/room/private-media/e2ee/${op}`, {
    body: { input },
    headers: { 'x-ivra-session-id': m.id, 'x-ivra-private-token': m.token, 'x-ivra-private-text-limit': '350' },
  });
  const reg = await m.call('register', { publicKey: m.publicKey });
  assert.equal(reg.json.ok, true, JSON.stringify(reg.json));
  m.deviceId = reg.json.deviceId;
  return m;
}

// A direct context made by a, b's key package accepted and the transition applied.
async function readyPair(request) {
  const a = await member(request, 'amal');
  const b = await member(request, 'badr');
  const id = (await a.call('create', { operationId: crypto.randomUUID(), peers: [b.id] })).json.id;
  assert.equal((await b.call('accept', { id, keyPackage: 'kp-b' })).json.ok, true);
  const t = await a.call('transition', {
    id, operationId: crypto.randomUUID(), commit: 'Y29tbWl0', epoch: 0, revision: 0,
    members: [a.deviceId, b.deviceId], welcomes: { [b.deviceId]: 'd2VsY29tZQ==' },
  });
  assert.deepEqual(t.json, { ok: true, revision: 1, epoch: 1 });
  return { a, b, id };
}

test('register answers the identity and the device id; a bad key or session is refused', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request, 'amal');
  assert.equal(a.deviceId, deviceIdOf(a.id, a.publicKey));
  assert.equal((await a.call('register', { publicKey: a.publicKey.toUpperCase() })).status, 400);
  const stranger = await request('POST', '/api/v1/room/private-media/e2ee/register', {
    body: { input: { publicKey: key() } }, headers: { 'x-ivra-session-id': 'nobody' } });
  assert.equal(stranger.status, 401);
  const wrongToken = await request('POST', '/api/v1/room/private-media/e2ee/state', {
    body: { input: {} }, headers: { 'x-ivra-session-id': a.id, 'x-ivra-private-token': 'x' } });
  assert.equal(wrongToken.status, 401);
});

test('create, state, key packages, transition and the joiner\'s welcome', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request, 'amal');
  const b = await member(request, 'badr');
  const op = crypto.randomUUID();
  const id = (await a.call('create', { operationId: op, peers: [b.id] })).json.id;
  assert.equal((await a.call('create', { operationId: op, peers: [b.id] })).json.id, id, 'same operation, same context');
  assert.equal((await b.call('create', { operationId: crypto.randomUUID(), peers: [a.id] })).json.id, id, 'one context per pair');

  const state = (await b.call('state', {})).json;
  assert.equal(state.contexts.length, 1);
  const entry = state.contexts[0];
  assert.deepEqual(Object.keys(entry), ['id', 'owner', 'type', 'roomGroupId', 'participants', 'maxTextCodePoints']);
  assert.equal(entry.owner, a.id);
  assert.equal(entry.type, 'direct');
  assert.deepEqual(entry.participants.map((p) => p.deviceId), [a.deviceId, b.deviceId]);
  assert.equal(entry.participants[1].identity, `ivra-room/${b.id}`);

  let read = (await a.call('read', { id, after: 0 })).json;
  assert.deepEqual(read.packages, {});
  assert.equal(read.ready, false);
  assert.equal((await a.call('accept', { id, keyPackage: 'kp' })).status, 400, 'the owner makes no key package');
  await b.call('accept', { id, keyPackage: 'kp-b' });
  read = (await a.call('read', { id, after: 0 })).json;
  assert.deepEqual(read.packages, { [b.id]: 'kp-b' });
  assert.equal((await b.call('read', { id, after: 0 })).json.packages, undefined, 'only the owner sees key packages');

  const transition = {
    id, operationId: crypto.randomUUID(), commit: 'Y29tbWl0', epoch: 0, revision: 0,
    members: [a.deviceId, b.deviceId], welcomes: { [b.deviceId]: 'd2VsY29tZQ==' },
  };
  assert.equal((await b.call('transition', transition)).status, 403);
  assert.equal((await a.call('transition', { ...transition, members: [b.deviceId, a.deviceId] })).status, 400);
  assert.equal((await a.call('transition', { ...transition, welcomes: {} })).status, 400);
  assert.deepEqual((await a.call('transition', transition)).json, { ok: true, revision: 1, epoch: 1 });
  assert.equal((await a.call('transition', transition)).json.revision, 1, 'the same transition again is idempotent');
  const other = await a.call('transition', { ...transition, operationId: crypto.randomUUID() });
  assert.equal(other.status, 409);

  const joined = (await b.call('read', { id, after: 0 })).json;
  assert.equal(joined.ready, true);
  assert.equal(joined.epoch, 1);
  assert.equal(joined.messages.length, 1);
  assert.equal(joined.messages[0].welcome, 'd2VsY29tZQ==');
  assert.equal(joined.messages[0].revision, 1);
  assert.equal((await a.call('read', { id, after: 0 })).json.messages[0].welcome, undefined, 'no welcome for the owner');
});

test('state is held while nothing changed for the session, and answered at once on a change to one of its contexts', async (t) => {
  const { request } = await withServer(t);
  const { a, b, id } = await readyPair(request);
  const timed = async (call) => {
    const t0 = Date.now();
    const r = await call();
    return { r, ms: Date.now() - t0 };
  };
  // b has not had a state answer yet, then it has seen everything.
  assert.ok((await timed(() => b.call('state', {}))).ms < STATE_HOLD_MS / 2, 'the first call is answered at once');
  const idle = await timed(() => b.call('state', {}));
  assert.ok(idle.ms >= STATE_HOLD_MS - 50, `no change: held (${idle.ms} ms)`);
  assert.equal(idle.r.json.contexts.length, 1);

  // A held call of b ends when a appends; a's own call was not held meanwhile: its context changed.
  const held = timed(() => b.call('state', {}));
  await new Promise((r) => setTimeout(r, 200));
  const head = (await a.call('head', { id })).json;
  assert.equal((await a.call('append', { id, operationId: crypto.randomUUID(), packet: 'AAAA', epoch: 1, revision: head.revision })).json.ok, true);
  const woken = await held;
  assert.ok(woken.ms < STATE_HOLD_MS - 300, `woken by the append (${woken.ms} ms)`);
  // A change between two calls makes the next one answer at once.
  await a.call('append', { id, operationId: crypto.randomUUID(), packet: 'BBBB', epoch: 1, revision: head.revision + 1 });
  assert.ok((await timed(() => b.call('state', {}))).ms < STATE_HOLD_MS / 2, 'an unseen change is answered at once');
  // Key packages and closes wake the other side too.
  const c = await member(request, 'cala');
  const id2 = (await c.call('create', { operationId: crypto.randomUUID(), peers: [b.id] })).json.id;
  await c.call('state', {});
  const waiting = timed(() => c.call('state', {}));
  await new Promise((r) => setTimeout(r, 200));
  await b.call('accept', { id: id2, keyPackage: 'kp-b' });
  assert.ok((await waiting).ms < STATE_HOLD_MS - 300, 'woken by the key package');
});

test('append keeps the log in order: 409 on a stale revision or epoch, duplicates answered once', async (t) => {
  const { request } = await withServer(t);
  const { a, b, id } = await readyPair(request);
  let head = (await a.call('head', { id })).json;
  assert.deepEqual(head, { ok: true, epoch: 1, rekeyRequired: false, revision: 1 });
  const op = crypto.randomUUID();
  const first = await a.call('append', { id, operationId: op, packet: 'AAAA', epoch: 1, revision: 1 });
  assert.deepEqual(first.json, { ok: true, duplicate: false, revision: 2 });
  assert.deepEqual((await a.call('append', { id, operationId: op, packet: 'AAAA', epoch: 1, revision: 1 })).json,
    { ok: true, duplicate: true, revision: 2 });
  for (const [epoch, revision] of [[1, 1], [0, 2], [2, 2]]) {
    const r = await b.call('append', { id, operationId: crypto.randomUUID(), packet: 'BBBB', epoch, revision });
    assert.equal(r.status, 409, `epoch ${epoch} revision ${revision}`);
  }
  assert.equal((await b.call('append', { id, operationId: crypto.randomUUID(), packet: 'not base64!', epoch: 1, revision: 2 })).status, 400);
  const cam = await b.call('append', { id, operationId: crypto.randomUUID(), packet: 'BBBB', epoch: 1, revision: 2,
    cameraBinding: { streamId: 's1', revision: 4 } });
  assert.equal(cam.json.revision, 3);
  const log = (await b.call('read', { id, after: 1 })).json.messages;
  assert.deepEqual(log.map((m) => [m.revision, m.kind, m.from, m.packet]),
    [[2, 'application', a.deviceId, 'AAAA'], [3, 'application', b.deviceId, 'BBBB']]);
  assert.deepEqual(log[1].cameraBinding, { streamId: 's1', revision: 4 });
  // The control endpoint shows what the relay stored, for checks that it holds only ciphertext.
  const stored = (await request('GET', '/__control/private-relay/log')).json.entries
    .filter((e) => e.context_id === id && e.kind === 'application');
  assert.deepEqual(stored.map((e) => [e.revision, e.from_device, e.packet]), [[2, a.deviceId, 'AAAA'], [3, b.deviceId, 'BBBB']]);
});

test('reads are paged below the client\'s reply limit', async (t) => {
  const { request } = await withServer(t);
  const { a, id } = await readyPair(request);
  const packet = 'A'.repeat(3145728);
  for (let revision = 1; revision <= 3; ++revision) {
    const r = await a.call('append', { id, operationId: crypto.randomUUID(), packet, epoch: 1, revision });
    assert.equal(r.json.ok, true);
  }
  const page = await a.call('read', { id, after: 0 });
  assert.ok(Buffer.byteLength(page.text) <= 8388608, `${page.text.length}`);
  assert.ok(page.text.length > READ_PAGE_BYTES / 2);
  assert.equal(page.json.more, true);
  const last = page.json.messages.at(-1).revision;
  const rest = (await a.call('read', { id, after: last })).json;
  assert.equal(rest.more, false);
  assert.equal(rest.messages.at(-1).revision, 4);
});

test('closing and departing: closedDirect, departedDirect and rekeyRequired', async (t) => {
  const { request } = await withServer(t);
  const { a, b, id } = await readyPair(request);
  // A new key of a participant asks for a rekey.
  await b.call('register', { publicKey: key() });
  assert.equal((await a.call('head', { id })).json.rekeyRequired, true);
  assert.equal((await a.call('append', { id, operationId: crypto.randomUUID(), packet: 'AAAA', epoch: 1, revision: 1 })).status, 409);
  assert.equal((await a.call('close', { id, reason: 'transport-unavailable' })).json.ok, true);
  let state = (await b.call('state', {})).json;
  assert.deepEqual([state.contexts.length, state.closedDirect, state.departedDirect], [0, [id], []]);
  assert.equal((await a.call('read', { id, after: 0 })).status, 410);

  const c = await member(request, 'chadi');
  const id2 = (await c.call('create', { operationId: crypto.randomUUID(), peers: [a.id] })).json.id;
  assert.notEqual(id2, id);
  await request('POST', '/api/v1/room/leave', { body: { sessionId: c.id } });
  state = (await a.call('state', {})).json;
  assert.deepEqual(state.departedDirect, [id2]);
  assert.deepEqual((await a.call('check-reception', { peerId: c.id })).json, { ok: false, error: 'user-not-in-room' });
  assert.deepEqual((await a.call('check-reception', { peerId: b.id })).json, { ok: true });
});

test('a create needs registered peers in the same room', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request, 'amal');
  const r = await login(request, { username: 'dana' });
  const unregistered = await a.call('create', { operationId: crypto.randomUUID(), peers: [r.json.sessionId] });
  assert.deepEqual(unregistered.json, { ok: false, error: 'peer-not-registered' });
  assert.deepEqual((await a.call('create', { operationId: crypto.randomUUID(), peers: ['ghost'] })).json,
    { ok: false, error: 'user-not-in-room' });
  assert.equal((await a.call('create', { operationId: crypto.randomUUID(), peers: [a.id] })).status, 400);
});

test('a simulated member has no encrypted client: no context, and it does not accept private messages', async (t) => {
  const { request } = await withServer(t);
  const a = await member(request, 'amal');
  const sim = (await request('POST', '/__control/room/join', { body: { username: 'Mona', role: 'member' } })).json.id;
  assert.deepEqual((await a.call('create', { operationId: crypto.randomUUID(), peers: [sim] })).json,
    { ok: false, error: 'peer-not-registered' });
  assert.deepEqual((await a.call('check-reception', { peerId: sim })).json, { ok: false, error: 'private-message-rejected' });
});
