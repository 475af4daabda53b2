// Calls made inside a room session: typing notices, messages, warning reports and pictures. Each
// needs a live session (401 "room-session-expired" otherwise).
import { requireSession } from '../sessions.js';

export default async function room(app, { db }) {
  app.post('/api/v1/room/typing', async (request, reply) => {
    if (!requireSession(db, request, reply)) return reply;
    return { ok: true };
  });

  app.post('/api/v1/room/message', async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const text = typeof request.body?.text === 'string' ? request.body.text : '';
    if (!text.trim()) return reply.send({ ok: false, error: 'empty-message' });
    if ([...text].length > 350) return reply.send({ ok: false, error: 'message-too-long' });
    const info = db.prepare('INSERT INTO messages (room_id, session_id, text, at) VALUES (?, ?, ?, ?)')
      .run(s.room_id, s.session_id, text, new Date().toISOString());
    return { ok: true, id: Number(info.lastInsertRowid) };
  });

  app.post('/api/v1/room/warning/report', async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    db.prepare('INSERT INTO reports (session_id, path, body, at) VALUES (?, ?, ?, ?)')
      .run(s.session_id, request.url, JSON.stringify(request.body ?? null), new Date().toISOString());
    return { ok: true };
  });

  app.get('/api/v1/room/image/:id', async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const img = db.prepare('SELECT * FROM images WHERE id = ? AND room_id = ?').get(request.params.id, s.room_id);
    if (!img) return reply.code(404).send({ ok: false, error: 'image-not-found' });
    return reply.type(img.content_type).send(img.data);
  });
}
