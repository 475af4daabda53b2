// Around a waiting table: who can be asked, partners, seats and watchers.
//   GET  /api/v1/room/games/candidates?id=          {candidates: [{id, username}]}: room members
//        not at the table, to invite or ask as partner
//   POST /api/v1/room/games/partner {id, targetRef}  asks targetRef (a user id) to sit across from
//        the caller in a team game: a "gamesPartnerInvite" event to that user alone
//   POST /api/v1/room/games/partner/reply {id, requestId, accept}  an accepted request seats the
//        target in the partner's seat (two seats on) when it is free
//   POST /api/v1/room/games/sit {id, seat}           moves the caller to a free seat while waiting
//   POST /api/v1/room/games/watch {id, watching}     joins or leaves the table's watchers
import crypto from 'node:crypto';

import { scalar } from '../body_fields.js';
import { hubOf } from '../room_hub.js';

// Team games seat partners across: seats 0 and 2 against 1 and 3.
const TEAM_GAMES = new Set(['jackaroo', 'tarneeb']);

export default async function gamesPartners(app, { db, state }) {
  const hub = hubOf(db, state);
  const G = state.games;
  const { own, answer, changed, seatOf, matchOf, bodyOf, text } = G.tables;
  const requests = (G.partnerRequests ??= new Map());  // requestId -> {matchId, from, to, seat}

  const tableOf = (request, reply, id) => {
    const c = own(request, reply);
    if (!c) return [null, null];
    return [c, matchOf(c, id, reply)];
  };

  app.get('/api/v1/room/games/candidates', async (request, reply) => {
    const [c, match] = tableOf(request, reply, text(request.query.id));
    if (!match) return reply;
    const seated = new Set(match.seats.filter((x) => x && !x.bot).map((x) => x.userId));
    const candidates = hub.members(c.room).filter((m) => !m.sim && !seated.has(m.id)).map((m) => ({ id: m.id, username: m.username }));
    return { ok: true, candidates };
  });

  app.post('/api/v1/room/games/partner', async (request, reply) => {
    const b = bodyOf(request);
    const [c, match] = tableOf(request, reply, text(b.id));
    if (!match) return reply;
    if (!TEAM_GAMES.has(match.game)) return reply.code(409).send({ ok: false, error: 'no-partners-in-game' });
    if (match.status !== 'waiting') return reply.code(409).send({ ok: false, error: 'match-started' });
    const mine = seatOf(match, c.me.id);
    if (mine < 0) return reply.code(403).send({ ok: false, error: 'not-at-table' });
    const seat = (mine + 2) % match.capacity;
    if (match.seats[seat]) return reply.code(409).send({ ok: false, error: 'partner-seat-taken' });
    const target = hub.members(c.room).find((m) => m.id === text(b.targetRef) && !m.sim);
    if (!target || target.id === c.me.id) return reply.code(404).send({ ok: false, error: 'user-not-found' });
    const requestId = crypto.randomBytes(16).toString('hex');
    requests.set(requestId, { matchId: match.id, from: c.me.id, to: target.id, seat });
    hub.publish(c.room, { type: 'gamesPartnerInvite', matchId: match.id, inviteId: requestId, kind: match.game, fromName: c.me.username, toUserId: target.id },
      { only: [target.id] });
    return { ok: true, requestId };
  });

  app.post('/api/v1/room/games/partner/reply', async (request, reply) => {
    const b = bodyOf(request);
    const [c, match] = tableOf(request, reply, text(b.id));
    if (!match) return reply;
    const r = requests.get(text(b.requestId));
    if (!r || r.matchId !== match.id || r.to !== c.me.id) return reply.code(404).send({ ok: false, error: 'partner-request-not-found' });
    requests.delete(text(b.requestId));
    if (b.accept !== true) return { ok: true, matchId: match.id, accepted: false };
    if (match.status !== 'waiting') return reply.code(409).send({ ok: false, error: 'match-started' });
    if (seatOf(match, r.from) < 0) return reply.code(409).send({ ok: false, error: 'partner-left' });
    if (match.seats[r.seat]) return reply.code(409).send({ ok: false, error: 'partner-seat-taken' });
    const old = seatOf(match, c.me.id);
    if (old >= 0) match.seats[old] = null;
    match.seats[r.seat] = { userId: c.me.id, username: c.me.username };
    changed(match, { tables: true });
    return { ...answer(match, c), matchId: match.id, accepted: true };
  });

  app.post('/api/v1/room/games/sit', async (request, reply) => {
    const b = bodyOf(request);
    const [c, match] = tableOf(request, reply, text(b.id));
    if (!match) return reply;
    const seat = Math.trunc(Number(scalar(b.seat)));
    if (!Number.isInteger(seat) || seat < 0 || seat >= match.capacity) return reply.code(400).send({ ok: false, error: 'bad-seat' });
    if (match.status !== 'waiting') return reply.code(409).send({ ok: false, error: 'match-started' });
    if (match.seats[seat]) return reply.code(409).send({ ok: false, error: 'seat-taken' });
    const old = seatOf(match, c.me.id);
    if (old >= 0) match.seats[old] = null;
    match.seats[seat] = { userId: c.me.id, username: c.me.username };
    changed(match, { tables: true });
    return answer(match, c);
  });

  app.post('/api/v1/room/games/watch', async (request, reply) => {
    const b = bodyOf(request);
    const [c, match] = tableOf(request, reply, text(b.id));
    if (!match) return reply;
    match.watchers ??= new Set();
    if (b.watching === true) match.watchers.add(c.me.id);
    else match.watchers.delete(c.me.id);
    changed(match);
    return answer(match, c);
  });
}
