// Room scripting through the control endpoint (loopback peers only; the caller registers it under
// the control plugin's loopback check). Every call names a room by "roomKey" (default
// "lobby-cafe"); a member ("user", "from", "holder") is named by its id or its user name.
//   GET  /__control/room?roomKey=          members, floor, cursor, tag, sessions and held polls
//   POST /__control/room/config            {pollWaitMs, eventsKept, sessionTtlMs}
//   POST /__control/room/settings          {title, welcome, color, roomLockMode, whoCanTalk,
//                                            whoCanStartPrivate, desktopTheme, desktopThemeFlat, desktopTextStyle,
//                                            micTimeSeconds, micQueue}
//   POST /__control/room/join              a simulated member {username, avatar, status, role, color,
//                                            identityKind, profileMood, nameStyle, profilePhotoUrl, flags, id,
//                                            announce, profile} -> {id}
//   POST /__control/room/populate          {count} named members (default 12)
//   POST /__control/room/leave             {user}
//   POST /__control/room/say               {from, text, toUserId, textColor, textBold, warning, serverBroadcast, popup}
//   POST /__control/room/typing            {from, typing, toUserId}
//   POST /__control/room/clear-text        {by}: a clearText event with that member as the actor
//   POST /__control/room/hand              {user, raised}
//   POST /__control/room/floor             {holder | null, duplex: [user...], remainingSeconds, unlimited, open, by}
//   POST /__control/room/member            {user, status, avatar, role, color, identityKind, profileMood, ...}
//   POST /__control/room/kick              {sessionId | user, by, origin, action ("kick", "ban" or another
//                                            end), seconds}
//   POST /__control/room/expire            {sessionId}   the session is gone without a reason
//   POST /__control/room/event             {event, only: [session id...], structural}
//   POST /__control/room/activity          {on, intervalMs}
//   POST /__control/room/reset             no simulated members or activity, a free floor, default settings
import { hubOf } from './room_hub.js';
import { populate, startActivity } from './room_sim.js';

const SETTINGS = ['title', 'welcome', 'roomLockMode', 'whoCanTalk', 'whoCanStartPrivate', 'desktopTheme', 'desktopThemeFlat', 'desktopTextStyle',
  'micTimeSeconds', 'micQueue'];
const MEMBER_FIELDS = ['status', 'avatar', 'role', 'color', 'identityKind', 'profileMood', 'nameStyle', 'profilePhotoUrl', 'flags',
  'sendText', 'sendVoice', 'sendPrivate', 'cameraPublishing', 'playbackMuted'];

class Refusal extends Error {
  constructor(code, status = 400) {
    super(code);
    this.code = code;
    this.status = status;
  }
}

