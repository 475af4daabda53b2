// Live rooms: who is in each room (logged-in sessions and simulated members), the talk floor, the
// room's settings, the event log that state polls read from, and the polls held until something
// happens. One hub per server, shared by the HTTP and HTTPS instances through the test state.
//
// Cursors and tags: every event gets the next number of its room; a poll's `after` is the number of
// the last event it saw. The state tag names the room's structure (members, their records, the
// floor, the settings): a change to it moves the tag, and a poll whose tag is not the current one
// gets a full snapshot (with the events since its cursor) instead of a delta. A cursor older than
// the kept events, or ahead of the room, also gets a snapshot.
import crypto from 'node:crypto';

import { sessionPermissions } from './sessions.js';
import { gateCapabilitiesFor, gateRequestsFor } from './gate_requests.js';
import { muteUntilOf, mutedPermissions, withMute } from './mutes.js';

const ROLE_RANK = { root: 6, master: 4, superadmin: 3, admin: 2, moderator: 2, member: 1 };
export const roleRank = (role) => ROLE_RANK[role] ?? 0;

export const DEFAULT_CONFIG = Object.freeze({
  pollWaitMs: 12000,   // longest hold of a poll (also below the client's 15 s re-poll timer)
  eventsKept: 500,     // events a room keeps for cursors
  sessionTtlMs: 90000, // a session that has not polled for this long leaves the room
  sweepMs: 1000,
});

const MAX_AVATAR = 54;
export const clampAvatar = (v) => Math.min(MAX_AVATAR, Math.max(0, Number.isFinite(Number(v)) ? Math.trunc(Number(v)) : 0));

function nowIso() {
  return new Date().toISOString();
}

class Room {
  constructor(row) {
    this.rid = row.rid;
    this.rkey = row.rkey;
    this.name = row.name;
    this.seq = 0;
    this.version = 0;
    this.events = [];            // { seq, event, only: Set of session ids | null }
    this.sims = new Map();       // id -> simulated member
    this.waiters = new Set();    // wake functions of held polls
    this.color = '';
    this.settings = {
      // A title of its own: the caption bar shows the name beside it.
      title: 'Friendly voice and text chat',
      welcome: `Welcome to ${row.name}, %name%|Be kind, keep it friendly.`,
      roomLockMode: row.locked ? 'locked' : 'open',
      whoCanTalk: 'all',
      whoCanStartPrivate: 'all',
      micTimeSeconds: 120, // speaking time of each holder of the floor (0 = unlimited)
      micQueue: true,      // a request while the floor is taken waits in the queue (else "floor-busy")
    };
    this.voice = { open: true, available: true, transition: false, holderId: '', holderUntil: 0, unlimited: false, queue: [], duplex: [],
      customEntryTone: false };
  }
}

export class RoomHub {
  constructor(db, state) {
    this.db = db;
    this.state = state;
    this.epoch = crypto.randomBytes(4).toString('hex');
    this.rooms = new Map();
    this.config = { ...DEFAULT_CONFIG };
    this.holding = new Map();    // session id -> held polls
    this.profiles = new Map();   // user id -> profile record (views counted)
    this.closed = false;
    this.q = {
      room: db.prepare('SELECT * FROM rooms WHERE rid = ?'),
      roomByKey: db.prepare('SELECT * FROM rooms WHERE rkey = ?'),
      session: db.prepare('SELECT * FROM sessions WHERE session_id = ?'),
      live: db.prepare('SELECT * FROM sessions WHERE room_id = ? AND ended = 0 ORDER BY created_at, rowid'),
      allLive: db.prepare('SELECT * FROM sessions WHERE ended = 0'),
      end: db.prepare(`UPDATE sessions SET ended = 1, end_action = @action, end_origin = @origin, end_by = @by
        WHERE session_id = @id AND ended = 0`),
      touch: db.prepare('UPDATE sessions SET last_seen = ? WHERE session_id = ?'),
    };
    this.sweeper = setInterval(() => this.sweep(), this.config.sweepMs);
    this.sweeper.unref();
  }

  // --- rooms, members and records ---

