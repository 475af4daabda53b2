// The room login: GET /api/v1/room/login-info, POST /api/v1/room/login, POST /api/v1/room/gate/cancel.
//
// Login modes: 0 guest, 1 member (room password), 2 registered (room password and name password).
// Accounts live in SQLite: `accounts` (per room: name password, role, identity kind, the device a
// name is locked to), `protected_names` (names protected in every room by a name password),
// `login_settings` (per room: machine lock, scripted gate), `login_bans` (user, ip or client bans
// with an end time). Rooms without a room password take member logins by account: the account's
// name password is then the member password.
//
// The gate: a room with a scripted gate answers a login without "gateRequestId" with
// {"ok":false,"error":"gate-pending","gateRequestId":...}; the same login sent again with that id
// stays pending for `polls` replies, then ends as the script says: "accept" (the session),
// "reject" (gate-rejected) or "expire" (gate-request-expired). "no-masters" refuses at once with
// gate-no-masters. A cancelled or unknown id answers gate-request-expired.
//
// POST /__control/login (loopback peers only) scripts all of it, every field optional:
//   reset          true: drop scripted accounts, names, bans, settings and gate requests
//   rooms          [{roomKey, password, locked, reason, loginMode, machineLock, gate: {polls, outcome} | null}]
//   accounts       [{roomKey, username, namePassword, role, identityKind, deviceKey}]
//   protectedNames [{username, namePassword, identityKind}]
//   bans           [{roomKey, kind: "user"|"ip"|"client", value, seconds}]
// GET /__control/gate lists the gate requests: {id, roomKey, username, polls, cancelled, outcome}.
import crypto from 'node:crypto';

import { canAnswerGate } from '../gate_requests.js';
import { isLoopbackPeer } from '../control.js';
import { hubOf } from '../room_hub.js';
import { newPrivateToken, newSessionId, sessionPermissions } from '../sessions.js';
import { seedCatalogue } from './rooms_catalog.js';
import { codePointsAtMost, shortBody } from '../text_limits.js';

