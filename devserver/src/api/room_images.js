// Pictures sent to the room chat: POST /api/v1/room/image (public) and /api/v1/room/private-image
// (to "x-ivra-recipient-id") take the raw bytes with their content type, need the session's
// sendPhoto permission, keep the picture for GET /api/v1/room/image/:id and announce it as an
// "image" event (a private one only to its sender and addressee, who alone may fetch it).
import crypto from 'node:crypto';

import { hubOf, memberOfSession } from '../room_hub.js';
import { requireSession, sessionPermissions } from '../sessions.js';

const TYPES = new Set(['image/jpeg', 'image/png', 'image/gif', 'image/webp']);
const MAX_BYTES = 4194304;
const COLOR = /^#[0-9A-Fa-f]{6}$/;

export default async function roomImages(app, { db, state }) {
  const hub = hubOf(db, state);
  // Private pictures: id -> the two sessions that may fetch it.
  const privateReaders = state.privateImageReaders ?? (state.privateImageReaders = new Map());

  function accept(request, reply, priv) {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    if (!sessionPermissions(s.role).sendPhoto) return reply.send({ ok: false, error: 'image-sending-disabled' });
    const type = String(request.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
    const body = request.body;
    if (!TYPES.has(type) || !Buffer.isBuffer(body)) return reply.send({ ok: false, error: 'invalid-image-type' });
    if (body.length < 1 || body.length > MAX_BYTES) return reply.send({ ok: false, error: 'image-too-large' });
    const room = hub.room(s.room_id);
    let to = '';
    if (priv) {
      to = String(request.headers['x-ivra-recipient-id'] ?? '');
      if (!to || to === s.session_id || !hub.members(room).some((m) => m.id === to))
        return reply.send({ ok: false, error: 'recipient-not-in-room' });
    }
    const id = crypto.randomUUID();
    db.prepare('INSERT INTO images (id, room_id, content_type, data) VALUES (?, ?, ?, ?)').run(id, s.room_id, type, body);
    if (priv) privateReaders.set(id, new Set([s.session_id, to]));
    const color = String(request.headers['x-ivra-text-color'] ?? '');
    const event = {
      type: 'image', id, from: hub.userRecord(memberOfSession(s)), imagePath: `/api/v1/room/image/${id}`,
      private: priv, toUserId: to, textColor: COLOR.test(color) ? color : '',
    };
    hub.publish(room, event, { only: priv ? [s.session_id, to] : null });
    return { ok: true, id };
  }

  app.post('/api/v1/room/image', async (request, reply) => accept(request, reply, false));
  app.post('/api/v1/room/private-image', async (request, reply) => accept(request, reply, true));
}

// A private picture may be fetched by its sender and addressee only.
export function mayReadImage(state, id, sessionId) {
  const readers = state.privateImageReaders?.get(id);
  return !readers || readers.has(sessionId);
}
