// Moderation inside a room: the user commands of POST /api/v1/room/user/action (kick, device or
// address ban, root's server ban, mute and unmute, the user information, the microphone
// commands), warnings, the unban of a user name, and broadcasts (POST /api/v1/room/broadcast).
// Each takes effect on the other clients through their state polls: a kicked or banned session
// ends with its reason, a mute removes the rights it names until it runs out (its members see
// the letters in the user's flags; the muted session gets "muteUntil"), a warning reaches its
// target alone, a broadcast everyone (or the staff only). The server is the authority: every
// rank and capability rule the client applies is checked here too.
import { codePointsAtMost, shortBody } from '../text_limits.js';
import { floorOf } from '../voice_floor.js';
import { hubOf, memberOfSession, roleRank } from '../room_hub.js';
import { requireSession } from '../sessions.js';
import { activeMute, clearMute, setMute } from '../mutes.js';

// Minutes of the eight duration options (1..8; 8 is without end).
const DURATION_MINUTES = [0, 15, 60, 360, 1440, 10080, 43200, 525600, 0];
const FOREVER_MS = 100 * 365 * 24 * 3600 * 1000;
const MUTE = /^SILENT([TPVW-]{4})$/;
const MIC_CODES = new Set(['UPMT', 'UNMT', 'LWHD', 'LAHB', 'GVMC', 'DPTK']);
const MAX_TEXT = 300;

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

const str = (v) => (typeof v === 'string' ? v : '');
const isMasterName = (name) => String(name).toLowerCase() === 'master';

// May the actor act on the target at all: never on oneself or root, never on the account named
// master unless root, and only below the own rank.
function outranks(actor, target) {
  if (!target || target.id === actor.session_id || target.role === 'root') return false;
  if (isMasterName(target.username) && actor.role !== 'root') return false;
  const own = actor.role === 'master' && isMasterName(actor.username) ? 5 : roleRank(actor.role);
  return roleRank(target.role) < own;
}