const MIN_NAME = 2;
const MAX_NAME = 30;
const NAME_CHARS = /^[^\u0000-\u001f<>"'&\\/]+$/u;
const CLIENT_ID = /^[A-Za-z0-9_-]{1,64}$/;
// 'manual': the request waits until a master or root of the room answers it (POST gate/respond).
const GATE_OUTCOMES = new Set(['accept', 'reject', 'expire', 'no-masters', 'manual']);
const BAN_ERRORS = { user: 'user-banned-from-room', ip: 'ip-banned-from-room', client: 'client-banned-from-room' };
// Members of a login body that are texts whenever they are given.
const LOGIN_TEXTS = ['username', 'roomKey', 'clientId', 'deviceKey', 'privateRejoinSecret', 'clientPlatform', 'resumeToken',
  'password', 'password2', 'networkCountry', 'gateRequestId'];
const textsOnly = (b, keys) => keys.every((k) => b[k] === undefined || typeof b[k] === 'string');

// Rooms and names the manual runs and the program's own tests log in with.
const SEED_ROOMS = [
  { rid: 4, rkey: 'gate-room', name: 'Waiting Room', nat: 1, category: '', room_password: '' },
];
// A registered name carries an account identity (friends and gifts need one): rami and Royal are
// protected names, root a premium one.
const SEED_ACCOUNTS = [
  { rkey: 'members-club', username: 'rami', name_password: 'rami-pass', role: 'master', identity_kind: 'protected' },
  { rkey: 'members-club', username: 'root', name_password: 'root-pass', role: 'root', identity_kind: 'premium' },
  { rkey: 'gate-room', username: 'rami', name_password: 'rami-pass', role: 'master', identity_kind: 'protected' },
];
const SEED_PROTECTED = [{ username: 'Royal', name_password: 'royal-pass', identity_kind: 'protected' }];
const SEED_SETTINGS = [{ rkey: 'gate-room', machine_lock: 0, gate_polls: 3, gate_outcome: 'accept' }];

function sameSecret(a, b) {
  const x = crypto.createHash('sha256').update(String(a)).digest();
  const y = crypto.createHash('sha256').update(String(b)).digest();
  return crypto.timingSafeEqual(x, y);
}

function seed(db) {
  const insertRoom = db.prepare(`INSERT OR IGNORE INTO rooms (rid, rkey, name, nat, category, room_password)
    VALUES (@rid, @rkey, @name, @nat, @category, @room_password)`);
  const ridOf = db.prepare('SELECT rid FROM rooms WHERE rkey = ?');
  const insertAccount = db.prepare(`INSERT OR IGNORE INTO accounts (room_id, username, name_password, role, identity_kind)
    VALUES (?, ?, ?, ?, ?)`);
  const insertProtected = db.prepare(`INSERT OR IGNORE INTO protected_names (username, name_password, identity_kind)
    VALUES (@username, @name_password, @identity_kind)`);
  const insertSettings = db.prepare(`INSERT OR IGNORE INTO login_settings (room_id, machine_lock, gate_polls, gate_outcome)
    VALUES (?, ?, ?, ?)`);
  db.transaction(() => {
    for (const r of SEED_ROOMS) insertRoom.run(r);
    for (const a of SEED_ACCOUNTS) {
      const room = ridOf.get(a.rkey);
      if (room) insertAccount.run(room.rid, a.username, a.name_password, a.role, a.identity_kind);
    }
    for (const p of SEED_PROTECTED) insertProtected.run(p);
    for (const s of SEED_SETTINGS) {
      const room = ridOf.get(s.rkey);
      if (room) insertSettings.run(room.rid, s.machine_lock, s.gate_polls, s.gate_outcome);
    }
  })();
}

export function gatesOf(state) {
  if (!state.gateRequests) state.gateRequests = new Map();
  return state.gateRequests;
}

// Keys of the rooms whose logins pass the gate; their snapshots give the lock mode "gate".
function markGatedRooms(db, state) {
  state.gatedRooms = new Set(db.prepare(`SELECT r.rkey FROM login_settings s JOIN rooms r ON r.rid = s.room_id
    WHERE s.gate_outcome IS NOT NULL AND s.gate_outcome != 'no-masters'`).all().map((r) => r.rkey));
}

export default async function login(app, { db, state }) {
  seed(db);
  markGatedRooms(db, state);
  // What a reset of the login script brings back.
  const seededRooms = db.prepare('SELECT rid, room_password, locked, lock_reason, login_mode FROM rooms').all();
  const roomByKey = db.prepare('SELECT * FROM rooms WHERE rkey = ?');
  const accountOf = db.prepare('SELECT * FROM accounts WHERE room_id = ? AND username = ?');
  const protectedOf = db.prepare('SELECT * FROM protected_names WHERE username = ?');
  const settingsOf = db.prepare('SELECT * FROM login_settings WHERE room_id = ?');
  const bansOf = db.prepare('SELECT * FROM login_bans WHERE room_id = ? AND until_ms > ?');

  app.get('/api/v1/room/login-info', async (request, reply) => {
    const room = roomByKey.get(String(request.query.roomKey || ''));
    if (!room) return reply.code(404).send({ ok: false, error: 'room-not-found' });
    const settings = settingsOf.get(room.rid);
    return {
      ok: true,
      roomKey: room.rkey,
      roomLockMode: room.locked ? 'locked' : 'open',
      reason: room.lock_reason,
      loginMode: room.login_mode,
      gate: Boolean(settings && settings.gate_outcome),
    };
  });

  // The refusal of a login, or null when the credentials let it in; sets out.role and out.identityKind.
  function checkCredentials(room, b, username, mode, out) {
    const account = accountOf.get(room.rid, username);
    const protectedName = protectedOf.get(username);
    const settings = settingsOf.get(room.rid);
    const password = typeof b.password === 'string' ? b.password : '';
    const password2 = typeof b.password2 === 'string' ? b.password2 : '';

    if (settings && settings.machine_lock && !account && !protectedName)
      return { error: 'machine-lock-requires-account' };
    if (account && account.device_key && account.device_key !== String(b.deviceKey || ''))
      return { error: 'machine-locked-to-another-device' };

    if (mode === 0) {
      if (room.login_mode === 2) return { error: 'room-member-login-required' };
      if (protectedName || (account && account.role !== 'member')) return { error: 'registered-account-required' };
      if (account) return { error: 'room-member-login-required' };
      out.role = 'guest';
      return null;
    }
    if (mode === 1) {
      if (!password) return { error: 'member-password-required' };
      if (protectedName || (account && account.role !== 'member')) return { error: 'registered-account-required' };
      if (room.room_password) {
        if (!sameSecret(password, room.room_password)) return { error: 'invalid-room-password' };
      } else if (!account || !sameSecret(password, account.name_password)) {
        return { error: 'invalid-member-credentials' };
      }
      out.role = 'member';
      out.identityKind = account ? account.identity_kind : '';
      return null;
    }
    // Registered: the name password of the room's account or of the protected name, and the
    // room password (a room without one takes the name password twice).
    if (!password || !password2) return { error: 'registered-passwords-required' };
    const holder = account || protectedName;
    const wrong = account && account.role === 'root' ? 'root-credentials-or-room-grant-invalid' : 'invalid-name-credentials';
    if (!holder || !sameSecret(password2, holder.name_password)) return { error: wrong };
    const roomPassword = room.room_password || holder.name_password;
    if (!sameSecret(password, roomPassword))
      return { error: account && account.role === 'root' ? wrong : 'registered-passwords-mismatch' };
    out.role = account ? account.role : 'member';
    out.identityKind = holder.identity_kind || '';
    return null;
  }

  function activeBan(room, b, username, ip) {
    const now = Date.now();
    for (const ban of bansOf.all(room.rid, now)) {
      const hit = (ban.kind === 'user' && ban.value === username) || (ban.kind === 'ip' && ban.value === ip)
        || (ban.kind === 'client' && ban.value === String(b.clientId || ''));
      if (hit) return { error: BAN_ERRORS[ban.kind], banRemainingSeconds: Math.ceil((ban.until_ms - now) / 1000) };
    }
    return null;
  }

  // The room's masters see its pending gate requests in their snapshots.
  const roomChanged = (room) => {
    const live = room && hubOf(db, state).room(room.rid);
    if (live) hubOf(db, state).bump(live);
  };

  // The gate's answer, or null when the login may go on to its session.
  function gate(room, b, username, ip) {
    const settings = settingsOf.get(room.rid);
    if (!settings || !settings.gate_outcome) return null;
    if (settings.gate_outcome === 'no-masters') return { error: 'gate-no-masters' };
    const gates = gatesOf(state);
    const id = typeof b.gateRequestId === 'string' ? b.gateRequestId : '';
    if (!id) {
      const g = { id: crypto.randomUUID(), roomKey: room.rkey, username, polls: 0, pending: Math.max(0, settings.gate_polls | 0),
        outcome: settings.gate_outcome, cancelled: false, done: false, answer: null, ip: String(ip || ''),
        clientId: String(b.clientId || ''), avatar: Number.isInteger(b.avatar) ? b.avatar : 0,
        country: typeof b.country === 'string' ? b.country.slice(0, 64) : '' };
      gates.set(g.id, g);
      roomChanged(room);
      return { error: 'gate-pending', gateRequestId: g.id };
    }
    const g = gates.get(id);
    if (!g || g.cancelled || g.done || g.roomKey !== room.rkey) return { error: 'gate-request-expired' };
    g.polls += 1;
    // A master's answer decides at once; without one a manual gate waits, a scripted one counts polls.
    if (g.answer) {
      g.done = true;
      roomChanged(room);
      return g.answer.decision === 'accept' ? null : { error: 'gate-rejected' };
    }
    if (g.outcome === 'manual' || g.polls < g.pending) return { error: 'gate-pending', gateRequestId: g.id };
    g.done = true;
    roomChanged(room);
    if (g.outcome === 'reject') return { error: 'gate-rejected' };
    if (g.outcome === 'expire') return { error: 'gate-request-expired' };
    return null;
  }

  app.post('/api/v1/room/login', shortBody, async (request, reply) => {
    const b = request.body && typeof request.body === 'object' && !Buffer.isBuffer(request.body) ? request.body : null;
    if (!b || !textsOnly(b, LOGIN_TEXTS)) return reply.code(400).send({ ok: false, error: 'invalid-request' });
    const room = roomByKey.get(b.roomKey || '');
    if (!room) return reply.code(404).send({ ok: false, error: 'room-not-found' });
    const username = (b.username || '').trim();
    if (!username) return reply.send({ ok: false, error: 'empty-username' });
    if (!codePointsAtMost(username, MAX_NAME)) return reply.send({ ok: false, error: 'username-too-long' });
    if ([...username].length < MIN_NAME) return reply.send({ ok: false, error: 'username-too-short' });
    if (!NAME_CHARS.test(username)) {
      const bad = [...username].find((ch) => !NAME_CHARS.test(ch)) || '';
      return reply.send({ ok: false, error: 'invalid-username-character', character: bad });
    }
    // A client id is optional for the stand-in's other callers; one that is sent must be well formed.
    if (b.clientId !== undefined && !CLIENT_ID.test(b.clientId)) return reply.send({ ok: false, error: 'invalid-client-id' });
    if (room.locked) return reply.send({ ok: false, error: 'room-locked', reason: room.lock_reason });
    const mode = b.mode === undefined ? 0 : b.mode;
    if (!Number.isInteger(mode) || mode < 0 || mode > 2) return reply.code(400).send({ ok: false, error: 'invalid-request' });

    const ban = activeBan(room, b, username, request.ip);
    if (ban) return reply.send({ ok: false, ...ban });
    const who = { role: 'guest', identityKind: '' };
    const refused = checkCredentials(room, b, username, mode, who);
    if (refused) return reply.send({ ok: false, ...refused });
    // The room's masters and root answer the gate; they pass it themselves.
    const gated = canAnswerGate(who.role) ? null : gate(room, b, username, request.ip);
    if (gated) return reply.send({ ok: false, ...gated });

    const session = {
      session_id: newSessionId(),
      room_id: room.rid,
      username,
      role: who.role,
      avatar: Number.isInteger(b.avatar) ? b.avatar : 0,
      client_id: String(b.clientId || ''),
      private_token: newPrivateToken(),
      resume_token: newPrivateToken(),
      created_at: Date.now(),
      ip: String(request.ip || ''),
    };
    db.prepare(`INSERT INTO sessions (session_id, room_id, username, role, avatar, client_id, private_token, resume_token, created_at, ip)
      VALUES (@session_id, @room_id, @username, @role, @avatar, @client_id, @private_token, @resume_token, @created_at, @ip)`).run(session);
    const staff = who.role !== 'guest' && who.role !== 'member';
    const color = staff ? '#C81E1E' : '#000000';
    hubOf(db, state).sessionStarted(session, {
      resumeToken: typeof b.resumeToken === 'string' ? b.resumeToken : '',
      privateRejoinSecret: typeof b.privateRejoinSecret === 'string' ? b.privateRejoinSecret : '',
      identityKind: who.identityKind || '',
      color,
    });
    return {
      ok: true,
      sessionId: session.session_id,
      privateMediaAuthToken: session.private_token,
      resumeToken: session.resume_token,
      roomKey: room.rkey,
      username,
      role: who.role,
      roomId: room.rid,
      avatar: session.avatar,
      color,
      identityKind: who.identityKind,
      permissions: sessionPermissions(who.role),
    };
  });

  app.post('/api/v1/room/gate/cancel', shortBody, async (request, reply) => {
    const b = request.body && typeof request.body === 'object' && !Buffer.isBuffer(request.body) ? request.body : {};
    if (!textsOnly(b, ['gateRequestId', 'roomKey'])) return reply.code(400).send({ ok: false, error: 'invalid-request' });
    const g = gatesOf(state).get(b.gateRequestId || '');
    if (!g || g.roomKey !== (b.roomKey || '')) return { ok: false, error: 'gate-request-expired' };
    g.cancelled = true;
    roomChanged(roomByKey.get(g.roomKey));
    return { ok: true };
  });

  app.get('/__control/gate', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    return {
      ok: true,
      requests: [...gatesOf(state).values()].map((g) => ({
        id: g.id, roomKey: g.roomKey, username: g.username, polls: g.polls, cancelled: g.cancelled, outcome: g.outcome,
      })),
    };
  });

  app.post('/__control/login', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    const b = request.body && typeof request.body === 'object' ? request.body : {};
    const ridOf = (key) => {
      const room = roomByKey.get(String(key || ''));
      if (!room) throw Object.assign(new Error('room-not-found'), { code: 'room-not-found' });
      return room.rid;
    };
    try {
      db.transaction(() => {
        if (b.reset) {
          db.exec('DELETE FROM login_bans; DELETE FROM login_settings; DELETE FROM protected_names; DELETE FROM accounts;');
          const restore = db.prepare('UPDATE rooms SET room_password = @room_password, locked = @locked, lock_reason = @lock_reason, login_mode = @login_mode WHERE rid = @rid');
          for (const r of seededRooms) restore.run(r);
          gatesOf(state).clear();
          seedCatalogue(db);
          seed(db);
        }
        for (const r of Array.isArray(b.rooms) ? b.rooms : []) {
          const rid = ridOf(r.roomKey);
          if (r.password !== undefined) db.prepare('UPDATE rooms SET room_password = ? WHERE rid = ?').run(String(r.password), rid);
          if (r.locked !== undefined)
            db.prepare('UPDATE rooms SET locked = ?, lock_reason = ? WHERE rid = ?').run(r.locked ? 1 : 0, String(r.reason || ''), rid);
          if (r.loginMode !== undefined) db.prepare('UPDATE rooms SET login_mode = ? WHERE rid = ?').run(Number(r.loginMode) | 0, rid);
          if (r.machineLock !== undefined || r.gate !== undefined) {
            const cur = settingsOf.get(rid) || { machine_lock: 0, gate_polls: null, gate_outcome: null };
            let { machine_lock: lock, gate_polls: polls, gate_outcome: outcome } = cur;
            if (r.machineLock !== undefined) lock = r.machineLock ? 1 : 0;
            if (r.gate === null) { polls = null; outcome = null; } else if (r.gate !== undefined) {
              if (!GATE_OUTCOMES.has(r.gate.outcome)) throw Object.assign(new Error('bad gate'), { code: 'unknown-gate-outcome' });
              polls = Math.max(0, Number(r.gate.polls) | 0);
              outcome = r.gate.outcome;
            }
            db.prepare(`INSERT INTO login_settings (room_id, machine_lock, gate_polls, gate_outcome) VALUES (?, ?, ?, ?)
              ON CONFLICT(room_id) DO UPDATE SET machine_lock = excluded.machine_lock, gate_polls = excluded.gate_polls,
              gate_outcome = excluded.gate_outcome`).run(rid, lock, polls, outcome);
          }
        }
        for (const a of Array.isArray(b.accounts) ? b.accounts : []) {
          db.prepare(`INSERT INTO accounts (room_id, username, name_password, role, identity_kind, device_key)
            VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(room_id, username) DO UPDATE SET name_password = excluded.name_password,
            role = excluded.role, identity_kind = excluded.identity_kind, device_key = excluded.device_key`)
            .run(ridOf(a.roomKey), String(a.username), String(a.namePassword || ''), String(a.role || 'member'),
              String(a.identityKind || ''), String(a.deviceKey || ''));
        }
        for (const p of Array.isArray(b.protectedNames) ? b.protectedNames : []) {
          db.prepare(`INSERT INTO protected_names (username, name_password, identity_kind) VALUES (?, ?, ?)
            ON CONFLICT(username) DO UPDATE SET name_password = excluded.name_password, identity_kind = excluded.identity_kind`)
            .run(String(p.username), String(p.namePassword || ''), String(p.identityKind || 'protected'));
        }
        for (const ban of Array.isArray(b.bans) ? b.bans : []) {
          if (!BAN_ERRORS[ban.kind]) throw Object.assign(new Error('bad ban'), { code: 'unknown-ban-kind' });
          db.prepare('INSERT INTO login_bans (room_id, kind, value, until_ms) VALUES (?, ?, ?, ?)')
            .run(ridOf(ban.roomKey), ban.kind, String(ban.value || ''), Date.now() + Math.max(1, Number(ban.seconds) || 60) * 1000);
        }
      })();
    } catch (e) {
      if (e.code) return reply.code(400).send({ ok: false, error: e.code });
      throw e;
    }
    markGatedRooms(db, state);
    return { ok: true };
  });
}
