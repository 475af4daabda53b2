// The private-message relay: registered identity keys, encrypted conversations (contexts) with
// their participants, key packages, the welcome, the epoch and an ordered log of opaque packets
// numbered by revision. The server never sees plaintext; it checks order (409 on a stale
// revision or epoch), deduplicates by operation id and pages reads below the client's 8 MiB limit.
// A session's "state" call is answered at once when one of its contexts changed since its last
// answer (or on its first call); otherwise it is held until one changes or STATE_HOLD_MS pass,
// which stays below the client's 1200 ms between state calls, so a held call delays nothing the
// client would decide from its answer.
import crypto from 'node:crypto';

import { hubOf } from '../room_hub.js';
import { requireSession } from '../sessions.js';

const BASE = '/api/v1/room/private-media/e2ee';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const PUBLIC_KEY = /^04[0-9a-f]{128}$/;
const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;
const MAX_PACKET = 3145728;
const MAX_KEY_PACKAGE = 65536;
// Room for the reply's own members beside the messages, under the client's 8388608 bytes.
export const READ_PAGE_BYTES = 8388608 - 65536;
const MAX_LOG_REVISION = 100000;
export const STATE_HOLD_MS = 1000;

export const identityOf = (sessionId) => `ivra-room/${sessionId}`;
export const deviceIdOf = (sessionId, publicKey) =>
  crypto.createHash('sha256').update(`Ivra.MLS.session.v1\0${sessionId}\0${publicKey}`).digest('hex');

function inputOf(request) {
  const b = request.body;
  const input = b && typeof b === 'object' && !Buffer.isBuffer(b) ? b.input : null;
  return input && typeof input === 'object' && !Array.isArray(input) ? input : null;
}

const isInt = (v) => Number.isInteger(v) && v >= 0;

// Per session: a count of changes to its contexts, the count its last state answer saw, and the
// held state calls waiting for the next change. One entry per session that used the relay.
class RelayChanges {
  constructor() {
    this.count = new Map();
    this.seen = new Map();
    this.waiters = new Map();
  }

  changed(sessionIds) {
    for (const id of new Set(sessionIds)) {
      this.count.set(id, (this.count.get(id) || 0) + 1);
      const w = this.waiters.get(id);
      if (!w) continue;
      this.waiters.delete(id);
      for (const done of w) done();
    }
  }

  // Resolves at once when the session has unseen changes (or never had an answer), else at its
  // next change or after holdMs.
  wait(id, holdMs) {
    if (!this.seen.has(id) || this.seen.get(id) !== (this.count.get(id) || 0) || !(holdMs > 0)) return Promise.resolve();
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        const w = this.waiters.get(id);
        if (w) {
          w.delete(done);
          if (!w.size) this.waiters.delete(id);
        }
        resolve();
      };
      const timer = setTimeout(done, holdMs);
      timer.unref?.();
      if (!this.waiters.has(id)) this.waiters.set(id, new Set());
      this.waiters.get(id).add(done);
    });
  }

  // The answer being built sees everything changed up to now.
  answered(id) {
    this.seen.set(id, this.count.get(id) || 0);
  }

  releaseAll() {
    const all = [...this.waiters.values()];
    this.waiters.clear();
    for (const w of all) for (const done of w) done();
  }
}