  room(rid) {
    let r = this.rooms.get(rid);
    if (!r) {
      const row = this.q.room.get(rid);
      if (!row) return null;
      r = new Room(row);
      this.rooms.set(rid, r);
    }
    return r;
  }

  roomByKey(rkey) {
    const row = this.q.roomByKey.get(String(rkey || ''));
    return row ? this.room(row.rid) : null;
  }

  tag(room) {
    return `${this.epoch}-${room.version}`;
  }

  sessionRow(id) {
    return id ? this.q.session.get(id) || null : null;
  }

  // Members in the order they came in: sessions and simulated members alike.
  members(room) {
    const list = this.q.live.all(room.rid).map(memberOfSession);
    for (const m of room.sims.values()) list.push(m);
    return list.sort((a, b) => a.joinedAt - b.joinedAt);
  }

  // A member by id, or by user name (case-insensitive) when no id matches.
  findMember(room, ref) {
    const key = String(ref ?? '');
    if (!key) return null;
    const all = this.members(room);
    return all.find((m) => m.id === key) || all.find((m) => m.username.toLowerCase() === key.toLowerCase()) || null;
  }

  simCount(rid) {
    return this.rooms.get(rid)?.sims.size || 0;
  }

  // The user record a viewer gets for a member.
  userRecord(member, viewer) {
    const m = withMute(this.state, member);
    const rec = {
      id: m.id,
      username: m.username,
      role: m.role,
      privateRejoinKey: m.privateRejoinKey || '',
      avatar: clampAvatar(m.avatar),
      status: m.status | 0,
      color: m.color || '',
      permissions: { sendText: m.sendText !== false, sendVoice: m.sendVoice !== false, sendPrivate: m.sendPrivate !== false },
      cameraPublishing: Boolean(m.cameraPublishing || this.cameraOf?.(m.id)?.publishing),
      identity: m.identityKind ? { kind: m.identityKind } : null,
      sourceFlags: sourceFlagsOf(m, this.cameraOf?.(m.id)),
      profilePhotoUrl: m.profilePhotoUrl || '',
      nameStyle: m.nameStyle | 0,
      profileMood: m.profileMood || '',
    };
    const own = viewer ? roleRank(viewer.role) : 0;
    if (viewer && own >= 2 && viewer.id !== m.id) {
      const below = roleRank(m.role) < own && m.role !== 'root';
      rec.targetUserActions = { canKick: below, canDeviceBan: below && own >= 4, canMute: below, canWarn: below };
    }
    return rec;
  }

  // --- events and held polls ---

  // Appends an event to the room's log and wakes its polls. `only`: the session ids that may see
  // it (private events); `structural`: the room's snapshot changed with it.
  publish(room, event, { only = null, structural = false } = {}) {
    if (!event.at) event.at = nowIso();
    const seq = ++room.seq;
    room.events.push({ seq, event, only: only ? new Set(only) : null });
    const excess = room.events.length - Math.max(1, this.config.eventsKept | 0);
    if (excess > 0) room.events.splice(0, excess);
    if (structural) room.version++;
    this.wake(room);
    return seq;
  }

  // The snapshot changed without an event of its own.
  bump(room) {
    room.version++;
    this.wake(room);
  }

  wake(room) {
    for (const w of [...room.waiters]) w();
  }

  wakeAll() {
    for (const room of this.rooms.values()) this.wake(room);
  }

  // Resolves when the room wakes, the time is up or the hub closes; `onStart` gets the function
  // that ends the wait early (the poll's client went away).
  wait(room, ms, onStart = null) {
    return new Promise((resolve) => {
      if (this.closed || ms <= 0) return resolve();
      const done = () => {
        clearTimeout(timer);
        room.waiters.delete(done);
        resolve();
      };
      const timer = setTimeout(done, ms);
      timer.unref();
      room.waiters.add(done);
      if (onStart) onStart(done);
    });
  }

  // Events after a cursor that the session may see; stale when the cursor is not one this room
  // can continue from.
  eventsSince(room, after, sessionId) {
    if (after > room.seq) return { stale: true, events: [] };
    const oldest = room.events.length ? room.events[0].seq : room.seq + 1;
    if (after < oldest - 1) return { stale: true, events: [] };
    const events = [];
    for (const e of room.events) if (e.seq > after && (!e.only || e.only.has(sessionId))) events.push(e.event);
    return { stale: false, events };
  }

