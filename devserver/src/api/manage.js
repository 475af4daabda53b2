// Room management: the snapshot of GET /api/v1/room/manage (the actor's capabilities, the room's
// accounts, the five ban arrays, the exit and admin histories, counts and the active users) and
// the actions on accounts, bans and the exit history. Accounts live in the login's `accounts`
// table, so an account added here logs in (registered mode) with its role; bans go to
// `login_bans`, so the login refuses them. Every rule the client checks is enforced here too.
import { hubOf } from '../room_hub.js';
import { requireSession } from '../sessions.js';
import { shortBody } from '../text_limits.js';

const LETTERS = 'abcdefghijklmno';
// Role code -> the role text of the accounts table; 5 is a master marked as a girl.
const ROLE_OF_CODE = { 1: 'member', 2: 'admin', 3: 'superadmin', 4: 'master', 5: 'master' };
const DEFAULT_LETTERS = { 0: '', 1: '', 2: 'abcdef', 3: 'abcdefgh', 4: LETTERS, 5: LETTERS, 6: '' };
// The capability behind each letter, and the role-management letters.
const LETTER_CAPS = {
  a: 'canDeviceBan', b: 'canMute', c: 'canKick', d: 'canVoice', e: 'canClearText', f: 'canPublic', g: 'canUnban',
  h: 'canLoginLog', i: 'canAccounts', n: 'canEditSettings', o: 'canAdminLog',
};
const ROLE_LETTERS = { j: 'member', k: 'admin', l: 'superadmin', m: 'master' };
const PAGE_ROWS = 100;
const MAX_NAME = 30;
const MIN_NAME = 2;
const MIN_PASSWORD = 4;
const MAX_PASSWORD = 64;
const MAX_VALUE = 256;
const MAX_SEARCH = 64;
const PERMANENT_MS = 100 * 365 * 24 * 3600 * 1000;

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

export function roleCodeOf(account) {
  switch (account.role) {
    case 'member': return 1;
    case 'admin': return 2;
    case 'superadmin': return 3;
    case 'master': return account.girl ? 5 : 4;
    case 'root': return 6;
    default: return 1;
  }
}

const isMasterName = (name) => String(name).toLowerCase() === 'master';

// The letters an account holds: its role's defaults without the switched-off ones.
function grantedLetters(account) {
  const defaults = DEFAULT_LETTERS[roleCodeOf(account)] ?? '';
  return [...defaults].filter((x) => !String(account.flags || '').includes(x)).join('');
}

// The actor's capabilities: root everything; otherwise the letters of the actor's account (or of
// its session role's defaults when it has no account here).
export function capabilitiesOf(role, account) {
  const caps = Object.fromEntries(Object.values(LETTER_CAPS).map((c) => [c, false]));
  caps.canClearLoginHistory = false;
  caps.canManageRoles = { member: false, admin: false, superadmin: false, master: false };
  let letters = '';
  if (role === 'root') letters = LETTERS;
  else if (account) letters = grantedLetters(account);
  else letters = DEFAULT_LETTERS[roleCodeOf({ role })] ?? '';
  for (const x of letters) {
    if (LETTER_CAPS[x]) caps[LETTER_CAPS[x]] = true;
    if (ROLE_LETTERS[x]) caps.canManageRoles[ROLE_LETTERS[x]] = true;
  }
  caps.canClearLoginHistory = role === 'root' || role === 'master';
  return caps;
}

// Which role-management flag a role code needs (0 or less as member, 5 or more as master).
function manages(caps, code) {
  const role = code <= 0 ? 1 : code >= 5 ? 4 : code;
  return caps.canManageRoles[ROLE_OF_CODE[role]] === true;
}

