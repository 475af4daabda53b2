// The room's own account calls and reports:
//   POST /api/v1/room/account/password {sessionId, oldPassword, newPassword, confirmPassword}
//        the session's account in its room (the name password registered and member logins sign
//        in with); at least 4 characters.
//   POST /api/v1/room/master/password {... , masterCode}  the room's "master" account only; at
//        least 6 characters and the room's master code (setting IVRA_DEV_MASTER_CODE, default
//        "master-code").
//   POST /api/v1/room/report {sessionId, type, description, targetUsername?, targetUserId?,
//        messageId?, photoId?, evidenceBase64?}  kept in memory (type "photo" for album photos); GET /__control/reports lists them
//        (loopback only), evidence as its byte length.
import crypto from 'node:crypto';

import { isLoopbackPeer } from '../control.js';
import { profileReport } from './profile.js';
import { requireSession } from '../sessions.js';
import { SHORT_BODY_BYTES, codePointsAtMost, shortBody } from '../text_limits.js';

const REPORT_TYPES = new Set(['image', 'user', 'message', 'room', 'photo']);
const MAX_DESCRIPTION = 2000;
const MAX_EVIDENCE_CHARS = 5592408;  // 4 MiB of bytes in Base64
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

function sameSecret(a, b) {
  const x = Buffer.from(String(a), 'utf8');
  const y = Buffer.from(String(b), 'utf8');
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

const str = (v) => (typeof v === 'string' ? v : '');

export default async function roomAccount(app, { db, state }) {
  const accountOf = db.prepare('SELECT * FROM accounts WHERE room_id = ? AND username = ?');
  const setPassword = db.prepare('UPDATE accounts SET name_password = ? WHERE room_id = ? AND username = ?');
  const masterCode = () => process.env.IVRA_DEV_MASTER_CODE || 'master-code';
  if (!state.reports) state.reports = [];

  function change(request, reply, master) {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const b = bodyOf(request);
    if (master && !(s.role === 'master' && s.username.toLowerCase() === 'master'))
      return reply.code(403).send({ ok: false, error: 'permission-denied' });
    const account = accountOf.get(s.room_id, s.username);
    if (!account) return reply.send({ ok: false, error: 'registered-account-required' });
    const oldPassword = str(b.oldPassword);
    const newPassword = str(b.newPassword);
    if (!oldPassword || !sameSecret(oldPassword, account.name_password))
      return reply.send({ ok: false, error: 'invalid-current-password' });
    if (master && !sameSecret(str(b.masterCode), masterCode())) return reply.send({ ok: false, error: 'invalid-master-code' });
    if ([...newPassword].length < (master ? 6 : 4)) return reply.send({ ok: false, error: 'new-password-too-short' });
    if (newPassword !== str(b.confirmPassword)) return reply.send({ ok: false, error: 'password-confirmation-mismatch' });
    setPassword.run(newPassword, s.room_id, s.username);
    return reply.send({ ok: true });
  }

  app.post('/api/v1/room/account/password', shortBody, async (request, reply) => change(request, reply, false));
  app.post('/api/v1/room/master/password', shortBody, async (request, reply) => change(request, reply, true));

  app.post('/api/v1/room/report', { bodyLimit: MAX_EVIDENCE_CHARS + SHORT_BODY_BYTES }, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const b = bodyOf(request);
    const type = str(b.type);
    // The profile viewer's reports (a photo, or a user named by id without a description).
    if (type === 'photo' || (type === 'user' && b.description === undefined && str(b.targetUserId)))
      return profileReport(db, state, s, b, reply);
    const description = str(b.description).trim();
    const evidence = str(b.evidenceBase64);
    if (!REPORT_TYPES.has(type) || !description || !codePointsAtMost(description, MAX_DESCRIPTION))
      return reply.code(400).send({ ok: false, error: 'invalid-report' });
    if (b.evidenceBase64 !== undefined && (!evidence || evidence.length > MAX_EVIDENCE_CHARS || !BASE64.test(evidence)))
      return reply.code(400).send({ ok: false, error: 'invalid-evidence' });
    state.reports.push({
      id: crypto.randomUUID(), roomId: s.room_id, by: s.username, type, description,
      targetUsername: str(b.targetUsername), targetUserId: str(b.targetUserId), messageId: str(b.messageId), photoId: str(b.photoId),
      evidenceBytes: evidence ? Buffer.from(evidence, 'base64').length : 0, at: Date.now(),
    });
    return { ok: true };
  });

  app.get('/__control/reports', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    return { ok: true, reports: state.reports };
  });
}
