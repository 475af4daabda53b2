// POST /api/v1/room/settings {sessionId, authToken?, color?, settings: {...}}: the management
// window's room settings page saves the room's title, welcome, desktop theme, who-can rules,
// durations, lock mode and the primary master's switches. Every member of the room gets the new
// settings with its next state (a structural change), so each client recolours at once.
// The server is the authority: the capability, the primary master's switches, the private token
// for the warnings switch and every value's type and range are checked here.
import { hubOf } from '../room_hub.js';
import { requireSession } from '../sessions.js';
import { capabilitiesOf } from './manage.js';
import { codePointsAtMost, shortBody } from '../text_limits.js';

const COLOUR = /^#[0-9A-Fa-f]{6}$/;
const WHO_CAN = new Set(['all', 'members', 'admins', 'none']);
const WHO_CAN_KEYS = ['whoCanTalk', 'whoCanStartCamera', 'whoCanStartPrivate', 'whoCanStartGames'];
const DURATION_KEYS = ['guestDuration', 'memberDuration', 'adminDuration', 'superAdminDuration', 'masterDuration'];
const LOCK_MODES = new Set(['open', 'locked', 'gate']);
const PRIMARY_SWITCHES = ['allowAddMaster', 'allowEditSettings', 'allowPhotos', 'blockCloneEnvironments'];
const MAX_TITLE = 100;
const MAX_WELCOME = 300;
const MAX_REASON = 200;

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

const isIndex = (v, count) => typeof v === 'string' && /^\d{1,3}$/.test(v) && Number(v) < count;

// The settings the body may change, checked; a text naming the first bad one otherwise.
function checked(given, primary) {
  const out = {};
  const title = typeof given.title === 'string' ? given.title.trim() : '';
  if (!title || !codePointsAtMost(title, MAX_TITLE)) return 'invalid-title';
  out.title = title;
  if (given.welcome !== undefined) {
    if (typeof given.welcome !== 'string' || !codePointsAtMost(given.welcome, MAX_WELCOME)) return 'invalid-welcome';
    out.welcome = given.welcome.replace(/\r/g, '');
  }
  if (given.desktopTheme !== undefined) {
    const t = given.desktopTheme;
    if (!Array.isArray(t) || t.length !== 5 || !t.every((c) => typeof c === 'string' && COLOUR.test(c)))
      return 'invalid-theme';
    out.desktopTheme = t.map((c) => c.toUpperCase());
  }
  if (given.desktopThemeFlat !== undefined) {
    if (typeof given.desktopThemeFlat !== 'boolean') return 'invalid-theme';
    out.desktopThemeFlat = given.desktopThemeFlat;
  }
  if (given.desktopTextStyle !== undefined) {
    if (given.desktopTextStyle !== 'classic' && given.desktopTextStyle !== 'modern') return 'invalid-theme';
    out.desktopTextStyle = given.desktopTextStyle;
  }
  for (const k of WHO_CAN_KEYS) {
    if (given[k] === undefined) continue;
    if (!WHO_CAN.has(given[k])) return 'invalid-request';
    out[k] = given[k];
  }
  for (const k of DURATION_KEYS) {
    if (given[k] === undefined) continue;
    if (!Number.isInteger(given[k]) || given[k] < 0 || given[k] > 9999) return 'invalid-duration';
    out[k] = given[k];
  }
  if (given.roomLockMode !== undefined) {
    if (!LOCK_MODES.has(given.roomLockMode)) return 'invalid-request';
    out.roomLockMode = given.roomLockMode;
    if (given.roomLockMode === 'locked') {
      const reason = typeof given.roomLockReason === 'string' ? given.roomLockReason : '';
      if (!codePointsAtMost(reason, MAX_REASON)) return 'invalid-request';
      out.roomLockReason = reason;
    }
  }
  for (const k of ['designTheme', 'mobileTheme']) {
    if (given[k] === undefined) continue;
    if (!isIndex(given[k], k === 'designTheme' ? 15 : 18)) return 'invalid-theme';
    out[k] = given[k];
  }
  for (const k of [...PRIMARY_SWITCHES, 'warningsDisabled']) {
    if (given[k] === undefined) continue;
    if (!primary) return 'primary-master-only';
    if (typeof given[k] !== 'boolean') return 'invalid-request';
    out[k] = given[k];
  }
  return out;
}

export default async function roomSettings(app, { db, state }) {
  const hub = hubOf(db, state);
  const accountOf = db.prepare('SELECT * FROM accounts WHERE room_id = ? AND username = ? COLLATE NOCASE');
  // The primary master: root, the "master" account, or the room's owner (rami).
  const isPrimary = (s) => s.role === 'root'
    || (s.role === 'master' && (s.username.toLowerCase() === 'master' || s.username === 'rami'));

  app.post('/api/v1/room/settings', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    if (s.role === 'guest' || s.role === 'member') return reply.code(403).send({ ok: false, error: 'permission-denied' });
    const caps = capabilitiesOf(s.role, s.role === 'root' ? null : accountOf.get(s.room_id, s.username));
    if (!caps.canEditSettings) return reply.send({ ok: false, error: 'settings-not-allowed' });
    const b = bodyOf(request);
    if (!b.settings || typeof b.settings !== 'object' || Array.isArray(b.settings))
      return reply.code(400).send({ ok: false, error: 'invalid-request' });
    const out = checked(b.settings, isPrimary(s));
    if (typeof out === 'string') return reply.send({ ok: false, error: out });
    // The warnings switch needs the session's private token as well.
    if (out.warningsDisabled !== undefined && b.authToken !== s.private_token)
      return reply.code(401).send({ ok: false, error: 'private-token-invalid' });
    if (b.color !== undefined && (typeof b.color !== 'string' || !COLOUR.test(b.color)))
      return reply.send({ ok: false, error: 'invalid-theme' });

    const room = hub.room(s.room_id);
    Object.assign(room.settings, out);
    if (b.color !== undefined) room.color = b.color.toUpperCase();
    hub.bump(room);
    return { ok: true, settings: room.settings };
  });
}
