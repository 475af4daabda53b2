// The control endpoint (/__control/...), answered only to loopback peers: scripts faults, reads the
// request log and the connection counters, resets the test state and stores release fixtures.
import { storeRelease } from './api/app.js';
import { hubOf } from './room_hub.js';
import roomControl from './room_control.js';

const LOOPBACK = new Set(['127.0.0.1', '::1', '::ffff:127.0.0.1']);

export function isLoopbackPeer(request) {
  return LOOPBACK.has(request.raw.socket.remoteAddress);
}

export default async function control(app, { db, state }) {
  app.addHook('onRequest', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
  });

  app.register(roomControl, { db, state });

  app.post('/__control/reset', async () => {
    state.reset();
    return { ok: true };
  });

  app.post('/__control/faults', async (request, reply) => {
    const f = request.body;
    if (!f || typeof f !== 'object' || typeof f.path !== 'string' || !f.path.startsWith('/'))
      return reply.code(400).send({ ok: false, error: 'fault-needs-path' });
    const id = state.nextFaultId++;
    state.faults.push({
      id, path: f.path, method: f.method ? String(f.method).toUpperCase() : null,
      remaining: Number.isInteger(f.times) && f.times > 0 ? f.times : -1, spec: f,
    });
    // Held state polls take a fault for their path as soon as it is scripted.
    if (f.path === '/api/v1/room/state') hubOf(db, state).wakeAll();
    return { ok: true, id };
  });

  app.delete('/__control/faults', async () => {
    state.faults = [];
    return { ok: true };
  });

  // ?path=/exact/path (optional) &since=<seq> (optional); "now" is the server's clock, as the
  // entries' "at" and "answeredAt".
  app.get('/__control/requests', async (request) => {
    const since = Number(request.query.since) || 0;
    const path = request.query.path;
    return {
      ok: true,
      now: Date.now(),
      requests: state.requests.filter((r) => r.seq > since && (!path || r.path === path)),
    };
  });

  // Everything the private relay stored of its contexts' logs, for checks that it holds only ciphertext.
  app.get('/__control/private-relay/log', async () => ({
    ok: true,
    entries: db.prepare('SELECT context_id, revision, kind, from_device, packet, welcomes FROM e2ee_log ORDER BY context_id, revision').all(),
  }));

  app.get('/__control/stats', async () => ({ ok: true, connections: state.connections, rawRequests: state.rawRequests }));

  // { version, contentBase64 }: the Windows release the release list offers.
  app.post('/__control/release', async (request, reply) => {
    const b = request.body || {};
    if (typeof b.version !== 'string' || typeof b.contentBase64 !== 'string')
      return reply.code(400).send({ ok: false, error: 'release-needs-version-and-content' });
    return { ok: true, ...storeRelease(db, b.version, Buffer.from(b.contentBase64, 'base64')) };
  });
}
