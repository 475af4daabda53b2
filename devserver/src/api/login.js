// The room login: GET /api/v1/room/login-info, POST /api/v1/room/login, POST /api/v1/room/gate/cancel.
import crypto from 'node:crypto';
import { newPrivateToken, newSessionId } from '../sessions.js';

const MAX_NAME = 30;
const NAME_CHARS = /^[^\u0000-\u001f<>"'&\\/]+$/u;

function sameSecret(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

export default async function login(app, { db }) {
  const roomByKey = db.prepare('SELECT * FROM rooms WHERE rkey = ?');

  app.get('/api/v1/room/login-info', async (request, reply) => {
    const room = roomByKey.get(String(request.query.roomKey || ''));
    if (!room) return reply.code(404).send({ ok: false, error: 'room-not-found' });
    return { ok: true, roomKey: room.rkey, roomLockMode: room.locked ? 'locked' : 'open', reason: room.lock_reason };
  });

  app.post('/api/v1/room/login', async (request, reply) => {
    const b = request.body && typeof request.body === 'object' && !Buffer.isBuffer(request.body) ? request.body : null;
    if (!b) return reply.code(400).send({ ok: false, error: 'invalid-request' });
    const room = roomByKey.get(String(b.roomKey || ''));
    if (!room) return reply.code(404).send({ ok: false, error: 'room-not-found' });
    const username = String(b.username || '').trim();
    if (!username) return reply.send({ ok: false, error: 'empty-username' });
    if ([...username].length > MAX_NAME) return reply.send({ ok: false, error: 'username-too-long' });
    if (!NAME_CHARS.test(username)) {
      const bad = [...username].find((ch) => !NAME_CHARS.test(ch)) || '';
      return reply.send({ ok: false, error: 'invalid-username-character', character: bad });
    }
    if (room.locked) return reply.send({ ok: false, error: 'room-locked', reason: room.lock_reason });
    const mode = Number.isInteger(b.mode) ? b.mode : 0;
    if (mode < 0 || mode > 2) return reply.code(400).send({ ok: false, error: 'invalid-request' });
    if (room.login_mode === 2 && mode === 0) return reply.send({ ok: false, error: 'room-member-login-required' });

    let role = 'guest';
    if (mode >= 1) {
      if (!room.room_password || !sameSecret(b.password ?? '', room.room_password))
        return reply.send({ ok: false, error: 'invalid-room-password' });
      role = 'member';
    }
    if (mode === 2) {
      const acc = db.prepare('SELECT * FROM accounts WHERE room_id = ? AND username = ?').get(room.rid, username);
      if (!acc || !sameSecret(b.password2 ?? '', acc.name_password))
        return reply.send({ ok: false, error: 'invalid-name-credentials' });
      role = acc.role;
    } else if (db.prepare('SELECT 1 FROM accounts WHERE room_id = ? AND username = ?').get(room.rid, username)) {
      return reply.send({ ok: false, error: 'registered-account-required' });
    }

    const session = {
      session_id: newSessionId(),
      room_id: room.rid,
      username,
      role,
      avatar: Number.isInteger(b.avatar) ? b.avatar : 0,
      client_id: String(b.clientId || ''),
      private_token: newPrivateToken(),
      resume_token: newPrivateToken(),
      created_at: Date.now(),
    };
    db.prepare(`INSERT INTO sessions (session_id, room_id, username, role, avatar, client_id, private_token, resume_token, created_at)
      VALUES (@session_id, @room_id, @username, @role, @avatar, @client_id, @private_token, @resume_token, @created_at)`).run(session);
    return {
      ok: true,
      sessionId: session.session_id,
      privateMediaAuthToken: session.private_token,
      resumeToken: session.resume_token,
      roomKey: room.rkey,
      username,
      role,
      roomId: room.rid,
      avatar: session.avatar,
      color: '#000000',
      identityKind: '',
      permissions: {
        sendText: true, sendPrivate: true, sendVoice: true, sendPublic: true, sendCamera: true,
        clearText: false, sendPhoto: role !== 'guest', manageRoom: false,
      },
    };
  });

  app.post('/api/v1/room/gate/cancel', async () => ({ ok: true }));
}
