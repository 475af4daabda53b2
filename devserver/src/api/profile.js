// Profiles and albums of room members:
//   GET  /api/v1/room/user/profile?sessionId=&userId=&recordView=1   a member's card; recordView
//        counts a view by someone else and tells the member ("profileViewed")
//   POST /api/v1/room/profile {sessionId, profileRevision?, profile}  saves the own card
//   POST /api/v1/room/profile/password {sessionId, currentPassword, newPassword, confirmPassword, nameCode}
//   GET  /api/v1/room/gifts/wallet                                    the own gift wallet
//   GET  /api/v1/room/user/album?sessionId=&userId=                   a member's photos
//   POST /api/v1/room/profile/photo (image/jpeg body; X-Ivra-Photo-Caption percent-encoded)
//   POST /api/v1/room/profile/photo/set | /delete {sessionId, photoId}
//   GET  /api/v1/room/profile/photo/comments?sessionId=&username=&photoId=   one photo and its comments
//   POST /api/v1/room/profile/photo/comments | /comments/delete {sessionId, username, photoId, text, commentId, parentId}
//   POST /api/v1/room/private-state {sessionId, mode, tabs, ...}      kept per session for tests
//   GET  /uploads/photos/<id>.jpg                                     an uploaded or seeded photo
// Only registered members (with an identity kind) have profiles and albums. Everything lives in
// memory for the life of the server; cards are keyed by room and member.
import crypto from 'node:crypto';

import { scalar } from '../body_fields.js';
import { hubOf } from '../room_hub.js';
import { requireSession } from '../sessions.js';
import { encodePng } from './uploads.js';
import { codePointsAtMost, shortBody } from '../text_limits.js';

// Sessions whose last private-state report is kept for tests.
export const PRIVATE_STATES_KEPT = 256;

const TEXT_KEYS = ['realName', 'gender', 'birthdate', 'birthPlace', 'livesIn', 'relationship', 'work'];
const MAX_PHOTO_BYTES = 8 * 1024 * 1024;
const MAX_COMMENT_BYTES = 4000;
const PHOTO_FILE = /^([0-9a-f]{16})\.jpg$/;

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

const text = (v) => (typeof v === 'string' ? v : '');
const isImage = (buf) => buf.length >= 4 && ((buf[0] === 0xff && buf[1] === 0xd8) || buf.subarray(0, 4).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47])));

