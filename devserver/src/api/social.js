// Friends of registered users: the friends state with its inbox and rename notices, locating a
// friend, the friend conversations (send, read, clear on one side, remove for both) and the
// acknowledgements of in-room notices. A user's id here is the lower-cased user name; only
// sessions with an identity kind (registered names) have friends. Changes reach the users' live
// sessions as the room event "friendsInbox". Friendships and renames are made by the control
// endpoint POST /__control/friends (loopback only) or by makeFriends from another area.
import { hubOf } from '../room_hub.js';
import { isLoopbackPeer } from '../control.js';
import { requireSession } from '../sessions.js';
import { codePointsAtMost, shortBody } from '../text_limits.js';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS friendships (a TEXT NOT NULL, b TEXT NOT NULL, PRIMARY KEY (a, b));
CREATE TABLE IF NOT EXISTS friend_names (id TEXT PRIMARY KEY, username TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS friend_messages (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  sender TEXT NOT NULL, recipient TEXT NOT NULL, text TEXT NOT NULL, at INTEGER NOT NULL,
  read INTEGER NOT NULL DEFAULT 0, operation_id TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS friend_marks (
  owner TEXT NOT NULL, peer TEXT NOT NULL, kind TEXT NOT NULL, through INTEGER NOT NULL,
  PRIMARY KEY (owner, peer, kind)
);
CREATE TABLE IF NOT EXISTS friend_renames (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, peer TEXT NOT NULL, old_name TEXT NOT NULL, new_name TEXT NOT NULL
);
`;

export const MAX_FRIEND_MESSAGE = 350;
// A sender may send this many messages within the window.
export const SEND_BURST = 8;
export const SEND_WINDOW_MS = 10000;

export const userIdOf = (username) => String(username || '').toLowerCase();
const pair = (x, y) => (x < y ? [x, y] : [y, x]);

function ensureSchema(db) {
  db.exec(SCHEMA);
}

// Makes x and y friends (user names or ids); used by the control endpoint and by gifts' opt-in.
export function makeFriends(db, x, y) {
  ensureSchema(db);
  const [a, b] = pair(userIdOf(x), userIdOf(y));
  if (!a || !b || a === b) return false;
  const name = db.prepare('INSERT INTO friend_names (id, username) VALUES (?, ?) ON CONFLICT(id) DO NOTHING');
  name.run(userIdOf(x), String(x));
  name.run(userIdOf(y), String(y));
  db.prepare('INSERT OR IGNORE INTO friendships (a, b) VALUES (?, ?)').run(a, b);
  return true;
}

function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

const intOf = (v) => (typeof v === 'number' && Number.isFinite(v) ? Math.trunc(v) : 0);

export default async function social(app, { db, state }) {
  ensureSchema(db);
  const hub = hubOf(db, state);
  const sendTimes = new Map(); // owner -> recent send times (ms)
  const hidden = new Set(); // ids whose location is hidden (control)

  const q = {
    areFriends: db.prepare('SELECT 1 FROM friendships WHERE a = ? AND b = ?'),
    friendsOf: db.prepare(`SELECT CASE WHEN a = @me THEN b ELSE a END AS id FROM friendships
      WHERE a = @me OR b = @me ORDER BY id`),
    name: db.prepare('SELECT username FROM friend_names WHERE id = ?'),
    mark: db.prepare('SELECT through FROM friend_marks WHERE owner = ? AND peer = ? AND kind = ?'),
    setMark: db.prepare(`INSERT INTO friend_marks (owner, peer, kind, through) VALUES (?, ?, ?, ?)
      ON CONFLICT(owner, peer, kind) DO UPDATE SET through = MAX(through, excluded.through)`),
    conversation: db.prepare(`SELECT * FROM friend_messages
      WHERE ((sender = @me AND recipient = @peer) OR (sender = @peer AND recipient = @me)) AND seq > @after
      ORDER BY seq`),
    byOperation: db.prepare('SELECT seq FROM friend_messages WHERE sender = ? AND recipient = ? AND operation_id = ?'),
    insert: db.prepare('INSERT INTO friend_messages (sender, recipient, text, at, operation_id) VALUES (?, ?, ?, ?, ?)'),
    markRead: db.prepare('UPDATE friend_messages SET read = 1 WHERE sender = ? AND recipient = ? AND seq <= ? AND read = 0'),
    dropConversation: db.prepare(`DELETE FROM friend_messages
      WHERE (sender = @x AND recipient = @y) OR (sender = @y AND recipient = @x)`),
    dropMarks: db.prepare('DELETE FROM friend_marks WHERE (owner = @x AND peer = @y) OR (owner = @y AND peer = @x)'),
    unfriend: db.prepare('DELETE FROM friendships WHERE a = ? AND b = ?'),
    renames: db.prepare('SELECT * FROM friend_renames WHERE peer = ? ORDER BY seq'),
    addRename: db.prepare('INSERT INTO friend_renames (peer, old_name, new_name) VALUES (?, ?, ?)'),
    setName: db.prepare('INSERT INTO friend_names (id, username) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET username = excluded.username'),
    liveSessions: db.prepare('SELECT session_id, room_id, username FROM sessions WHERE ended = 0'),
  };

  const areFriends = (x, y) => Boolean(q.areFriends.get(...pair(x, y)));
  const nameOf = (id) => q.name.get(id)?.username ?? id;
  const markOf = (owner, peer, kind) => q.mark.get(owner, peer, kind)?.through ?? 0;

  // The live sessions of a user, by room.
  function sessionsOf(id) {
    return q.liveSessions.all().filter((s) => userIdOf(s.username) === id);
  }

  // Tells every live session of the users that their friends state changed.
  function notify(...ids) {
    const byRoom = new Map();
    for (const id of ids) for (const s of sessionsOf(id)) {
      if (!byRoom.has(s.room_id)) byRoom.set(s.room_id, []);
      byRoom.get(s.room_id).push(s.session_id);
    }
    for (const [rid, only] of byRoom) {
      const room = hub.room(rid);
      if (room) hub.publish(room, { type: 'friendsInbox' }, { only });
    }
  }

  // The session's owner id, or null after answering: 401 without a live session, 403 for a
  // session without a registered identity.
  function ownerOf(request, reply) {
    const s = requireSession(db, request, reply);
    if (!s) return null;
    if (!s.identity_kind) {
      reply.code(403).send({ ok: false, error: 'friends-registered-only' });
      return null;
    }
    const me = userIdOf(s.username);
    q.setName.run(me, s.username);
    return me;
  }

  // The friend a request names, or null after answering "friends-not-friends".
  function friendOf(me, peerId, reply) {
    const peer = typeof peerId === 'string' ? peerId : '';
    if (!peer || peer === me || !areFriends(me, peer)) {
      reply.send({ ok: false, error: 'friends-not-friends' });
      return null;
    }
    return peer;
  }

  function stateOf(me) {
    const friends = [];
    const inbox = [];
    const renameNotices = [];
    for (const { id } of q.friendsOf.all({ me })) {
      const username = nameOf(id);
      const messages = q.conversation.all({ me, peer: id, after: markOf(me, id, 'clear') });
      const incoming = messages.filter((m) => m.sender === id);
      const unread = incoming.filter((m) => !m.read).length;
      friends.push({ id, username, unread });
      if (messages.length) {
        const last = messages[messages.length - 1];
        const lastIn = incoming[incoming.length - 1];
        inbox.push({
          id, username, unread,
          lastIncomingId: lastIn ? String(lastIn.seq) : '',
          lastIncomingSeq: lastIn ? lastIn.seq : 0,
          notificationPending: Boolean(lastIn && !lastIn.read && lastIn.seq > markOf(me, id, 'notice')),
          lastAt: last.at, lastSeq: last.seq,
        });
      }
      const seen = markOf(me, id, 'rename');
      for (const r of q.renames.all(id)) {
        if (r.seq > seen) renameNotices.push({ id: `r${r.seq}`, peerId: id, seq: r.seq, oldName: r.old_name, newName: r.new_name });
      }
    }
    return { ok: true, ownerId: me, friends, inbox, renameNotices };
  }

  app.get('/api/v1/room/friends/state', async (request, reply) => {
    const me = ownerOf(request, reply);
    if (!me) return reply;
    return stateOf(me);
  });

  app.get('/api/v1/room/friends/locate', async (request, reply) => {
    const me = ownerOf(request, reply);
    if (!me) return reply;
    const peer = friendOf(me, request.query?.peerId, reply);
    if (!peer) return reply;
    const live = sessionsOf(peer);
    const status = hidden.has(peer) ? 'hidden' : live.length ? 'online' : 'offline';
    const rooms = status === 'online' ? [...new Set(live.map((s) => hub.room(s.room_id)?.name).filter(Boolean))] : [];
    return { ok: true, username: nameOf(peer), status, rooms };
  });

  app.get('/api/v1/room/friends/conversation', async (request, reply) => {
    const me = ownerOf(request, reply);
    if (!me) return reply;
    const peer = friendOf(me, request.query?.peerId, reply);
    if (!peer) return reply;
    const messages = q.conversation.all({ me, peer, after: markOf(me, peer, 'clear') }).map((m) => ({
      id: String(m.seq), seq: m.seq, text: m.text, own: m.sender === me, read: Boolean(m.read), at: m.at,
    }));
    return { ok: true, peer: { id: peer, username: nameOf(peer) }, messages };
  });

  app.post('/api/v1/room/friends/send', shortBody, async (request, reply) => {
    const me = ownerOf(request, reply);
    if (!me) return reply;
    const b = bodyOf(request);
    const peer = friendOf(me, b.peerId, reply);
    if (!peer) return reply;
    const text = typeof b.text === 'string' ? b.text : '';
    if (!text.trim()) return reply.send({ ok: false, error: 'friends-empty-message' });
    if (!codePointsAtMost(text, MAX_FRIEND_MESSAGE)) return reply.send({ ok: false, error: 'friends-message-too-long' });
    const operationId = typeof b.operationId === 'string' ? b.operationId.slice(0, 64) : '';
    // A retried send of the same operation is answered with the message already stored.
    if (operationId) {
      const known = q.byOperation.get(me, peer, operationId);
      if (known) return { ok: true, id: String(known.seq), seq: known.seq, duplicate: true };
    }
    const now = Date.now();
    const recent = (sendTimes.get(me) ?? []).filter((t) => now - t < SEND_WINDOW_MS);
    if (recent.length >= SEND_BURST) return reply.send({ ok: false, error: 'friends-rate-limit' });
    recent.push(now);
    sendTimes.set(me, recent);
    const seq = Number(q.insert.run(me, peer, text, now, operationId).lastInsertRowid);
    notify(peer, me);
    return { ok: true, id: String(seq), seq };
  });

  app.post('/api/v1/room/friends/read', shortBody, async (request, reply) => {
    const me = ownerOf(request, reply);
    if (!me) return reply;
    const b = bodyOf(request);
    const peer = friendOf(me, b.peerId, reply);
    if (!peer) return reply;
    const through = intOf(b.through);
    if (through >= 1 && q.markRead.run(peer, me, through).changes > 0) notify(peer, me);
    return { ok: true };
  });

  app.post('/api/v1/room/friends/clear', shortBody, async (request, reply) => {
    const me = ownerOf(request, reply);
    if (!me) return reply;
    const b = bodyOf(request);
    const peer = friendOf(me, b.peerId, reply);
    if (!peer) return reply;
    const through = intOf(b.through);
    if (through >= 1) {
      // Clearing also reads what it hides, so no notice of it stays pending.
      q.setMark.run(me, peer, 'clear', through);
      q.markRead.run(peer, me, through);
      notify(me);
    }
    return { ok: true };
  });

  app.post('/api/v1/room/friends/remove', shortBody, async (request, reply) => {
    const me = ownerOf(request, reply);
    if (!me) return reply;
    const peer = friendOf(me, bodyOf(request).peerId, reply);
    if (!peer) return reply;
    db.transaction(() => {
      q.unfriend.run(...pair(me, peer));
      q.dropConversation.run({ x: me, y: peer });
      q.dropMarks.run({ x: me, y: peer });
    })();
    notify(me, peer);
    return { ok: true };
  });

  // The notices seen of a friend, up to `through`: its messages ("notice") or its rename ("rename").
  for (const [path, mark] of [['notice', 'notice'], ['rename-notice', 'rename']]) {
    app.post(`/api/v1/room/friends/${path}`, shortBody, async (request, reply) => {
      const me = ownerOf(request, reply);
      if (!me) return reply;
      const b = bodyOf(request);
      const peer = friendOf(me, b.peerId, reply);
      if (!peer) return reply;
      const through = intOf(b.through);
      if (through >= 1) q.setMark.run(me, peer, mark, through);
      return { ok: true };
    });
  }

  // Scripting: {friends: [[x, y], ...], rename: {username, newName}, hidden: [username...]}.
  app.post('/__control/friends', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    const b = bodyOf(request);
    for (const p of Array.isArray(b.friends) ? b.friends : []) {
      if (Array.isArray(p) && p.length === 2) makeFriends(db, String(p[0]), String(p[1]));
    }
    if (b.rename && typeof b.rename === 'object') {
      const id = userIdOf(b.rename.username);
      const newName = String(b.rename.newName || '');
      if (id && newName) {
        q.addRename.run(id, nameOf(id), newName);
        q.setName.run(id, newName);
        notify(...q.friendsOf.all({ me: id }).map((f) => f.id));
      }
    }
    if (Array.isArray(b.hidden)) {
      hidden.clear();
      for (const n of b.hidden) hidden.add(userIdOf(n));
    }
    return { ok: true };
  });
}
