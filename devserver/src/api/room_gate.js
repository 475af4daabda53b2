// Answers to join requests and the room's own account calls:
//   POST /api/v1/room/gate/respond {sessionId, requestId, decision, accept, durationMinutes}
//        masters and root of the request's room only; decision "accept", "reject", "ban-device"
//        (bans the requester's client id) or "ban-ip" (bans the address), a ban lasting
//        durationMinutes (0: without end). A request already answered, cancelled or of another
//        room answers "gate-request-not-found".
//   POST /__control/gate/knock {roomKey, username?, country?, avatar?}  (loopback only) a simulated
//        member asks to enter a gated room; accepted, it joins the room as a simulated member.
import { scalar } from '../body_fields.js';
import { addSimulatedKnock, canAnswerGate } from '../gate_requests.js';
import { hubOf } from '../room_hub.js';
import { requireSession } from '../sessions.js';
import { isLoopbackPeer } from '../control.js';
import { gatesOf } from './login.js';
import { shortBody } from '../text_limits.js';

const DECISIONS = new Set(['accept', 'reject', 'ban-device', 'ban-ip']);
const MAX_MINUTES = 525600 * 10;
const FOREVER_MS = 100 * 365 * 24 * 3600 * 1000;

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

export default async function roomGate(app, { db, state }) {
  const hub = hubOf(db, state);
  const roomOfId = db.prepare('SELECT rid, rkey FROM rooms WHERE rid = ?');
  const roomOfKey = db.prepare('SELECT rid, rkey FROM rooms WHERE rkey = ?');
  const addBan = db.prepare('INSERT INTO login_bans (room_id, kind, value, until_ms) VALUES (?, ?, ?, ?)');

  app.post('/api/v1/room/gate/respond', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    if (!canAnswerGate(s.role)) return reply.code(403).send({ ok: false, error: 'permission-denied' });
    const b = bodyOf(request);
    const decision = typeof b.decision === 'string' ? b.decision : '';
    const minutes = b.durationMinutes === undefined ? 0 : b.durationMinutes;
    if (!DECISIONS.has(decision) || !Number.isInteger(minutes) || minutes < 0 || minutes > MAX_MINUTES)
      return reply.code(400).send({ ok: false, error: 'invalid-request' });
    if (typeof b.accept === 'boolean' && b.accept !== (decision === 'accept'))
      return reply.code(400).send({ ok: false, error: 'invalid-request' });
    const room = roomOfId.get(s.room_id);
    const g = gatesOf(state).get(String(scalar(b.requestId) || ''));
    if (!room || !g || g.roomKey !== room.rkey || g.done || g.cancelled || g.answer)
      return reply.send({ ok: false, error: 'gate-request-not-found' });
    if (decision === 'ban-device' && !g.clientId) return reply.send({ ok: false, error: 'device-id-missing' });
    if (decision === 'ban-ip' && !g.ip) return reply.send({ ok: false, error: 'ip-missing' });
    const until = Date.now() + (minutes ? minutes * 60000 : FOREVER_MS);
    if (decision === 'ban-device') addBan.run(room.rid, 'client', g.clientId, until);
    if (decision === 'ban-ip') addBan.run(room.rid, 'ip', g.ip, until);
    g.answer = { decision, minutes, by: s.username };
    if (g.simulated) {
      g.done = true;
      const live = hub.room(room.rid);
      if (decision === 'accept') hub.addSim(live, { username: g.username, avatar: g.avatar });
    }
    hub.bump(hub.room(room.rid));
    return { ok: true };
  });

  app.post('/__control/gate/knock', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    const b = bodyOf(request);
    const room = roomOfKey.get(String(b.roomKey || 'gate-room'));
    if (!room) return reply.code(404).send({ ok: false, error: 'room-not-found' });
    const g = addSimulatedKnock(state, room.rkey, b);
    hub.bump(hub.room(room.rid));
    return { ok: true, id: g.id };
  });
}