// An IPv4 address as the eight upper-case hexadecimal digits the client shows; else empty.
function ipLabel(ip) {
  const m = /^(?:::ffff:)?(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(String(ip || ''));
  if (!m) return '';
  return m.slice(1).map((n) => Number(n).toString(16).toUpperCase().padStart(2, '0')).join('');
}

const iso = (ms) => new Date(ms).toISOString();

// A positive integer query parameter within range, else the default.
function intParam(value, fallback, max) {
  if (typeof value !== 'string' || !/^\d{1,9}$/.test(value)) return fallback;
  const n = Number(value);
  return n >= 1 && n <= max ? n : fallback;
}

export default async function manage(app, { db, state }) {
  const hub = hubOf(db, state);
  const q = {
    account: db.prepare('SELECT * FROM accounts WHERE room_id = ? AND username = ? COLLATE NOCASE'),
    accounts: db.prepare('SELECT * FROM accounts WHERE room_id = ? ORDER BY rowid'),
    addAccount: db.prepare(`INSERT INTO accounts (room_id, username, name_password, role, flags, machine_lock, girl, created_by)
      VALUES (@room_id, @username, @name_password, @role, @flags, @machine_lock, @girl, @created_by)`),
    editAccount: db.prepare(`UPDATE accounts SET role = @role, flags = @flags, machine_lock = @machine_lock, girl = @girl
      WHERE room_id = @room_id AND username = @username`),
    setPassword: db.prepare('UPDATE accounts SET name_password = ? WHERE room_id = ? AND username = ?'),
    deleteAccount: db.prepare('DELETE FROM accounts WHERE room_id = ? AND username = ?'),
    bans: db.prepare('SELECT * FROM login_bans WHERE room_id = ? AND until_ms > ? ORDER BY id'),
    addBan: db.prepare(`INSERT INTO login_bans (room_id, kind, value, until_ms, by_name, at, username)
      VALUES (?, ?, ?, ?, ?, ?, ?)`),
    unban: db.prepare('DELETE FROM login_bans WHERE room_id = ? AND kind = ? AND value = ?'),
    history: db.prepare('SELECT * FROM admin_history WHERE room_id = ? ORDER BY id DESC'),
    addHistory: db.prepare('INSERT INTO admin_history (room_id, actor, action, target, at) VALUES (?, ?, ?, ?, ?)'),
    sessions: db.prepare('SELECT * FROM sessions WHERE room_id = ? AND created_at > ? ORDER BY created_at DESC'),
    liveSession: db.prepare('SELECT * FROM sessions WHERE session_id = ? AND room_id = ? AND ended = 0'),
    cleared: db.prepare('SELECT login_history_cleared_at AS at FROM manage_state WHERE room_id = ?'),
    clear: db.prepare(`INSERT INTO manage_state (room_id, login_history_cleared_at) VALUES (?, ?)
      ON CONFLICT(room_id) DO UPDATE SET login_history_cleared_at = excluded.login_history_cleared_at`),
    room: db.prepare('SELECT * FROM rooms WHERE rid = ?'),
  };

  const isProtected = (a) => a.protected === 1 || a.role === 'root' || isMasterName(a.username);
  const note = (s, action, target) => q.addHistory.run(s.room_id, s.username, action, String(target), iso(Date.now()));

  // The session and its capabilities, or null after answering.
  function actorOf(request, reply) {
    const s = requireSession(db, request, reply);
    if (!s) return null;
    if (s.role === 'guest' || s.role === 'member') {
      reply.send({ ok: false, error: 'room-management-not-allowed' });
      return null;
    }
    return { s, caps: capabilitiesOf(s.role, s.role === 'root' ? null : q.account.get(s.room_id, s.username)) };
  }

  function accountJson(a) {
    return {
      username: a.username, flags: a.flags || '', clientId: a.device_key || '', roleCode: roleCodeOf(a),
      machineLock: a.machine_lock === 1, protected: isProtected(a),
    };
  }

  app.get('/api/v1/room/manage', async (request, reply) => {
    const actor = actorOf(request, reply);
    if (!actor) return reply;
    const { s, caps } = actor;
    const query = request.query || {};
    const loginPage = intParam(query.loginPage, 1, 1000000);
    const adminPage = intParam(query.adminPage, 1, 1000000);
    const search = typeof query.logSearch === 'string' ? query.logSearch.slice(0, MAX_SEARCH).toLowerCase() : '';
    const now = Date.now();
    const room = q.room.get(s.room_id);
    const accounts = q.accounts.all(s.room_id).filter((a) => a.role !== 'root');

    const bannedRecords = [], bannedClients = [], bannedUsers = [], bannedIps = [], bannedIpUsers = [];
    for (const b of q.bans.all(s.room_id, now)) {
      const until = b.until_ms - now >= PERMANENT_MS / 2 ? '' : iso(b.until_ms);
      if (b.kind === 'client') {
        bannedClients.push(b.value);
        bannedRecords.push({ kind: 'pc', value: b.value, username: b.username, usernames: b.username ? [b.username] : [],
          by: b.by_name, at: b.at, location: '' });
      } else if (b.kind === 'ip') {
        bannedIps.push(b.value);
        bannedIpUsers.push({ ip: b.value, username: b.username, ipDisplay: ipLabel(b.value), by: b.by_name, at: b.at, country: '' });
      } else {
        bannedUsers.push({ username: b.value, by: b.by_name, at: b.at, until });
      }
    }

    // The exit history: the room's sessions since the last clearing, newest first.
    const clearedAt = q.cleared.get(s.room_id)?.at ?? 0;
    const logins = q.sessions.all(s.room_id, clearedAt)
      .filter((r) => !search || r.username.toLowerCase().includes(search))
      .map((r) => ({
        username: r.username, role: r.role, clientId: r.client_id, ip: '', ipDisplay: '',
        loginAt: iso(r.created_at), logoutAt: r.ended ? iso(r.last_seen || r.created_at) : '',
        // Root and master sessions may not be banned from the history.
        bannable: r.role !== 'root' && r.role !== 'master',
      }));
    const admins = caps.canAdminLog ? q.history.all(s.room_id) : [];

    const counts = { member: 0, admin: 0, superadmin: 0, master: 0 };
    for (const a of accounts) if (counts[a.role] !== undefined) counts[a.role] += 1;
    const activeUsers = hub.members(hub.room(s.room_id)).map((m) => ({ id: m.id, username: m.username, role: m.role }));
    const activeCounts = {};
    for (const m of activeUsers) activeCounts[m.role] = (activeCounts[m.role] ?? 0) + 1;

    return {
      ok: true,
      capabilities: caps,
      accounts: caps.canAccounts || caps.canManageRoles.member ? accounts.map(accountJson) : [],
      bannedRecords, bannedClients, bannedUsers, bannedIps, bannedIpUsers,
      loginHistory: caps.canLoginLog ? logins.slice((loginPage - 1) * PAGE_ROWS, loginPage * PAGE_ROWS) : [],
      loginHistoryCount: caps.canLoginLog ? logins.length : 0,
      adminHistory: admins.slice((adminPage - 1) * PAGE_ROWS, adminPage * PAGE_ROWS),
      adminHistoryCount: admins.length,
      roleAccountCounts: counts,
      activeUsers,
      activeUserCounts: activeCounts,
      room: {
        name: room.name, owner: 'rami', capacity: 150, expiresAt: '',
        settings: { ...hub.room(s.room_id).settings, roleAccountLimits: { member: 500, admin: 50, superadmin: 20, master: 10 } },
      },
      serverTime: iso(now),
    };
  });

  app.post('/api/v1/room/manage/accounts', shortBody, async (request, reply) => {
    const actor = actorOf(request, reply);
    if (!actor) return reply;
    const { s, caps } = actor;
    const b = bodyOf(request);
    const fail = (error) => reply.send({ ok: false, error });
    if (!caps.canAccounts) return fail('account-management-not-allowed');
    const action = b.action;
    const username = typeof b.username === 'string' ? b.username : '';
    const length = [...username].length;
    if (length < MIN_NAME || length > MAX_NAME || /[\u0000-\u001f\u007f]/.test(username)) return fail('invalid-username');
    const existing = q.account.get(s.room_id, username);

    // An existing account: not protected, not "master", not the actor's own, of a role the actor manages.
    const checkTarget = (a) => {
      if (!a) return 'account-not-found';
      if (isProtected(a)) return 'master-account-protected';
      if (a.username.toLowerCase() === s.username.toLowerCase()) return 'own-account-not-editable';
      if (!manages(caps, roleCodeOf(a))) return 'account-role-management-not-allowed';
      return null;
    };

    if (action === 'delete') {
      const why = checkTarget(existing);
      if (why) return fail(why);
      q.deleteAccount.run(s.room_id, existing.username);
      note(s, 'delete-account', existing.username);
      return { ok: true };
    }
    if (action !== 'add' && action !== 'edit') return fail('invalid-action');

    const code = b.roleCode;
    if (!Number.isInteger(code) || code < 1 || code > 5) return fail('invalid-role');
    if (!manages(caps, code)) return fail('account-role-management-not-allowed');
    const password = typeof b.password === 'string' ? b.password : '';
    if (action === 'add' || password) {
      const n = [...password].length;
      if (n < MIN_PASSWORD || n > MAX_PASSWORD) return fail('invalid-password');
    }
    if (typeof b.flags !== 'string' || ![...b.flags].every((x) => LETTERS.includes(x))) return fail('invalid-flags');
    if (b.machineLock !== undefined && typeof b.machineLock !== 'boolean') return fail('invalid-request');
    if (b.targetSessionId !== undefined) {
      const target = typeof b.targetSessionId === 'string' ? q.liveSession.get(b.targetSessionId, s.room_id) : null;
      if (!target || target.username.toLowerCase() !== username.toLowerCase()) return fail('target-session-not-found');
    }
    if (action === 'add' && existing) return fail('account-exists');
    if (action === 'add' && isMasterName(username)) return fail('master-account-protected');
    if (action === 'edit') {
      const why = checkTarget(existing);
      if (why) return fail(why);
    }

    // Letters the actor does not control keep their state (denied for a new account or a new role),
    // so an edit never revokes what someone else granted nor grants what the actor lacks.
    const actorCan = (x) => (LETTER_CAPS[x] ? caps[LETTER_CAPS[x]] : caps.canManageRoles[ROLE_LETTERS[x]]) === true;
    const sameRole = existing && roleCodeOf(existing) === code;
    const denied = [...DEFAULT_LETTERS[code]].filter((x) => {
      if (actorCan(x)) return b.flags.includes(x);
      return sameRole ? String(existing.flags || '').includes(x) : true;
    }).join('');
    const row = {
      room_id: s.room_id, username: existing ? existing.username : username, role: ROLE_OF_CODE[code], flags: denied,
      machine_lock: b.machineLock === true ? 1 : 0, girl: code === 5 ? 1 : 0,
    };
    if (action === 'add') {
      q.addAccount.run({ ...row, name_password: password, created_by: s.username });
      note(s, 'add-account', username);
    } else {
      q.editAccount.run(row);
      if (password) q.setPassword.run(password, s.room_id, existing.username);
      note(s, 'edit-account', existing.username);
    }
    return { ok: true };
  });

  app.post('/api/v1/room/manage/ban', shortBody, async (request, reply) => {
    const actor = actorOf(request, reply);
    if (!actor) return reply;
    const { s, caps } = actor;
    const b = bodyOf(request);
    const fail = (error) => reply.send({ ok: false, error });
    const kinds = { pc: 'client', ip: 'ip', user: 'user' };
    const kind = kinds[b.kind];
    const value = typeof b.value === 'string' ? b.value : '';
    if (!kind || !value || value.length > MAX_VALUE) return fail('invalid-request');
    const username = typeof b.username === 'string' ? b.username.slice(0, MAX_NAME) : '';
    if (b.action === 'unban') {
      if (!caps.canUnban && !caps.canAccounts) return fail('unban-not-allowed');
      if (q.unban.run(s.room_id, kind, value).changes === 0) return fail('ban-not-found');
      note(s, `unban-${b.kind}`, value);
      return { ok: true };
    }
    if (b.action !== 'ban') return fail('invalid-action');
    if (!caps.canDeviceBan) return fail('ban-not-allowed');
    // Root and master sessions (and their devices) are never banned from here.
    const shielded = db.prepare("SELECT 1 FROM sessions WHERE room_id = ? AND role IN ('root', 'master') AND (client_id = ? OR username = ?)")
      .get(s.room_id, kind === 'client' ? value : '', kind === 'user' ? value : '');
    if (shielded) return fail('target-protected');
    q.addBan.run(s.room_id, kind, value, Date.now() + PERMANENT_MS, s.username, iso(Date.now()), username);
    note(s, `ban-${b.kind}`, value);
    return { ok: true };
  });

  app.post('/api/v1/room/manage/logs', shortBody, async (request, reply) => {
    const actor = actorOf(request, reply);
    if (!actor) return reply;
    const { s, caps } = actor;
    const b = bodyOf(request);
    if (b.action !== 'clear') return reply.send({ ok: false, error: 'invalid-action' });
    if (!caps.canClearLoginHistory) return reply.send({ ok: false, error: 'clear-login-history-not-allowed' });
    q.clear.run(s.room_id, Date.now());
    note(s, 'clear-login-history', '');
    return { ok: true };
  });
}