export default async function roomControl(app, { db, state }) {
  const hub = hubOf(db, state);
  const activities = new Map(); // rid -> stop

  const roomOf = (b) => {
    const room = hub.roomByKey(b.roomKey ?? 'lobby-cafe');
    if (!room) throw new Refusal('room-not-found', 404);
    return room;
  };
  const memberOf = (room, ref) => {
    const m = hub.findMember(room, ref);
    if (!m) throw new Refusal('member-not-found', 404);
    return m;
  };
  const bodyOf = (request) => (request.body && typeof request.body === 'object' && !Buffer.isBuffer(request.body) ? request.body : {});

  // Each route answers {ok:true, ...its result}; a refusal answers {ok:false, error}.
  const route = (method, path, handler) => app.route({
    method, url: path,
    handler: async (request, reply) => {
      try {
        const b = method === 'GET' ? request.query || {} : bodyOf(request);
        return { ok: true, ...(await handler(b, roomOf(b))) };
      } catch (e) {
        if (e instanceof Refusal) return reply.code(e.status).send({ ok: false, error: e.code });
        throw e;
      }
    },
  });

  route('GET', '/__control/room', (b, room) => ({
    roomKey: room.rkey,
    cursor: room.seq,
    stateTag: hub.tag(room),
    members: hub.members(room).map((m) => ({ ...hub.userRecord(m), sim: m.sim })),
    voice: { ...room.voice },
    settings: room.settings,
    sessions: db.prepare('SELECT session_id, username, ended, end_action FROM sessions WHERE room_id = ?').all(room.rid)
      .map((r) => ({ sessionId: r.session_id, username: r.username, ended: r.ended !== 0, endAction: r.end_action, held: hub.holding.get(r.session_id) || 0 })),
    heldPolls: room.waiters.size,
    activity: activities.has(room.rid),
  }));

  app.post('/__control/room/config', async (request) => {
    const b = bodyOf(request);
    for (const k of ['pollWaitMs', 'eventsKept', 'sessionTtlMs'])
      if (Number.isInteger(b[k]) && b[k] >= 0) hub.config[k] = b[k];
    return { ok: true, config: hub.config };
  });

  route('POST', '/__control/room/settings', (b, room) => {
    for (const k of SETTINGS) if (b[k] !== undefined) room.settings[k] = b[k];
    if (typeof b.color === 'string') room.color = b.color;
    if (typeof b.name === 'string' && b.name) room.name = b.name;
    hub.bump(room);
    return { settings: room.settings };
  });

  route('POST', '/__control/room/join', (b, room) => {
    if (typeof b.username !== 'string' || !b.username) throw new Refusal('member-needs-username');
    return { id: hub.addSim(room, b).id };
  });

  route('POST', '/__control/room/populate', (b, room) => ({
    ids: populate(hub, room, Number.isInteger(b.count) ? b.count : 12).map((m) => m.id),
  }));

  route('POST', '/__control/room/leave', (b, room) => {
    const m = memberOf(room, b.user);
    if (m.sim) hub.removeSim(room, m.id);
    else hub.endSession(m.id);
    return {};
  });

  route('POST', '/__control/room/say', (b, room) => {
    const m = memberOf(room, b.from);
    const extra = {};
    for (const k of ['warning', 'serverBroadcast', 'popup']) if (b[k] !== undefined) extra[k] = Boolean(b[k]);
    const toUserId = typeof b.toUserId === 'string' ? b.toUserId : '';
    return {
      id: hub.say(room, m, { text: String(b.text ?? ''), toUserId, textColor: String(b.textColor || ''), textBold: b.textBold === true, extra }),
    };
  });

  // A member (a moderator) clears the public text chat for everybody.
  route('POST', '/__control/room/clear-text', (b, room) => {
    const m = memberOf(room, b.by);
    hub.publish(room, { type: 'clearText', actor: hub.userRecord(m) });
    return {};
  });

  route('POST', '/__control/room/typing', (b, room) => {
    const m = memberOf(room, b.from);
    const to = typeof b.toUserId === 'string' ? b.toUserId : '';
    const event = { type: 'typing', fromUserId: m.id, typing: b.typing !== false };
    if (to) Object.assign(event, { private: true, toUserId: to });
    hub.publish(room, event, { only: to ? [m.id, to] : null });
    return {};
  });

  route('POST', '/__control/room/hand', (b, room) => {
    const m = memberOf(room, b.user);
    const v = room.voice;
    v.queue = v.queue.filter((id) => id !== m.id);
    if (b.raised !== false) v.queue.push(m.id);
    hub.bump(room);
    return { queue: v.queue };
  });

  route('POST', '/__control/room/floor', (b, room) => {
    const v = room.voice;
    if (b.holder !== undefined) {
      const holder = b.holder === null || b.holder === '' ? null : memberOf(room, b.holder);
      const before = v.holderId;
      v.holderId = holder ? holder.id : '';
      // The publish permission on the media server follows the floor, as for a granted request.
      if (before !== v.holderId) {
        if (before) hub.voiceFloor?.setPublish(room, before, false);
        if (v.holderId) hub.voiceFloor?.setPublish(room, v.holderId, true);
      }
      if (holder) v.queue = v.queue.filter((id) => id !== holder.id);
      if (holder && b.by) {
        const actor = memberOf(room, b.by);
        hub.publish(room, { type: 'moderation', action: 'micGive', actor: hub.userRecord(actor), user: hub.userRecord(holder) });
      }
    }
    if (Array.isArray(b.duplex)) v.duplex = b.duplex.map((ref) => memberOf(room, ref).id);
    if (b.unlimited !== undefined) v.unlimited = Boolean(b.unlimited);
    if (b.remainingSeconds !== undefined || b.holder) v.holderUntil = Date.now() + Math.max(0, Number(b.remainingSeconds ?? 120)) * 1000;
    for (const k of ['open', 'available', 'transition']) if (b[k] !== undefined) v[k] = Boolean(b[k]);
    hub.bump(room);
    return { voice: { ...v } };
  });

  route('POST', '/__control/room/member', (b, room) => {
    const fields = {};
    for (const k of MEMBER_FIELDS) if (b[k] !== undefined) fields[k] = b[k];
    const m = hub.updateMember(room, memberOf(room, b.user).id, fields);
    return { member: hub.userRecord(m) };
  });

  // A moderator throws a session out (or the server ends it): the session's polls get 401 with
  // ended{action, origin, by}. A ban also refuses the name's logins for `seconds`.
  app.post('/__control/room/kick', async (request, reply) => {
    const b = bodyOf(request);
    const row = hub.sessionRow(typeof b.sessionId === 'string' ? b.sessionId : '')
      || (() => {
        const room = hub.roomByKey(b.roomKey ?? 'lobby-cafe');
        const m = room && hub.findMember(room, b.user);
        return m && !m.sim ? hub.sessionRow(m.id) : null;
      })();
    if (!row || row.ended) return reply.code(404).send({ ok: false, error: 'session-not-found' });
    const action = b.action === undefined ? 'kick' : String(b.action);
    if (!/^[A-Za-z-]{1,32}$/.test(action)) return reply.code(400).send({ ok: false, error: 'invalid-action' });
    const by = String(b.by || 'rami');
    const origin = String(b.origin ?? 'room');
    const room = hub.room(row.room_id);
    const actorMember = hub.findMember(room, by);
    const actor = actorMember ? hub.userRecord(actorMember) : { id: `moderator-${by}`, username: by, role: 'master', avatar: 0 };
    const target = hub.userRecord(hub.members(room).find((m) => m.id === row.session_id));
    if (action === 'ban') {
      db.prepare("INSERT INTO login_bans (room_id, kind, value, until_ms) VALUES (?, 'user', ?, ?)")
        .run(row.room_id, row.username, Date.now() + Math.max(1, Number(b.seconds) || 3600) * 1000);
    }
    // Kicks and bans are moderation acts the room sees; any other end is a plain leave to the others.
    const event = action === 'kick' || action === 'ban' ? { type: 'moderation', action, origin, actor, user: target } : null;
    hub.endSession(row.session_id, { action, origin, by }, { event });
    return { ok: true };
  });

  app.post('/__control/room/expire', async (request, reply) => {
    const b = bodyOf(request);
    if (!hub.endSession(typeof b.sessionId === 'string' ? b.sessionId : ''))
      return reply.code(404).send({ ok: false, error: 'session-not-found' });
    return { ok: true };
  });

  route('POST', '/__control/room/event', (b, room) => {
    if (!b.event || typeof b.event !== 'object' || typeof b.event.type !== 'string') throw new Refusal('event-needs-type');
    const only = Array.isArray(b.only) ? b.only.map(String) : null;
    return { cursor: hub.publish(room, { ...b.event }, { only, structural: b.structural === true }) };
  });

  route('POST', '/__control/room/reset', (b, room) => {
    activities.get(room.rid)?.();
    activities.delete(room.rid);
    hub.resetRoom(room);
    return {};
  });

  route('POST', '/__control/room/activity', (b, room) => {
    activities.get(room.rid)?.();
    activities.delete(room.rid);
    if (b.on !== false) {
      const intervalMs = Number.isInteger(b.intervalMs) && b.intervalMs > 0 ? b.intervalMs : 4000;
      activities.set(room.rid, startActivity(hub, room, { intervalMs }));
    }
    return { activity: activities.has(room.rid) };
  });
}
