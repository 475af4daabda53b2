// GET /api/v1/rooms: the lobby's room list with the country names, from the seeded catalogue
// (rooms_catalog.js) and the rooms the database holds. A room's users are its scripted occupants
// plus its live sessions and simulated members.
//
// POST /__control/rooms (loopback peers only) scripts the list for tests, all fields optional:
//   users    {rkey: n}        occupants before live sessions
//   add      [room...]        rooms added or replaced ({rkey, rid, name, nat, category, featured,
//                             accessMode, loginMode, activityScore, users})
//   remove   [rkey...]        rooms taken off the list
//   failure  {mode, status, error, times} | null
//            mode "status"   answers status (default 503) with {"ok":false,"error":...}
//                 "ok-false" answers 200 {"ok":false,"error":...}
//                 "no-rooms" answers 200 {"ok":true} without "rooms"
//                 "not-json" answers 200 with an HTML page
//            times: how many replies fail (default: until cleared)
//   reset    true             back to the seeded occupants, no failure, added rooms removed
// Answers {"ok":true,"rooms":<rooms listed now>}.
import { isLoopbackPeer } from '../control.js';
import { hubOf } from '../room_hub.js';
import { seedCatalogue, seededUsers } from './rooms_catalog.js';

const FAILURE_MODES = new Set(['status', 'ok-false', 'no-rooms', 'not-json']);

// The script is shared by the HTTP and HTTPS instances through the test state.
function scriptOf(state) {
  if (!state.roomsScript) state.roomsScript = { users: seededUsers(), added: new Map(), removed: new Set(), failure: null };
  return state.roomsScript;
}

function roomFromRow(r, users) {
  return {
    rkey: r.rkey,
    rid: r.rid,
    name: r.name,
    users,
    activityScore: r.activity_score,
    nat: r.nat,
    category: r.category,
    featured: r.featured !== 0,
    accessMode: r.access_mode,
    loginMode: r.login_mode,
  };
}

function addedRoom(spec) {
  const room = { rkey: String(spec.rkey) };
  for (const k of ['rid', 'name', 'nat', 'category', 'featured', 'accessMode', 'loginMode', 'activityScore'])
    if (spec[k] !== undefined) room[k] = spec[k];
  return room;
}

export function listRooms(db, script, hub = null) {
  const live = db.prepare('SELECT room_id, COUNT(*) AS n FROM sessions WHERE ended = 0 GROUP BY room_id').all();
  const sessions = new Map(live.map((r) => [r.room_id, r.n]));
  const rooms = [];
  for (const r of db.prepare('SELECT * FROM rooms ORDER BY rid').all()) {
    if (script.removed.has(r.rkey) || script.added.has(r.rkey)) continue;
    rooms.push(roomFromRow(r, (script.users.get(r.rkey) || 0) + (sessions.get(r.rid) || 0) + (hub ? hub.simCount(r.rid) : 0)));
  }
  for (const [rkey, spec] of script.added) {
    if (script.removed.has(rkey)) continue;
    rooms.push({ ...spec, users: script.users.get(rkey) ?? spec.users ?? 0 });
  }
  return rooms;
}

function takeFailure(script) {
  const f = script.failure;
  if (!f) return null;
  if (f.remaining > 0 && --f.remaining === 0) script.failure = null;
  return f;
}

export default async function rooms(app, { db, state }) {
  seedCatalogue(db);
  const script = scriptOf(state);
  const hub = hubOf(db, state);

  app.get('/api/v1/rooms', async (request, reply) => {
    const failure = takeFailure(script);
    if (failure) {
      const error = failure.error || 'room-list-unavailable';
      switch (failure.mode) {
        case 'status': return reply.code(failure.status || 503).send({ ok: false, error });
        case 'ok-false': return reply.send({ ok: false, error });
        case 'no-rooms': return reply.send({ ok: true });
        case 'not-json':
          return reply.type('text/html; charset=utf-8').send('<html><body>Service unavailable</body></html>');
        default: break;
      }
    }
    const countries = {};
    for (const c of db.prepare('SELECT id, name FROM countries ORDER BY id').all()) countries[String(c.id)] = c.name;
    return { ok: true, rooms: listRooms(db, script, hub), countries };
  });

  app.post('/__control/rooms', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    const b = request.body && typeof request.body === 'object' ? request.body : {};
    if (b.reset) {
      script.users = seededUsers();
      script.added.clear();
      script.removed.clear();
      script.failure = null;
    }
    if (b.users && typeof b.users === 'object')
      for (const [rkey, n] of Object.entries(b.users)) script.users.set(rkey, Math.max(0, Number(n) | 0));
    if (Array.isArray(b.add)) {
      for (const spec of b.add) {
        if (!spec || typeof spec.rkey !== 'string' || !spec.rkey)
          return reply.code(400).send({ ok: false, error: 'room-needs-rkey' });
        script.added.set(spec.rkey, addedRoom(spec));
        script.removed.delete(spec.rkey);
        if (spec.users !== undefined) script.users.set(spec.rkey, Math.max(0, Number(spec.users) | 0));
      }
    }
    if (Array.isArray(b.remove)) for (const rkey of b.remove) script.removed.add(String(rkey));
    if (b.failure === null) script.failure = null;
    else if (b.failure && typeof b.failure === 'object') {
      if (!FAILURE_MODES.has(b.failure.mode)) return reply.code(400).send({ ok: false, error: 'unknown-failure-mode' });
      const times = Number.isInteger(b.failure.times) && b.failure.times > 0 ? b.failure.times : -1;
      script.failure = { mode: b.failure.mode, status: Number(b.failure.status) || 0, error: b.failure.error, remaining: times };
    }
    return { ok: true, rooms: listRooms(db, script, hub) };
  });
}