  hold(sessionId, delta) {
    const n = (this.holding.get(sessionId) || 0) + delta;
    if (n > 0) this.holding.set(sessionId, n);
    else this.holding.delete(sessionId);
  }

  touch(sessionId) {
    this.q.touch.run(Date.now(), sessionId);
  }

  // --- snapshot ---

  snapshot(room, row, events) {
    const viewer = memberOfSession(row);
    const rank = roleRank(row.role);
    const members = this.members(room);
    const byId = new Map(members.map((m) => [m.id, m]));
    const v = room.voice;
    const holder = byId.get(v.holderId);
    const remaining = v.unlimited || !holder ? 0 : Math.max(0, Math.ceil((v.holderUntil - Date.now()) / 1000));
    const settings = { ...room.settings };
    if (this.state.gatedRooms?.has(room.rkey) && settings.roomLockMode === 'open') settings.roomLockMode = 'gate';
    const gateRequests = gateRequestsFor(this.state, room, row.role);
    return {
      ok: true,
      delta: false,
      serverTime: nowIso(),
      session: {
        role: row.role,
        color: row.color || '',
        identity: row.identity_kind ? { kind: row.identity_kind } : null,
        avatar: clampAvatar(row.avatar),
        permissions: mutedPermissions(this.state, row.session_id, sessionPermissions(row.role)),
        ...(muteUntilOf(this.state, row.session_id) ? { muteUntil: muteUntilOf(this.state, row.session_id) } : {}),
        userMenuCapabilities: {
          canServerBan: rank >= 6, canKick: rank >= 2, canDeviceBan: rank >= 4, canMute: rank >= 2, actorFlags: '',
        },
      },
      room: { name: room.name, color: room.color, settings },
      users: members.map((m) => this.userRecord(m, viewer)),
      voice: {
        open: v.open,
        holderId: holder ? holder.id : '',
        holderName: holder ? holder.username : '',
        unlimited: Boolean(holder && v.unlimited),
        remainingSeconds: remaining,
        canManage: rank >= 2,
        available: v.available,
        transition: v.transition,
        queue: v.queue.filter((id) => byId.has(id)).map((id) => ({ id, username: byId.get(id).username })),
        duplex: v.duplex.filter((id) => byId.has(id)).map((id) => ({ id, username: byId.get(id).username })),
        customEntryTone: Boolean(holder && v.customEntryTone),
      },
      gateRequests,
      gateCapabilities: gateCapabilitiesFor(row.role),
      luckyWheelAvailable: true,
      privateLuckyWheelAvailable: true,
      events,
      cursor: room.seq,
      stateTag: this.tag(room),
      pollWaitMs: this.config.pollWaitMs,
    };
  }

  delta(room, events) {
    return { ok: true, delta: true, events, cursor: room.seq, stateTag: this.tag(room), pollWaitMs: this.config.pollWaitMs };
  }

  // --- session life ---

  // A login made a session. A login that carries the resume token of a live session of the same
  // name in the same room replaces that session quietly (the members see the new id, no leave and
  // join); any other login is announced as a join.
  sessionStarted(row, { resumeToken = '', privateRejoinSecret = '', identityKind = '', color = '' } = {}) {
    const room = this.room(row.room_id);
    if (!room) return;
    const rejoinKey = privateRejoinSecret
      ? crypto.createHash('sha256').update(`${row.room_id}\n${row.username}\n${privateRejoinSecret}`).digest('base64url').slice(0, 24)
      : '';
    this.db.prepare('UPDATE sessions SET identity_kind = ?, color = ?, private_rejoin_key = ?, last_seen = ? WHERE session_id = ?')
      .run(identityKind, color, rejoinKey, Date.now(), row.session_id);
    let replaced = null;
    if (resumeToken) {
      replaced = this.db.prepare(`SELECT * FROM sessions WHERE room_id = ? AND username = ? AND resume_token = ? AND ended = 0
        AND session_id <> ?`).get(row.room_id, row.username, String(resumeToken), row.session_id) || null;
    }
    if (replaced) {
      this.q.end.run({ id: replaced.session_id, action: '', origin: '', by: '' });
      const v = room.voice;
      if (v.holderId === replaced.session_id) v.holderId = row.session_id;
      v.queue = v.queue.map((id) => (id === replaced.session_id ? row.session_id : id));
      v.duplex = v.duplex.map((id) => (id === replaced.session_id ? row.session_id : id));
      this.bump(room);
      return;
    }
    const fresh = this.q.session.get(row.session_id);
    this.publish(room, { type: 'presence', action: 'joined', user: this.userRecord(memberOfSession(fresh)) }, { structural: true });
  }

