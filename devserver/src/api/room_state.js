// The room session's own calls:
//   GET  /api/v1/room/state?sessionId=&after=&stateTag=&waitMs=   long-poll: a full snapshot first
//        (and whenever the room's structure moved past the poll's tag, or its cursor is unknown),
//        else the events after the cursor as a delta; a poll with nothing to deliver is held until
//        an event comes or waitMs (at most pollWaitMs) runs out.
//        401 {"error":"room-session-expired"} for an unknown or finished session, with
//        "ended":{action, origin, by} when the session was kicked or banned.
//   POST /api/v1/room/leave {sessionId}
//   POST /api/v1/room/status {sessionId, status?, avatar?, playbackMuted?}
import { applyFault } from '../faults.js';
import { clampAvatar, hubOf } from '../room_hub.js';
import { carriesPrivateToken, requireSession, sessionIdOf } from '../sessions.js';
import { shortBody } from '../text_limits.js';

const STATE_PATH = '/api/v1/room/state';
const CURSOR = /^\d{1,15}$/;

function expiredBody(row) {
  const body = { ok: false, error: 'room-session-expired' };
  if (row && row.ended && row.end_action) body.ended = { action: row.end_action, origin: row.end_origin, by: row.end_by };
  return body;
}

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

export default async function roomState(app, { db, state }) {
  const hub = hubOf(db, state);
  app.addHook('onClose', async () => hub.close());

  app.get(STATE_PATH, async (request, reply) => {
    const id = sessionIdOf(request);
    let row = hub.sessionRow(id);
    if (!row) return reply.code(401).send(expiredBody(null));
    // Only the session's own client learns why it ended.
    if (!carriesPrivateToken(request, row)) return reply.code(401).send({ ok: false, error: 'private-token-invalid' });
    if (row.ended) return reply.code(401).send(expiredBody(row));
    const room = hub.room(row.room_id);
    const q = request.query || {};
    const after = typeof q.after === 'string' && CURSOR.test(q.after) ? Number(q.after) : null;
    const tag = typeof q.stateTag === 'string' ? q.stateTag : '';
    const waitMs = Math.min(Math.max(Number(q.waitMs) || 0, 0), hub.config.pollWaitMs);
    const deadline = Date.now() + waitMs;
    let gone = false;
    let stopWaiting = null;
    reply.raw.once('close', () => {
      gone = true;
      if (stopWaiting) stopWaiting();
    });

    hub.touch(id);
    hub.hold(id, 1);
    try {
      for (;;) {
        row = hub.sessionRow(id);
        if (!row || row.ended) return reply.code(401).send(expiredBody(row));
        if (after === null) return hub.snapshot(room, row, []);
        const { stale, events } = hub.eventsSince(room, after, id);
        if (stale) return hub.snapshot(room, row, []);
        if (tag !== hub.tag(room)) return hub.snapshot(room, row, events);
        if (events.length || Date.now() >= deadline || hub.closed) return hub.delta(room, events);
        await hub.wait(room, deadline - Date.now(), (stop) => { stopWaiting = stop; });
        stopWaiting = null;
        if (gone) return hub.delta(room, []);
        // A fault scripted while the poll was held answers it.
        const spec = state.takeFault('GET', STATE_PATH);
        if (spec && (await applyFault(spec, request, reply))) return reply;
      }
    } finally {
      hub.hold(id, -1);
      hub.touch(id);
    }
  });

  app.post('/api/v1/room/leave', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    hub.endSession(s.session_id);
    return { ok: true };
  });

  app.post('/api/v1/room/status', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const b = bodyOf(request);
    const fields = {};
    if (b.status !== undefined) {
      if (!Number.isInteger(b.status) || b.status < 0 || b.status > 7) return reply.code(400).send({ ok: false, error: 'invalid-status' });
      fields.status = b.status;
    }
    if (b.avatar !== undefined) {
      if (!Number.isInteger(b.avatar)) return reply.code(400).send({ ok: false, error: 'invalid-avatar' });
      fields.avatar = clampAvatar(b.avatar);
    }
    if (b.playbackMuted !== undefined) {
      if (typeof b.playbackMuted !== 'boolean') return reply.code(400).send({ ok: false, error: 'invalid-request' });
      fields.playbackMuted = b.playbackMuted;
    }
    if (Object.keys(fields).length) hub.updateMember(hub.room(s.room_id), s.session_id, fields);
    return { ok: true };
  });
}