export default async function profile(app, { db, state }) {
  const hub = hubOf(db, state);
  const photos = new Map();        // photo id -> { id, key, owner, caption, createdAt, bytes, type }
  const albums = new Map();        // card key -> [photo id, ...] newest first
  const comments = new Map();      // photo id -> [{ id, username, userId, text, createdAt, parentId }]
  const revisions = new Map();     // card key -> revision number
  state.privateStates = new Map(); // session id -> last private-state body, the newest PRIVATE_STATES_KEPT

  const keyOf = (room, m) => `${room.rid}\n${m.id}`;
  const urlOf = (request, path) => `${request.protocol}://${request.headers.host}${path}`;
  const memberOf = (room, id) => hub.members(room).find((m) => m.id === id) || null;

  // A member's card, made the first time it is asked for (a simulated member may bring its own).
  function cardOf(room, m) {
    const key = keyOf(room, m);
    let p = hub.profiles.get(key);
    if (!p) {
      const given = m.sim && room.sims.get(m.id)?.profile;
      p = {
        realName: '', gender: '', birthdate: '', birthPlace: '', livesIn: '', relationship: '', work: '',
        mood: m.profileMood || '', aboutMe: '', style: m.nameStyle | 0, hideFromFriends: false,
        stats: { views: '0', presence: '0%', talk: '0', bans: '0', presenceLevel: '0' },
        social: [0, 1, 2, 3, 4].map(() => ({ enabled: false, value: '' })),
        gifts: [],
        ...(given || {}),
      };
      p.stats = { views: '0', presence: '0%', talk: '0', bans: '0', presenceLevel: '0', ...(given?.stats || {}) };
      hub.profiles.set(key, p);
      if (m.sim && given) seedAlbum(room, m, key);
    }
    return p;
  }

  // A simulated member with a profile brings three photos, the first with two comments.
  function seedAlbum(room, m, key) {
    const h = crypto.createHash('sha256').update(m.username).digest();
    const ids = [];
    for (let i = 0; i < 3; i++) {
      const base = [60 + ((h[i] * 7) % 160), 60 + ((h[i + 3] * 5) % 160), 60 + ((h[i + 6] * 3) % 160)];
      const bytes = encodePng((x, y) => {
        const sun = (x - 30 - i * 15) ** 2 + (y - 30) ** 2 < 14 ** 2;
        if (sun) return [250, 220, 120];
        if (y > 62 + Math.round(8 * Math.sin((x + i * 20) / 12))) return base.map((c) => Math.round(c * 0.55));
        return base.map((c) => Math.min(255, c + Math.round(y / 2)));
      });
      const id = crypto.randomBytes(8).toString('hex');
      photos.set(id, { id, key, owner: m.id, caption: `${m.username} ${i + 1}`, createdAt: new Date(Date.now() - (i + 1) * 86400000).toISOString(), bytes, type: 'image/png' });
      ids.push(id);
    }
    albums.set(key, ids);
    const first = ids[0];
    const c1 = { id: crypto.randomBytes(6).toString('hex'), username: 'Hana', userId: '', text: 'What a view!', createdAt: new Date(Date.now() - 3600000).toISOString(), parentId: '' };
    const c2 = { id: crypto.randomBytes(6).toString('hex'), username: m.username, userId: m.id, text: 'Thank you ❤', createdAt: new Date(Date.now() - 1800000).toISOString(), parentId: c1.id };
    comments.set(first, [c1, c2]);
  }

  function photoRecord(request, p) {
    return { id: p.id, caption: p.caption, createdAt: p.createdAt, mediaUrl: urlOf(request, `/uploads/photos/${p.id}.jpg`) };
  }

  function photoUrlOf(request, room, m) {
    const card = hub.profiles.get(keyOf(room, m));
    const set = card?.photoId && photos.get(card.photoId);
    if (set) return urlOf(request, `/uploads/photos/${set.id}.jpg`);
    return m.profilePhotoUrl ? (m.profilePhotoUrl.startsWith('/') ? urlOf(request, m.profilePhotoUrl) : m.profilePhotoUrl) : '';
  }

  // The session and its room member, or null after a reply was sent.
  function own(request, reply) {
    const s = requireSession(db, request, reply);
    if (!s) return null;
    const room = hub.room(s.room_id);
    const me = memberOf(room, s.session_id);
    if (!me) {
      reply.code(401).send({ ok: false, error: 'room-session-expired' });
      return null;
    }
    return { s, room, me };
  }

  app.get('/api/v1/room/user/profile', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const userId = text(request.query.userId);
    const target = userId ? memberOf(c.room, userId) : null;
    if (!target) return reply.code(404).send({ ok: false, error: 'user-not-found' });
    if (!target.identityKind) return { ok: false, error: 'registered-account-required' };
    const mine = target.id === c.s.session_id;
    const card = cardOf(c.room, target);
    if (request.query.recordView === '1' && !mine) {
      card.stats.views = String(Number(card.stats.views) + 1);
      if (!target.sim) hub.publish(c.room, { type: 'profileViewed', toUserId: target.id, from: hub.userRecord(c.me) }, { only: [target.id] });
    }
    const { photoId, ...shown } = card;
    const body = {
      ok: true,
      own: mine,
      profileRevision: String(revisions.get(keyOf(c.room, target)) || 0),
      user: { id: target.id, username: target.username, profileMood: target.profileMood || card.mood || '', profilePhotoUrl: photoUrlOf(request, c.room, target) },
      profile: shown,
    };
    if (mine) {
      body.expiresAt = new Date(Date.now() + 365 * 86400000).toISOString();
      body.profile = { ...shown, giftWallet: walletOf(c.room, c.me) };
    }
    return body;
  });

  const ownWalletOf = (m) => ({ gems: m.identityKind === 'premium' ? 1250 : 40, purchaseCents: m.identityKind === 'premium' ? 1999 : 0 });

  // The gifts module keeps the wallets when it is loaded.
  const walletOf = (room, m, offset = 0) => (state.giftWalletOf ? state.giftWalletOf(room, m, offset) : ownWalletOf(m));

  app.get('/api/v1/room/gifts/wallet', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    if (!c.me.identityKind) return { ok: false, error: 'registered-account-required' };
    return { ok: true, wallet: walletOf(c.room, c.me, Math.max(0, Math.trunc(Number(request.query.offset) || 0))) };
  });

  app.post('/api/v1/room/profile', shortBody, async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    if (!c.me.identityKind) return reply.code(403).send({ ok: false, error: 'registered-account-required' });
    const b = bodyOf(request);
    const p = b.profile && typeof b.profile === 'object' ? b.profile : null;
    if (!p) return reply.code(400).send({ ok: false, error: 'invalid-profile' });
    const key = keyOf(c.room, c.me);
    const revision = revisions.get(key) || 0;
    if (b.profileRevision !== undefined && String(scalar(b.profileRevision)) !== String(revision))
      return reply.code(409).send({ ok: false, error: 'profile-revision-conflict' });
    const card = cardOf(c.room, c.me);
    for (const k of TEXT_KEYS) {
      const v = text(p[k]);
      if (!codePointsAtMost(v, 25)) return reply.code(400).send({ ok: false, error: 'profile-too-long' });
      card[k] = v;
    }
    card.aboutMe = text(p.aboutMe).slice(0, 1000);
    const premium = c.me.identityKind === 'premium';
    card.mood = premium ? text(p.mood).slice(0, 44) : '';
    card.style = premium ? Math.min(100, Math.max(0, Math.trunc(Number(scalar(p.style)) || 0))) : 0;
    card.hideFromFriends = p.hideFromFriends === true;
    const social = Array.isArray(p.social) ? p.social : [];
    card.social = [0, 1, 2, 3, 4].map((i) => ({ enabled: social[i]?.enabled === true, value: text(social[i]?.value).slice(0, 200) }));
    revisions.set(key, revision + 1);
    return { ok: true, profileRevision: String(revision + 1) };
  });

  app.post('/api/v1/room/profile/password', shortBody, async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    if (!c.me.identityKind) return reply.code(403).send({ ok: false, error: 'registered-account-required' });
    const b = bodyOf(request);
    const current = text(b.currentPassword), fresh = text(b.newPassword);
    if (!text(b.nameCode)) return reply.code(400).send({ ok: false, error: 'name-code-required' });
    if (fresh.length <= 5) return reply.code(400).send({ ok: false, error: 'new-password-too-short' });
    if (fresh !== text(b.confirmPassword)) return reply.code(400).send({ ok: false, error: 'password-confirmation-mismatch' });
    const account = db.prepare('SELECT * FROM accounts WHERE room_id = ? AND username = ?').get(c.s.room_id, c.me.username);
    const table = account ? 'accounts' : 'protected_names';
    const row = account || db.prepare('SELECT * FROM protected_names WHERE username = ?').get(c.me.username);
    if (!row) return reply.code(400).send({ ok: false, error: 'password-change-failed' });
    if (row.name_password !== current) return reply.code(400).send({ ok: false, error: 'invalid-current-password' });
    if (account) db.prepare('UPDATE accounts SET name_password = ? WHERE room_id = ? AND username = ?').run(fresh, c.s.room_id, c.me.username);
    else db.prepare(`UPDATE ${table} SET name_password = ? WHERE username = ?`).run(fresh, c.me.username);
    return { ok: true };
  });

  app.get('/api/v1/room/user/album', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const target = memberOf(c.room, text(request.query.userId));
    if (!target) return reply.code(404).send({ ok: false, error: 'user-not-found' });
    if (!target.identityKind) return reply.code(403).send({ ok: false, error: 'registered-account-required' });
    cardOf(c.room, target);
    const ids = albums.get(keyOf(c.room, target)) || [];
    return { ok: true, own: target.id === c.s.session_id, album: ids.map((id) => photoRecord(request, photos.get(id))) };
  });

  app.post('/api/v1/room/profile/photo', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    if (!c.me.identityKind) return reply.code(403).send({ ok: false, error: 'registered-account-required' });
    const bytes = Buffer.isBuffer(request.body) ? request.body : Buffer.alloc(0);
    if (!bytes.length || bytes.length > MAX_PHOTO_BYTES || !isImage(bytes)) return reply.code(400).send({ ok: false, error: 'invalid-image' });
    let caption = '';
    try {
      caption = decodeURIComponent(text(request.headers['x-ivra-photo-caption'])).trim().slice(0, 140);
    } catch {
      return reply.code(400).send({ ok: false, error: 'invalid-caption' });
    }
    const key = keyOf(c.room, c.me);
    cardOf(c.room, c.me);
    const id = crypto.randomBytes(8).toString('hex');
    const p = { id, key, owner: c.me.id, caption, createdAt: new Date().toISOString(), bytes, type: bytes[0] === 0xff ? 'image/jpeg' : 'image/png' };
    photos.set(id, p);
    albums.set(key, [id, ...(albums.get(key) || [])]);
    return { ok: true, photo: photoRecord(request, p) };
  });

  // The own photo named by the body, or null after a reply was sent.
  function ownPhoto(c, request, reply) {
    const p = photos.get(text(bodyOf(request).photoId));
    if (!p || p.key !== keyOf(c.room, c.me)) {
      reply.code(404).send({ ok: false, error: 'photo-not-found' });
      return null;
    }
    return p;
  }

  app.post('/api/v1/room/profile/photo/set', shortBody, async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const p = ownPhoto(c, request, reply);
    if (!p) return reply;
    cardOf(c.room, c.me).photoId = p.id;
    return { ok: true };
  });

  app.post('/api/v1/room/profile/photo/delete', shortBody, async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const p = ownPhoto(c, request, reply);
    if (!p) return reply;
    photos.delete(p.id);
    comments.delete(p.id);
    albums.set(p.key, (albums.get(p.key) || []).filter((id) => id !== p.id));
    const card = cardOf(c.room, c.me);
    if (card.photoId === p.id) delete card.photoId;
    return { ok: true };
  });

  // The photo of a member named by user name, or null after a reply was sent.
  function namedPhoto(c, username, photoId, reply) {
    const owner = hub.findMember(c.room, username);
    const p = photos.get(photoId);
    if (!owner || !p || p.key !== keyOf(c.room, owner)) {
      reply.code(404).send({ ok: false, error: 'photo-not-found' });
      return null;
    }
    return { owner, p };
  }

  const commentRecord = (request, c, owner, mine, x) => {
    const author = x.userId ? memberOf(c.room, x.userId) : hub.findMember(c.room, x.username);
    return {
      id: x.id, username: x.username, text: x.text, createdAt: x.createdAt, parentId: x.parentId,
      profilePhotoUrl: author ? photoUrlOf(request, c.room, author) : '', avatar: author ? author.avatar | 0 : 0,
      canReply: Boolean(c.me.identityKind), canDelete: mine || x.userId === c.me.id,
    };
  };

  app.get('/api/v1/room/profile/photo/comments', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const found = namedPhoto(c, text(request.query.username), text(request.query.photoId), reply);
    if (!found) return reply;
    const mine = found.owner.id === c.me.id;
    return {
      ok: true, own: mine, canComment: Boolean(c.me.identityKind), photo: photoRecord(request, found.p),
      comments: (comments.get(found.p.id) || []).map((x) => commentRecord(request, c, found.owner, mine, x)),
    };
  });

  app.post('/api/v1/room/profile/photo/comments', shortBody, async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    if (!c.me.identityKind) return reply.code(403).send({ ok: false, error: 'registered-account-required' });
    const b = bodyOf(request);
    const found = namedPhoto(c, text(b.username), text(b.photoId), reply);
    if (!found) return reply;
    const body = text(b.text).trim();
    if (!body || Buffer.byteLength(body) > MAX_COMMENT_BYTES) return reply.code(400).send({ ok: false, error: 'invalid-comment' });
    const list = comments.get(found.p.id) || [];
    const parentId = text(b.parentId);
    if (parentId && !list.some((x) => x.id === parentId)) return reply.code(404).send({ ok: false, error: 'comment-not-found' });
    const x = { id: crypto.randomBytes(6).toString('hex'), username: c.me.username, userId: c.me.id, text: body, createdAt: new Date().toISOString(), parentId };
    comments.set(found.p.id, [...list, x]);
    return { ok: true, comment: commentRecord(request, c, found.owner, found.owner.id === c.me.id, x) };
  });

  app.post('/api/v1/room/profile/photo/comments/delete', shortBody, async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const b = bodyOf(request);
    const found = namedPhoto(c, text(b.username), text(b.photoId), reply);
    if (!found) return reply;
    const list = comments.get(found.p.id) || [];
    const x = list.find((y) => y.id === text(b.commentId));
    if (!x) return reply.code(404).send({ ok: false, error: 'comment-not-found' });
    if (found.owner.id !== c.me.id && x.userId !== c.me.id) return reply.code(403).send({ ok: false, error: 'not-allowed' });
    // A deleted comment takes its replies with it.
    comments.set(found.p.id, list.filter((y) => y.id !== x.id && y.parentId !== x.id));
    return { ok: true };
  });

  app.get('/uploads/photos/:file', async (request, reply) => {
    const m = PHOTO_FILE.exec(request.params.file);
    const p = m && photos.get(m[1]);
    if (!p) return reply.code(404).send({ ok: false, error: 'not-found' });
    return reply.type(p.type).send(p.bytes);
  });

  app.post('/api/v1/room/private-state', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    // A body is at most SHORT_BODY_BYTES; the sessions kept are the latest to report.
    const kept = state.privateStates;
    kept.delete(s.session_id);
    kept.set(s.session_id, bodyOf(request));
    for (const oldest of kept.keys()) {
      if (kept.size <= PRIVATE_STATES_KEPT) break;
      kept.delete(oldest);
    }
    return { ok: true };
  });
}

// A report of a user's profile or of a photo ({type "user" or "photo", targetUserId, ...}); the
// room's report call hands these here (room_account.js). Answers the reply body.
export function profileReport(db, state, s, b, reply) {
  if (!['user', 'photo'].includes(b.type) || !text(b.targetUserId)) return reply.code(400).send({ ok: false, error: 'invalid-report' });
  db.prepare('INSERT INTO reports (session_id, path, body, at) VALUES (?, ?, ?, ?)')
    .run(s.session_id, '/api/v1/room/report', JSON.stringify(b), new Date().toISOString());
  if (!state.profileReports) state.profileReports = [];
  state.profileReports.push({ sessionId: s.session_id, ...b });
  return { ok: true };
}