  // Ends a live session: `ended` ({action, origin, by}) is what its next polls are told; without it
  // the session is simply gone (leave, expiry). The other members get a leave unless `quiet`.
  endSession(sessionId, ended = null, { quiet = false, event = null } = {}) {
    const row = this.q.session.get(sessionId);
    if (!row || row.ended) return false;
    const room = this.room(row.room_id);
    const record = this.userRecord(memberOfSession(row));
    this.q.end.run({ id: sessionId, action: ended?.action || '', origin: ended?.origin || '', by: ended?.by || '' });
    if (!room) return true;
    const wasHolder = room.voice.holderId === sessionId;
    dropFromVoice(room, sessionId);
    this.voiceFloor?.dropped(room, sessionId, wasHolder);
    if (event) this.publish(room, event, { structural: true });
    else if (!quiet) this.publish(room, { type: 'presence', action: 'left', user: record }, { structural: true });
    else this.bump(room);
    return true;
  }

  // Sessions that stopped polling leave their rooms.
  sweep() {
    const limit = Date.now() - this.config.sessionTtlMs;
    for (const row of this.q.allLive.all()) {
      if (this.holding.has(row.session_id)) continue;
      if (Math.max(row.last_seen, row.created_at) < limit) this.endSession(row.session_id);
    }
  }

  // Changes a member's record (simulated or a session's); answers the member or null.
  updateMember(room, ref, fields) {
    const m = this.findMember(room, ref);
    if (!m) return null;
    if (m.sim) {
      const sim = room.sims.get(m.id);
      for (const k of SIM_FIELDS) if (fields[k] !== undefined) sim[k] = fields[k];
      if (fields.avatar !== undefined) sim.avatar = clampAvatar(fields.avatar);
    } else {
      const set = [];
      const vals = [];
      if (fields.status !== undefined) { set.push('status = ?'); vals.push(fields.status | 0); }
      if (fields.avatar !== undefined) { set.push('avatar = ?'); vals.push(clampAvatar(fields.avatar)); }
      if (fields.playbackMuted !== undefined) { set.push('playback_muted = ?'); vals.push(fields.playbackMuted ? 1 : 0); }
      if (fields.role !== undefined) { set.push('role = ?'); vals.push(String(fields.role)); }
      if (fields.color !== undefined) { set.push('color = ?'); vals.push(String(fields.color)); }
      if (fields.identityKind !== undefined) { set.push('identity_kind = ?'); vals.push(String(fields.identityKind)); }
      if (set.length) this.db.prepare(`UPDATE sessions SET ${set.join(', ')} WHERE session_id = ?`).run(...vals, m.id);
    }
    this.bump(room);
    return this.findMember(room, m.id);
  }

  // A chat line of a member: stored, and published to the room (a private one, with toUserId, to
  // its sender and addressee only). `extra` adds event members (luckyWheel, warning, ...).
  say(room, m, { text = '', toUserId = '', textColor = '', textBold = false, type = 'message', extra = {} } = {}) {
    const info = this.db.prepare('INSERT INTO messages (room_id, session_id, text, at) VALUES (?, ?, ?, ?)')
      .run(room.rid, m.id, text, nowIso());
    const id = Number(info.lastInsertRowid);
    const event = { type, id, from: this.userRecord(m), text, private: Boolean(toUserId), toUserId, textColor, textBold, ...extra };
    this.publish(room, event, { only: toUserId ? [m.id, toUserId] : null });
    return id;
  }

  // --- simulated members ---