export default async function privateRelay(app, { db, state }) {
  if (!state.relayChanges) state.relayChanges = new RelayChanges();
  const changes = state.relayChanges;
  app.addHook('onClose', async () => changes.releaseAll());
  const q = {
    device: db.prepare('SELECT * FROM e2ee_devices WHERE session_id = ?'),
    putDevice: db.prepare(`INSERT INTO e2ee_devices (session_id, public_key, device_id) VALUES (?, ?, ?)
      ON CONFLICT(session_id) DO UPDATE SET public_key = excluded.public_key, device_id = excluded.device_id`),
    live: db.prepare('SELECT * FROM sessions WHERE session_id = ? AND ended = 0'),
    context: db.prepare('SELECT * FROM e2ee_contexts WHERE id = ?'),
    contextsOf: db.prepare(`SELECT c.* FROM e2ee_contexts c JOIN e2ee_participants p ON p.context_id = c.id
      WHERE p.session_id = ? ORDER BY c.rowid`),
    byCreateOp: db.prepare(`SELECT c.* FROM e2ee_contexts c JOIN e2ee_participants p
      ON p.context_id = c.id AND p.position = 0 WHERE c.create_op = ? AND p.session_id = ?`),
    openOfRoom: db.prepare("SELECT * FROM e2ee_contexts WHERE closed = 0 AND room_id = ? AND type = ? AND room_group_id = ?"),
    participants: db.prepare('SELECT * FROM e2ee_participants WHERE context_id = ? ORDER BY position'),
    addContext: db.prepare(`INSERT INTO e2ee_contexts (id, room_id, type, room_group_id, owner, create_op)
      VALUES (@id, @room, @type, @group, @owner, @op)`),
    addParticipant: db.prepare(`INSERT INTO e2ee_participants (context_id, position, session_id, public_key, device_id)
      VALUES (?, ?, ?, ?, ?)`),
    close: db.prepare("UPDATE e2ee_contexts SET closed = 1, close_reason = ? WHERE id = ? AND closed = 0"),
    keyPackage: db.prepare('UPDATE e2ee_participants SET key_package = ? WHERE context_id = ? AND session_id = ?'),
    rekey: db.prepare('UPDATE e2ee_contexts SET rekey_required = 1 WHERE id = ?'),
    log: db.prepare('SELECT * FROM e2ee_log WHERE context_id = ? AND revision > ? ORDER BY revision'),
    logByOp: db.prepare('SELECT * FROM e2ee_log WHERE context_id = ? AND operation_id = ?'),
    addLog: db.prepare(`INSERT INTO e2ee_log (context_id, revision, kind, epoch, from_device, packet, operation_id, welcomes, camera_binding)
      VALUES (@id, @revision, @kind, @epoch, @from, @packet, @op, @welcomes, @binding)`),
    advance: db.prepare('UPDATE e2ee_contexts SET revision = ?, epoch = ?, ready = ?, transition_op = ? WHERE id = ?'),
  };

  const fail = (reply, error, status = 200) => reply.code(status).send({ ok: false, error });
  // Every participant of the context learns of the change with its next (or held) state call.
  const touch = (contextId) => changes.changed(q.participants.all(contextId).map((p) => p.session_id));
  // A simulated member of the caller's room: present, but with no encrypted client, so it takes no
  // part in conversations and is answered as a member who does not accept private messages.
  const simulatedPeer = (s, id) => Boolean(hubOf(db, state).room(s.room_id)?.sims.has(id));

  // The calling session and its input, or null after answering.
  function begin(request, reply) {
    const s = requireSession(db, request, reply);
    if (!s) return null;
    const input = inputOf(request);
    if (!input) {
      fail(reply, 'invalid-input', 400);
      return null;
    }
    return { s, input };
  }

  // A context the caller takes part in; closed ones only where allowed.
  function contextFor(s, input, reply, { open = true } = {}) {
    const id = typeof input.id === 'string' ? input.id : '';
    const c = UUID.test(id) ? q.context.get(id) : null;
    const parts = c ? q.participants.all(c.id) : [];
    const me = parts.find((p) => p.session_id === s.session_id);
    if (!c || !me) {
      fail(reply, 'context-not-found', 404);
      return null;
    }
    refresh(c, parts);
    const now = q.context.get(c.id);
    if (open && now.closed) {
      fail(reply, 'context-closed', 410);
      return null;
    }
    return { c: now, parts, me };
  }

  // Closes a context whose participant left the room, and flags a rekey when a participant's
  // registered key changed since the context was made.
  function refresh(c, parts) {
    if (c.closed) return;
    for (const p of parts) {
      if (!q.live.get(p.session_id)) {
        q.close.run('participant-departed', c.id);
        touch(c.id);
        return;
      }
      const d = q.device.get(p.session_id);
      if (!c.rekey_required && d && d.public_key !== p.public_key) {
        q.rekey.run(c.id);
        touch(c.id);
      }
    }
  }

  function entryOf(c, parts, textLimit) {
    const e = {
      id: c.id, owner: c.owner, type: c.type, roomGroupId: c.room_group_id,
      participants: parts.map((p) => ({
        sessionId: p.session_id, identity: identityOf(p.session_id), publicKey: p.public_key, deviceId: p.device_id,
      })),
    };
    if (textLimit === 350) e.maxTextCodePoints = 350;
    return e;
  }

  app.post(`${BASE}/register`, async (request, reply) => {
    const b = begin(request, reply);
    if (!b) return reply;
    const key = typeof b.input.publicKey === 'string' ? b.input.publicKey : '';
    if (!PUBLIC_KEY.test(key)) return fail(reply, 'invalid-public-key', 400);
    const deviceId = deviceIdOf(b.s.session_id, key);
    q.putDevice.run(b.s.session_id, key, deviceId);
    for (const c of q.contextsOf.all(b.s.session_id)) touch(c.id);
    return { ok: true, identity: identityOf(b.s.session_id), publicKey: key, deviceId };
  });

  app.post(`${BASE}/state`, async (request, reply) => {
    const b = begin(request, reply);
    if (!b) return reply;
    const textLimit = Number(request.headers['x-ivra-private-text-limit']);
    await changes.wait(b.s.session_id, STATE_HOLD_MS);
    const contexts = [];
    const closedDirect = [];
    const departedDirect = [];
    for (const c of q.contextsOf.all(b.s.session_id)) {
      const parts = q.participants.all(c.id);
      refresh(c, parts);
      const now = q.context.get(c.id);
      if (!now.closed) contexts.push(entryOf(now, parts, textLimit));
      else if (now.type === 'direct') (now.close_reason === 'participant-departed' ? departedDirect : closedDirect).push(now.id);
    }
    // Built without a pause since the wait: the answer holds every change counted so far.
    changes.answered(b.s.session_id);
    return { ok: true, contexts, closedDirect, departedDirect };
  });

  app.post(`${BASE}/create`, async (request, reply) => {
    const b = begin(request, reply);
    if (!b) return reply;
    const { s, input } = b;
    const op = typeof input.operationId === 'string' ? input.operationId : '';
    if (!UUID.test(op)) return fail(reply, 'invalid-operation-id', 400);
    const again = q.byCreateOp.get(op, s.session_id);
    if (again) return { ok: true, id: again.id, duplicate: true };
    const peers = Array.isArray(input.peers) ? input.peers : null;
    if (!peers || peers.length < 1 || peers.length > 4 || peers.some((p) => typeof p !== 'string' || !p))
      return fail(reply, 'invalid-peers', 400);
    const everyone = [s.session_id, ...peers];
    if (new Set(everyone).size !== everyone.length) return fail(reply, 'invalid-peers', 400);
    const group = typeof input.roomGroupId === 'string' ? input.roomGroupId : '';
    const type = group ? 'group' : 'direct';
    if (type === 'direct' && peers.length !== 1) return fail(reply, 'invalid-peers', 400);
    const devices = [];
    for (const id of everyone) {
      if (simulatedPeer(s, id)) return fail(reply, 'peer-not-registered');
      const live = q.live.get(id);
      if (!live || live.room_id !== s.room_id) return fail(reply, 'user-not-in-room');
      const d = q.device.get(id);
      if (!d) return fail(reply, 'peer-not-registered');
      devices.push(d);
    }
    // One open context per pair or group: a create from the other side gets the existing one.
    const sorted = [...everyone].sort().join('\n');
    for (const c of q.openOfRoom.all(s.room_id, type, group)) {
      const parts = q.participants.all(c.id);
      refresh(c, parts);
      if (q.context.get(c.id).closed) continue;
      if (parts.map((p) => p.session_id).sort().join('\n') === sorted &&
          parts.every((p) => devices.some((d) => d.session_id === p.session_id && d.public_key === p.public_key)))
        return { ok: true, id: c.id };
    }
    const id = crypto.randomUUID();
    db.transaction(() => {
      q.addContext.run({ id, room: s.room_id, type, group, owner: s.session_id, op });
      devices.forEach((d, i) => q.addParticipant.run(id, i, d.session_id, d.public_key, d.device_id));
    })();
    touch(id);
    return { ok: true, id };
  });

  app.post(`${BASE}/close`, async (request, reply) => {
    const b = begin(request, reply);
    if (!b) return reply;
    const found = contextFor(b.s, b.input, reply, { open: false });
    if (!found) return reply;
    const reason = typeof b.input.reason === 'string' ? b.input.reason.slice(0, 64) : '';
    if (q.close.run(reason || 'closed', found.c.id).changes) touch(found.c.id);
    return { ok: true };
  });

  app.post(`${BASE}/accept`, async (request, reply) => {
    const b = begin(request, reply);
    if (!b) return reply;
    const found = contextFor(b.s, b.input, reply);
    if (!found) return reply;
    const kp = typeof b.input.keyPackage === 'string' ? b.input.keyPackage : '';
    if (!kp || kp.length > MAX_KEY_PACKAGE) return fail(reply, 'invalid-key-package', 400);
    if (found.c.owner === b.s.session_id) return fail(reply, 'owner-has-no-key-package', 400);
    if (found.c.ready) return fail(reply, 'context-already-ready', 409);
    q.keyPackage.run(kp, found.c.id, b.s.session_id);
    touch(found.c.id);
    return { ok: true };
  });

  app.post(`${BASE}/read`, async (request, reply) => {
    const b = begin(request, reply);
    if (!b) return reply;
    const found = contextFor(b.s, b.input, reply);
    if (!found) return reply;
    const { c, parts, me } = found;
    const after = isInt(b.input.after) ? b.input.after : 0;
    const messages = [];
    let bytes = 0;
    let more = false;
    for (const row of q.log.all(c.id, after)) {
      const m = { revision: row.revision, kind: row.kind, epoch: row.epoch, from: row.from_device, packet: row.packet, operationId: row.operation_id };
      const welcome = JSON.parse(row.welcomes)[me.device_id];
      if (welcome) m.welcome = welcome;
      if (row.camera_binding) m.cameraBinding = JSON.parse(row.camera_binding);
      const size = Buffer.byteLength(JSON.stringify(m)) + 1;
      if (bytes + size > READ_PAGE_BYTES) {
        more = true;
        break;
      }
      bytes += size;
      messages.push(m);
    }
    const out = { ok: true, messages, more, rekeyRequired: !!c.rekey_required, epoch: c.epoch, ready: !!c.ready, revision: c.revision };
    // The owner collects the joiners' key packages.
    if (c.owner === b.s.session_id) {
      out.packages = {};
      for (const p of parts) if (p.key_package) out.packages[p.session_id] = p.key_package;
    }
    return out;
  });

  app.post(`${BASE}/transition`, async (request, reply) => {
    const b = begin(request, reply);
    if (!b) return reply;
    const found = contextFor(b.s, b.input, reply);
    if (!found) return reply;
    const { c, parts } = found;
    const i = b.input;
    if (c.owner !== b.s.session_id) return fail(reply, 'not-context-owner', 403);
    const op = typeof i.operationId === 'string' ? i.operationId : '';
    if (!UUID.test(op)) return fail(reply, 'invalid-operation-id', 400);
    // The same transition sent again (its reply was lost) is answered as before.
    if (c.transition_op === op) return { ok: true, duplicate: true, revision: q.logByOp.get(c.id, op).revision, epoch: c.epoch };
    if (c.ready) return fail(reply, 'stale-revision', 409);
    if (i.epoch !== c.epoch || i.revision !== c.revision) return fail(reply, 'stale-revision', 409);
    const commit = typeof i.commit === 'string' ? i.commit : '';
    if (!commit || commit.length > MAX_PACKET || !BASE64.test(commit)) return fail(reply, 'invalid-packet', 400);
    const devices = parts.map((p) => p.device_id);
    if (!Array.isArray(i.members) || i.members.join('\n') !== devices.join('\n')) return fail(reply, 'invalid-members', 400);
    const welcomes = i.welcomes && typeof i.welcomes === 'object' && !Array.isArray(i.welcomes) ? i.welcomes : null;
    const joiners = parts.filter((p) => p.session_id !== c.owner);
    if (!welcomes || Object.keys(welcomes).length !== joiners.length ||
        joiners.some((p) => typeof welcomes[p.device_id] !== 'string' || !BASE64.test(welcomes[p.device_id]) || !welcomes[p.device_id]))
      return fail(reply, 'invalid-welcomes', 400);
    if (joiners.some((p) => !p.key_package)) return fail(reply, 'key-packages-missing', 409);
    const owner = parts.find((p) => p.session_id === c.owner);
    const revision = c.revision + 1;
    db.transaction(() => {
      q.addLog.run({ id: c.id, revision, kind: 'commit', epoch: c.epoch, from: owner.device_id, packet: commit, op, welcomes: JSON.stringify(welcomes), binding: '' });
      q.advance.run(revision, c.epoch + 1, 1, op, c.id);
    })();
    touch(c.id);
    return { ok: true, revision, epoch: c.epoch + 1 };
  });

  app.post(`${BASE}/head`, async (request, reply) => {
    const b = begin(request, reply);
    if (!b) return reply;
    const found = contextFor(b.s, b.input, reply);
    if (!found) return reply;
    return { ok: true, epoch: found.c.epoch, rekeyRequired: !!found.c.rekey_required, revision: found.c.revision };
  });

  app.post(`${BASE}/append`, async (request, reply) => {
    const b = begin(request, reply);
    if (!b) return reply;
    const found = contextFor(b.s, b.input, reply);
    if (!found) return reply;
    const { c, me } = found;
    const i = b.input;
    const op = typeof i.operationId === 'string' ? i.operationId : '';
    if (!UUID.test(op)) return fail(reply, 'invalid-operation-id', 400);
    const earlier = q.logByOp.get(c.id, op);
    if (earlier) return { ok: true, duplicate: true, revision: earlier.revision };
    const packet = typeof i.packet === 'string' ? i.packet : '';
    if (!packet || packet.length > MAX_PACKET || !BASE64.test(packet)) return fail(reply, 'invalid-packet', 400);
    if (!c.ready) return fail(reply, 'context-not-ready', 409);
    if (c.rekey_required) return fail(reply, 'rekey-required', 409);
    if (i.epoch !== c.epoch || i.revision !== c.revision) return fail(reply, 'stale-revision', 409);
    if (c.revision >= MAX_LOG_REVISION) return fail(reply, 'log-full', 409);
    let binding = '';
    if (i.cameraBinding !== undefined) {
      const cb = i.cameraBinding;
      if (!cb || typeof cb !== 'object' || typeof cb.streamId !== 'string' || !isInt(cb.revision))
        return fail(reply, 'invalid-camera-binding', 400);
      binding = JSON.stringify({ streamId: cb.streamId, revision: cb.revision });
    }
    const revision = c.revision + 1;
    db.transaction(() => {
      q.addLog.run({ id: c.id, revision, kind: 'application', epoch: c.epoch, from: me.device_id, packet, op, welcomes: '{}', binding });
      q.advance.run(revision, c.epoch, c.ready, c.transition_op, c.id);
    })();
    touch(c.id);
    return { ok: true, duplicate: false, revision };
  });

  app.post(`${BASE}/check-reception`, async (request, reply) => {
    const b = begin(request, reply);
    if (!b) return reply;
    if (typeof b.input.peerId === 'string' && simulatedPeer(b.s, b.input.peerId))
      return fail(reply, 'private-message-rejected');
    const peer = typeof b.input.peerId === 'string' ? q.live.get(b.input.peerId) : null;
    if (!peer || peer.room_id !== b.s.room_id) return fail(reply, 'user-not-in-room');
    if (!q.device.get(peer.session_id)) return fail(reply, 'private-message-rejected');
    return { ok: true };
  });
}
