// Players around a running match: reactions, seat portraits, returning to a seat after leaving,
// and the page's games configuration.
//   POST /api/v1/room/games/react {id, code, operationId}   a seated player or watcher sends a
//        reaction; the match's reactionVersion rises and the held match poll answers
//        (afterReaction) without a new revision
//   GET  /api/v1/room/games/portrait?id=&seat=          {seat, username, bot, away, avatar}
//   POST /api/v1/room/games/return {id, seat}            the player whose seat a bot took over when
//        they left a running match sits down in it again
//   POST /api/v1/room/games/config {enabled}            {enabled, reactions, features}: the codes
//        the server accepts and the features the client announced in its headers
// G.react (match, c, body, reply) serves the official matches too.
import { scalar } from '../body_fields.js';
import { hubOf } from '../room_hub.js';

export const REACTION_CODES = Object.freeze(['laugh', 'clap', 'wow', 'sad', 'angry', 'love', 'thumbs', 'think']);
const KEPT_REACTIONS = 16;

export default async function gamesPlayers(app, { db, state }) {
  const hub = hubOf(db, state);
  const G = state.games;
  const { own, answer, seatOf, matchOf, bodyOf, text } = G.tables;
  const configs = (G.configs ??= new Map());  // session id -> enabled

  G.react = (match, c, b, reply) => {
    const code = text(b.code);
    const operationId = text(b.operationId);
    if (!REACTION_CODES.includes(code)) return reply.code(400).send({ ok: false, error: 'bad-reaction' });
    if (!operationId || operationId.length > 64) return reply.code(400).send({ ok: false, error: 'invalid-operation' });
    const seat = seatOf(match, c.me.id);
    if (seat < 0 && !match.watchers?.has(c.me.id)) return reply.code(403).send({ ok: false, error: 'not-at-table' });
    const opKey = `${c.me.id}\n${operationId}`;
    match.reactionOps ??= new Set();
    if (!match.reactionOps.has(opKey)) {
      if (match.reactionOps.size >= 4096) match.reactionOps.clear();
      match.reactionOps.add(opKey);
      match.reactionVersion++;
      match.reactions.push({ version: match.reactionVersion, seat, username: c.me.username, code });
      if (match.reactions.length > KEPT_REACTIONS) match.reactions.shift();
      for (const wake of match.waiters) wake();
      match.waiters.clear();
    }
    return answer(match, c);
  };

  const tableOf = (request, reply, id) => {
    const c = own(request, reply);
    if (!c) return [null, null];
    return [c, matchOf(c, id, reply)];
  };

  app.post('/api/v1/room/games/react', async (request, reply) => {
    const b = bodyOf(request);
    const [c, match] = tableOf(request, reply, text(b.id));
    return match ? G.react(match, c, b, reply) : reply;
  });

  app.get('/api/v1/room/games/portrait', async (request, reply) => {
    const [c, match] = tableOf(request, reply, text(request.query.id));
    if (!match) return reply;
    const seat = Math.trunc(Number(request.query.seat));
    if (!Number.isInteger(seat) || seat < 0 || seat >= match.seats.length) return reply.code(400).send({ ok: false, error: 'bad-seat' });
    const s = match.seats[seat];
    if (!s) return { ok: true, seat, empty: true };
    const member = s.bot ? null : hub.members(c.room).find((m) => m.id === s.userId);
    return { ok: true, seat, username: s.username, bot: !!s.bot, away: !!s.away, avatar: member ? member.avatar : 0 };
  });

  app.post('/api/v1/room/games/return', async (request, reply) => {
    const b = bodyOf(request);
    const [c, match] = tableOf(request, reply, text(b.id));
    if (!match) return reply;
    const seat = Math.trunc(Number(scalar(b.seat)));
    if (!Number.isInteger(seat) || seat < 0 || seat >= match.seats.length) return reply.code(400).send({ ok: false, error: 'bad-seat' });
    if (match.status !== 'playing') return reply.code(409).send({ ok: false, error: 'match-not-playing' });
    if (match.seats[seat]?.away !== c.me.id) return reply.code(403).send({ ok: false, error: 'not-your-seat' });
    if (seatOf(match, c.me.id) >= 0) return reply.code(409).send({ ok: false, error: 'already-seated' });
    match.seats[seat] = { userId: c.me.id, username: c.me.username };
    G.tables.changed(match, { tables: true });
    return answer(match, c);
  });

  app.post('/api/v1/room/games/config', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const enabled = bodyOf(request).enabled === true;
    configs.set(c.s.session_id, enabled);
    const features = text(request.headers['x-ivra-games-features']).split(',').map((f) => f.trim()).filter(Boolean);
    return { ok: true, enabled, reactions: enabled ? [...REACTION_CODES] : [], features };
  });
}