// An address as the eight upper-case hexadecimal digits the client shows.
function networkId(ip) {
  const m = /^(?:::ffff:)?(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(String(ip || ''));
  return m ? m.slice(1).map((n) => Number(n).toString(16).toUpperCase().padStart(2, '0')).join('') : '';
}

// Four upper-case letters or digits naming a session for root.
function shortId(sessionId) {
  return String(sessionId).replace(/[^0-9a-z]/gi, '').slice(0, 4).toUpperCase().padEnd(4, '0');
}

export default async function moderation(app, { db, state }) {
  const hub = hubOf(db, state);
  const sessionOf = db.prepare('SELECT * FROM sessions WHERE session_id = ? AND ended = 0');
  const addBan = db.prepare(`INSERT INTO login_bans (room_id, kind, value, until_ms, by_name, at, username)
                             VALUES (?, ?, ?, ?, ?, ?, ?)`);
  const unbanName = db.prepare("DELETE FROM login_bans WHERE room_id = ? AND kind = 'user' AND value = ?");

  function record(m) {
    return hub.userRecord(m);
  }

  // The target of a command: a member of the actor's room.
  function targetOf(s, userId) {
    const room = hub.room(s.room_id);
    const m = room ? hub.findMember(room, userId) : null;
    return m ? { room, m } : null;
  }

  function endWith(s, t, action, until) {
    const actor = memberOfSession(s);
    const event = { type: 'moderation', action, origin: 'user', actor: record(actor), user: record(t.m) };
    if (until) event.until = until;
    if (t.m.sim) {
      hub.removeSim(t.room, t.m.id, { event });
    } else {
      hub.endSession(t.m.id, { action, origin: 'user', by: s.username }, { event });
    }
  }

  function ban(s, t, kind, option, reply) {
    const target = t.m.sim ? null : sessionOf.get(t.m.id);
    const minutes = DURATION_MINUTES[option] ?? 0;
    const untilMs = Date.now() + (minutes ? minutes * 60000 : FOREVER_MS);
    const value = kind === 'ip' ? str(target?.ip) : str(target?.client_id);
    if (!t.m.sim && !value) return reply.send({ ok: false, error: kind === 'ip' ? 'ip-missing' : 'device-id-missing' });
    if (value) addBan.run(s.room_id, kind === 'ip' ? 'ip' : 'client', value, untilMs, s.username, new Date().toISOString(),
      t.m.username);
    endWith(s, t, 'ban', minutes ? new Date(untilMs).toISOString() : '');
    return { ok: true };
  }

  function mute(s, t, letters, option) {
    const minutes = DURATION_MINUTES[option] ?? 0;
    const until = minutes ? Date.now() + minutes * 60000 : 0;
    const kinds = letters.replace(/-/g, '');
    setMute(state, t.m.id, kinds, until);
    if (kinds.includes('V')) floorOf(hub, state).release(t.room, t.m.id);
    hub.publish(t.room, {
      type: 'moderation', action: 'mute', actor: record(memberOfSession(s)), user: record(t.m), kinds,
      until: until ? new Date(until).toISOString() : '',
    }, { structural: true });
    return { ok: true };
  }

  function userInfo(s, t) {
    const target = t.m.sim ? null : sessionOf.get(t.m.id);
    const joined = Number(t.m.joinedAt || target?.created_at || Date.now());
    return {
      ok: true,
      userInfo: {
        username: t.m.username,
        networkId: networkId(target?.ip),
        country: '',
        durationSeconds: Math.max(0, Math.floor((Date.now() - joined) / 1000)),
        id: shortId(t.m.id),
      },
    };
  }

  function micCommand(s, t, code) {
    const room = t.room;
    const v = room.voice;
    const floor = floorOf(hub, state);
    const actor = record(memberOfSession(s));
    const user = record(t.m);
    const event = (action) => hub.publish(room, { type: 'moderation', action, actor, user }, { structural: true });
    switch (code) {
      case 'UPMT':
        if (v.holderId !== t.m.id) return { ok: false, error: 'user-not-speaking' };
        v.holderUntil = Date.now() + floor.speakingSeconds(room) * 1000;
        event('micRenew');
        break;
      case 'UNMT':
        if (v.holderId !== t.m.id) return { ok: false, error: 'user-not-speaking' };
        v.unlimited = true;
        event('micUnlimited');
        break;
      case 'LWHD':
        if (floor.holds(room, t.m.id)) floor.release(room, t.m.id);
        v.queue = v.queue.filter((id) => id !== t.m.id);
        event('micLower');
        break;
      case 'LAHB':
        v.queue = v.queue.filter((id) => id === t.m.id);
        for (const id of [v.holderId, ...v.duplex]) if (id && id !== t.m.id) floor.release(room, id);
        event('micLowerAllBut');
        break;
      case 'GVMC':
        if (!v.queue.includes(t.m.id)) return { ok: false, error: 'user-not-waiting' };
        if (v.holderId) floor.release(room, v.holderId);
        v.queue = v.queue.filter((id) => id !== t.m.id);
        floor.grant(room, t.m.id, null);
        event('micGive');
        break;
      case 'DPTK':
        if (!v.queue.includes(t.m.id) || !v.holderId) return { ok: false, error: 'user-not-waiting' };
        if (v.duplex.length >= 9) return { ok: false, error: 'microphone-full' };
        v.queue = v.queue.filter((id) => id !== t.m.id);
        v.duplex.push(t.m.id);
        floor.setPublish(room, t.m.id, true);
        event('micDuplex');
        break;
      default:
        return { ok: false, error: 'invalid-user-action' };
    }
    hub.bump(room);
    return { ok: true };
  }

  app.post('/api/v1/room/user/action', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const b = bodyOf(request);
    const action = str(b.action);
    const rank = roleRank(s.role);

    if (action === 'unban') {
      if (rank < 2) return reply.code(403).send({ ok: false, error: 'permission-denied' });
      const name = str(b.username);
      if (!name) return reply.code(400).send({ ok: false, error: 'invalid-request' });
      unbanName.run(s.room_id, name);
      return { ok: true };
    }

    const t = targetOf(s, str(b.userId));
    if (!t) return reply.send({ ok: false, error: 'user-not-in-room' });

    if (action === 'warn') {
      const text = str(b.text).trim();
      if (!text || !codePointsAtMost(text, MAX_TEXT)) return reply.code(400).send({ ok: false, error: 'invalid-request' });
      if (rank < 2 || !outranks(s, t.m)) return reply.code(403).send({ ok: false, error: 'permission-denied' });
      hub.publish(t.room, { type: 'moderation', action: 'warn', actor: record(memberOfSession(s)), user: record(t.m), text },
        { only: [t.m.id, s.session_id] });
      return { ok: true };
    }
    if (action !== 'originalCommand') return reply.code(400).send({ ok: false, error: 'invalid-user-action' });

    const code = str(b.commandPrefix);
    const option = b.commandOptionId === undefined ? 0 : b.commandOptionId;
    if (!Number.isInteger(option) || option < 0 || option > 8) return reply.code(400).send({ ok: false, error: 'invalid-request' });
    if (code === 'GUIF') {
      if (rank < 2) return reply.code(403).send({ ok: false, error: 'permission-denied' });
      return userInfo(s, t);
    }
    if (MIC_CODES.has(code)) {
      if (rank < 2) return reply.code(403).send({ ok: false, error: 'permission-denied' });
      return micCommand(s, t, code);
    }
    if (rank < 2 || !outranks(s, t.m)) return reply.code(403).send({ ok: false, error: 'permission-denied' });
    if (code === 'KICK') {
      endWith(s, t, 'kick', '');
      return { ok: true };
    }
    if (code === 'BANID') {
      if (rank < 4) return reply.code(403).send({ ok: false, error: 'permission-denied' });
      const kind = str(b.banKind) === 'ip' ? 'ip' : 'pc';
      return ban(s, t, kind, Math.max(1, option), reply);
    }
    if (code === 'RBNID') {
      if (s.role !== 'root') return reply.code(403).send({ ok: false, error: 'permission-denied' });
      return ban(s, t, 'pc', 8, reply);
    }
    const m = MUTE.exec(code);
    if (m) {
      if (!/[TPVW]/.test(m[1])) return reply.code(400).send({ ok: false, error: 'invalid-request' });
      return mute(s, t, m[1], Math.max(1, option));
    }
    if (code === 'UNST') {
      if (!activeMute(state, t.m.id)) return reply.send({ ok: false, error: 'user-not-muted' });
      clearMute(state, t.m.id);
      hub.publish(t.room, { type: 'moderation', action: 'unmute', actor: record(memberOfSession(s)), user: record(t.m) },
        { structural: true });
      return { ok: true };
    }
    return reply.code(400).send({ ok: false, error: 'invalid-user-action' });
  });

  app.post('/api/v1/room/broadcast', shortBody, async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    if (roleRank(s.role) < 2) return reply.code(403).send({ ok: false, error: 'permission-denied' });
    const b = bodyOf(request);
    const text = str(b.text).replace(/\r/g, '').trim();
    if (!text || !codePointsAtMost(text, MAX_TEXT)) return reply.code(400).send({ ok: false, error: 'invalid-request' });
    const room = hub.room(s.room_id);
    const only = b.onlyAdmins === true
      ? hub.members(room).filter((m) => !m.sim && roleRank(m.role) >= 2).map((m) => m.id) : null;
    hub.publish(room, {
      type: 'message', serverBroadcast: true, popup: b.popup === true, text, from: record(memberOfSession(s)),
    }, { only });
    return { ok: true };
  });
}