  addSim(room, spec) {
    const id = typeof spec.id === 'string' && spec.id ? spec.id : crypto.randomUUID();
    const sim = {
      sim: true, id, username: String(spec.username || `Guest${room.sims.size + 1}`), role: String(spec.role || 'guest'),
      avatar: clampAvatar(spec.avatar ?? 0), status: spec.status | 0, color: String(spec.color || ''),
      identityKind: String(spec.identityKind || ''), privateRejoinKey: String(spec.privateRejoinKey || ''),
      profileMood: String(spec.profileMood || ''), nameStyle: spec.nameStyle | 0, profilePhotoUrl: String(spec.profilePhotoUrl || ''),
      flags: String(spec.flags || ''), sendText: spec.sendText !== false, sendVoice: spec.sendVoice !== false,
      sendPrivate: spec.sendPrivate !== false, cameraPublishing: Boolean(spec.cameraPublishing), joinedAt: Date.now(),
      profile: spec.profile && typeof spec.profile === 'object' ? spec.profile : null,
      privateWheel: spec.privateWheel === true,
    };
    room.sims.set(id, sim);
    if (spec.announce === false) this.bump(room);
    else this.publish(room, { type: 'presence', action: 'joined', user: this.userRecord(sim) }, { structural: true });
    return sim;
  }

  removeSim(room, id, { event = null } = {}) {
    const sim = room.sims.get(id);
    if (!sim) return false;
    room.sims.delete(id);
    const wasHolder = room.voice.holderId === id;
    dropFromVoice(room, id);
    this.voiceFloor?.dropped(room, id, wasHolder);
    this.publish(room, event || { type: 'presence', action: 'left', user: this.userRecord(sim) }, { structural: true });
    return true;
  }

  // Back to the room as it starts: no simulated members, a free floor, the default settings. The
  // sessions stay; their polls get a fresh snapshot.
  resetRoom(room) {
    const row = this.q.room.get(room.rid);
    const fresh = new Room(row);
    room.sims.clear();
    room.voice = fresh.voice;
    room.settings = fresh.settings;
    room.color = fresh.color;
    room.name = fresh.name;
    this.bump(room);
  }

  close() {
    this.closed = true;
    clearInterval(this.sweeper);
    for (const stop of this.activities || []) stop();
    this.wakeAll();
  }
}

const SIM_FIELDS = ['status', 'role', 'color', 'identityKind', 'profileMood', 'nameStyle', 'profilePhotoUrl', 'flags',
  'sendText', 'sendVoice', 'sendPrivate', 'cameraPublishing', 'username', 'privateRejoinKey'];

function dropFromVoice(room, id) {
  const v = room.voice;
  if (v.holderId === id) {
    v.holderId = '';
    v.unlimited = false;
  }
  v.queue = v.queue.filter((q) => q !== id);
  v.duplex = v.duplex.filter((d) => d !== id);
}

// The flags text: the camera slot digits, then '~' for a muted speaker, 'V'/'T'/'P' for taken
// rights, 'r' for a protected name and U+02EB for a royal (premium) member.
function sourceFlagsOf(m, camera = null) {
  // The second digit is the camera: 1 publishing, 2 paused.
  let f = camera?.publishing ? '01' : camera?.paused ? '02' : '00';
  if (m.playbackMuted) f += '~';
  if (m.sendVoice === false) f += 'V';
  if (m.sendText === false) f += 'T';
  if (m.sendPrivate === false) f += 'P';
  if (m.muteFlags) f += m.muteFlags;
  if (m.identityKind === 'protected') f += 'r';
  if (m.identityKind === 'premium') f += '\u02EB';
  return f + (m.flags || '');
}

export function memberOfSession(row) {
  return {
    sim: false,
    id: row.session_id,
    username: row.username,
    role: row.role,
    avatar: row.avatar,
    status: row.status,
    color: row.color,
    identityKind: row.identity_kind,
    privateRejoinKey: row.private_rejoin_key,
    playbackMuted: Boolean(row.playback_muted),
    joinedAt: row.created_at,
  };
}

// The hub of a server, made on first use.
export function hubOf(db, state) {
  if (!state.roomHub) state.roomHub = new RoomHub(db, state);
  return state.roomHub;
}
