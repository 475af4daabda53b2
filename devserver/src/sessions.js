// Room sessions: created by the login, named by a request's body member "sessionId", its query
// parameter sessionId or its X-Ivra-Session-Id header.
import crypto from 'node:crypto';

export function newSessionId() {
  return crypto.randomUUID();
}

// 43 characters of A-Z a-z 0-9 _ - (32 random bytes in URL-safe Base64 without padding).
export function newPrivateToken() {
  return crypto.randomBytes(32).toString('base64url');
}

// The eight permission flags of a session by its role: staff clear the chat and manage the room,
// guests send no photos.
export function sessionPermissions(role) {
  const staff = role !== 'guest' && role !== 'member';
  return {
    sendText: true, sendPrivate: true, sendVoice: true, sendPublic: true, sendCamera: true,
    clearText: staff, sendPhoto: role !== 'guest', manageRoom: staff,
  };
}

export function sessionIdOf(request) {
  const body = request.body;
  if (body && typeof body === 'object' && !Buffer.isBuffer(body) && typeof body.sessionId === 'string' && body.sessionId)
    return body.sessionId;
  if (request.query && typeof request.query.sessionId === 'string' && request.query.sessionId) return request.query.sessionId;
  const h = request.headers['x-ivra-session-id'];
  return typeof h === 'string' ? h : '';
}

// Does the request carry this session's private token (header X-Ivra-Private-Token)? The session
// id is no credential: every member of the room sees it as the user's id in the room state.
export function carriesPrivateToken(request, row) {
  const token = request.headers['x-ivra-private-token'];
  if (typeof token !== 'string' || !row || typeof row.private_token !== 'string') return false;
  const a = Buffer.from(token, 'utf8');
  const b = Buffer.from(row.private_token, 'utf8');
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

// The live session a room request acts for, or null after answering 401: "room-session-expired"
// for an unknown or finished session, "private-token-invalid" when the request lacks that
// session's private token or carries another.
export function requireSession(db, request, reply) {
  const id = sessionIdOf(request);
  const s = id ? db.prepare('SELECT * FROM sessions WHERE session_id = ? AND ended = 0').get(id) : null;
  if (!s) {
    reply.code(401).send({ ok: false, error: 'room-session-expired' });
    return null;
  }
  if (!carriesPrivateToken(request, s)) {
    reply.code(401).send({ ok: false, error: 'private-token-invalid' });
    return null;
  }
  return s;
}
