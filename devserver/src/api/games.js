// Game tables of a room, with the rules on the server (src/games/):
//   GET  /api/v1/room/games/lobby                      {games, tables}: the playable games and the
//        room's tables that are waiting or playing
//   POST /api/v1/room/games/create {game, seats}       a table with the caller in seat 0
//   POST /api/v1/room/games/join | leave | start {id}  sit down, stand up (a running game of two
//        counts as given up; with more seats a bot takes over), start (the owner, with enough players)
//   POST /api/v1/room/games/fill-bots {id, startWhenReady}   bots take the free seats
//   POST /api/v1/room/games/invite {id, targetId | targetIds}  a "gamesInvite" event to each target
//   POST /api/v1/room/games/invite/reply {id, accept}  an accepted invitation joins the table
//   POST /api/v1/room/games/action {id, revision, operationId, move}  a move of the seat to move;
//        the same operationId answers the first result again, another revision is refused
//   GET  /api/v1/room/games/match?id=&after=&afterReaction=&waitMs=   the table, held up to waitMs
//        (at most 10000) while neither its revision is above after nor its reactionVersion above
//        afterReaction
// Every change of a table's list sends the room a "games" event (action "tables"). Matches live in memory.
// POST /__control/games/dice {values: [...]} queues the next dice values (tests).
import crypto from 'node:crypto';

import { scalar } from '../body_fields.js';
import { isLoopbackPeer } from '../control.js';
import { GAME_KINDS, GAMES_NOT_PLAYABLE } from '../games/kinds.js';
import { hubOf } from '../room_hub.js';
import { requireSession } from '../sessions.js';

const MATCH_ID = /^[0-9a-f]{32}$/;
const BOT_DELAY_MS = 400;
const text = (v) => (typeof v === 'string' ? v : '');
function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

export default async function games(app, { db, state }) {
  const hub = hubOf(db, state);
  const G = (state.games ??= { matches: new Map(), dice: [] });
  G.onFinish ??= [];  // (match) => void, told when a match ends (tournaments advance)

  const rollDice = () => (G.dice.length ? G.dice.shift() : crypto.randomInt(1, 7));

  function own(request, reply) {
    const s = requireSession(db, request, reply);
    if (!s) return null;
    const room = hub.room(s.room_id);
    const me = hub.members(room).find((m) => m.id === s.session_id);
    if (!me) {
      reply.code(401).send({ ok: false, error: 'room-session-expired' });
      return null;
    }
    return { s, room, me };
  }

  const seatOf = (match, userId) => match.seats.findIndex((x) => x && !x.bot && x.userId === userId);

  function view(match, userId) {
    const kind = GAME_KINDS[match.game];
    return {
      id: match.id, game: match.game, name: kind.name, nameAr: kind.nameAr, status: match.status, revision: match.revision,
      capacity: match.capacity, owner: match.owner,
      seats: match.seats.map((x, i) => (x ? { seat: i, userId: x.bot ? '' : x.userId, username: x.username, bot: !!x.bot, away: !!x.away } : { seat: i, empty: true })),
      you: seatOf(match, userId),
      turn: match.status === 'playing' ? kind.turnSeat(match.state) : -1,
      state: match.state ? kind.view(match.state, seatOf(match, userId)) : null,
      winners: match.winners,
      reactionVersion: match.reactionVersion,
      reactions: match.reactions.slice(-8),
      awaySeat: match.seats.findIndex((x) => x && x.away === userId),
      watchers: match.watchers ? match.watchers.size : 0,
      tournamentId: match.tournamentId || '',
      officialId: match.officialId || '',
    };
  }

  function changed(match, { tables = false } = {}) {
    match.revision++;
    for (const wake of match.waiters) wake();
    match.waiters.clear();
    if (tables) hub.publish(match.room, { type: 'games', action: 'tables', matchId: match.id });
    scheduleBot(match);
  }

  function finish(match) {
    const kind = GAME_KINDS[match.game];
    const w = kind.winners(match.state);
    if (w === null) return;
    ended(match, w);
  }

  function ended(match, winners) {
    match.status = 'finished';
    match.winners = winners;
    for (const f of G.onFinish) f(match);
  }

  function startMatch(match) {
    const players = match.seats.filter(Boolean);
    // Ludo plays with the seated players only; the seats close up.
    match.seats = players;
    match.capacity = players.length;
    match.state = GAME_KINDS[match.game].create(players.length);
    match.status = 'playing';
  }

  function scheduleBot(match) {
    if (match.status !== 'playing' || match.botTimer) return;
    const kind = GAME_KINDS[match.game];
    const seat = kind.turnSeat(match.state);
    if (!match.seats[seat]?.bot) return;
    match.botTimer = setTimeout(() => {
      match.botTimer = null;
      if (match.status !== 'playing' || kind.turnSeat(match.state) !== seat) return;
      const move = kind.botMove(match.state);
      if (!move || kind.apply(match.state, seat, move, rollDice)) return;
      finish(match);
      changed(match, { tables: match.status === 'finished' });
    }, BOT_DELAY_MS);
    match.botTimer.unref?.();
  }

  function matchOf(c, id, reply) {
    const match = MATCH_ID.test(id) ? G.matches.get(id) : null;
    if (!match || match.room !== c.room) {
      reply.code(404).send({ ok: false, error: 'match-not-found' });
      return null;
    }
    return match;
  }

  const answer = (match, c) => ({ ok: true, match: view(match, c.me.id) });

  function newMatch(room, game, owner, capacity, extra = {}) {
    const id = crypto.randomBytes(16).toString('hex');
    const match = {
      id, game, room, owner, capacity, status: 'waiting', revision: 1,
      seats: Array.from({ length: capacity }, () => null), state: null, winners: null, operations: new Map(), waiters: new Set(),
      botTimer: null, watchers: new Set(), reactions: [], reactionVersion: 0, ...extra,
    };
    G.matches.set(id, match);
    return match;
  }

  // A started match of the given players (tournament rounds).
  function playMatch(room, game, players, extra) {
    const match = newMatch(room, game, players[0].userId, players.length, extra);
    match.seats = players.map((p) => ({ userId: p.userId, username: p.username }));
    startMatch(match);
    changed(match, { tables: true });
    return match;
  }

  // What the other games modules use of the tables.
  G.tables = { own, view, answer, changed, seatOf, matchOf, playMatch, act, held, bodyOf, text };
  G.lobbyParts ??= [];  // (c) => members added to the lobby's answer

  app.get('/api/v1/room/games/lobby', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const tables = [...G.matches.values()].filter((m) => m.room === c.room && m.status !== 'finished' && !m.official).map((m) => view(m, c.me.id));
    const extras = Object.assign({}, ...G.lobbyParts.map((f) => f(c)));
    return {
      ...extras,
      ok: true,
      games: Object.entries(GAME_KINDS).map(([id, k]) => ({ id, name: k.name, nameAr: k.nameAr, minPlayers: k.minPlayers, maxPlayers: k.maxPlayers, playable: true }))
        .concat(GAMES_NOT_PLAYABLE.map((id) => ({ id, playable: false }))),
      tables,
    };
  });

  app.post('/api/v1/room/games/create', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const b = bodyOf(request);
    const kind = GAME_KINDS[text(b.game)];
    if (!kind) return reply.code(400).send({ ok: false, error: 'game-not-playable' });
    const seats = Math.trunc(Number(scalar(b.seats)) || kind.maxPlayers);
    if (seats < kind.minPlayers || seats > kind.maxPlayers) return reply.code(400).send({ ok: false, error: 'bad-seats' });
    const match = newMatch(c.room, text(b.game), c.me.id, seats);
    match.seats[0] = { userId: c.me.id, username: c.me.username };
    changed(match, { tables: true });
    return answer(match, c);
  });

  function join(match, c, reply) {
    if (seatOf(match, c.me.id) >= 0) return answer(match, c);
    if (match.status !== 'waiting') return reply.code(409).send({ ok: false, error: 'match-started' });
    const free = match.seats.findIndex((x) => !x);
    if (free < 0) return reply.code(409).send({ ok: false, error: 'match-full' });
    match.seats[free] = { userId: c.me.id, username: c.me.username };
    changed(match, { tables: true });
    return answer(match, c);
  }

  app.post('/api/v1/room/games/join', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const match = matchOf(c, text(bodyOf(request).id), reply);
    return match ? join(match, c, reply) : reply;
  });

  app.post('/api/v1/room/games/leave', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const match = matchOf(c, text(bodyOf(request).id), reply);
    if (!match) return reply;
    const seat = seatOf(match, c.me.id);
    if (seat < 0) return answer(match, c);
    if (match.status === 'waiting') {
      match.seats[seat] = null;
      if (match.seats.every((x) => !x || x.bot)) match.status = 'finished';
    } else if (match.status === 'playing' && match.seats.length > 2 && !match.official) {
      // With more than two seats a bot plays on for the one who left, who may return to the seat;
      // when nobody is left the game ends without winners.
      match.seats[seat] = { bot: true, userId: `bot-${seat}`, username: `Bot ${seat + 1}`, away: c.me.id };
      if (match.seats.every((x) => x.bot)) ended(match, []);
    } else if (match.status === 'playing') {
      // Leaving a running game gives it up: with two players the other one wins, in an official
      // team match (partners across) the other team does.
      const team = match.official && match.seats.length === 4 && ['jackaroo', 'tarneeb'].includes(match.game);
      ended(match, match.seats.map((_, i) => i).filter((i) => (team ? i % 2 !== seat % 2 : i !== seat)));
    }
    changed(match, { tables: true });
    return answer(match, c);
  });

  app.post('/api/v1/room/games/start', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const match = matchOf(c, text(bodyOf(request).id), reply);
    if (!match) return reply;
    if (match.owner !== c.me.id) return reply.code(403).send({ ok: false, error: 'not-table-owner' });
    if (match.status !== 'waiting') return reply.code(409).send({ ok: false, error: 'match-started' });
    if (match.seats.filter(Boolean).length < GAME_KINDS[match.game].minPlayers)
      return reply.code(409).send({ ok: false, error: 'not-enough-players' });
    startMatch(match);
    changed(match, { tables: true });
    return answer(match, c);
  });

  app.post('/api/v1/room/games/fill-bots', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const b = bodyOf(request);
    const match = matchOf(c, text(b.id), reply);
    if (!match) return reply;
    if (match.owner !== c.me.id) return reply.code(403).send({ ok: false, error: 'not-table-owner' });
    if (match.status !== 'waiting') return reply.code(409).send({ ok: false, error: 'match-started' });
    match.seats = match.seats.map((x, i) => x || { bot: true, userId: `bot-${i}`, username: `Bot ${i + 1}` });
    if (b.startWhenReady === true) startMatch(match);
    changed(match, { tables: true });
    return answer(match, c);
  });

  app.post('/api/v1/room/games/invite', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const b = bodyOf(request);
    const match = matchOf(c, text(b.id), reply);
    if (!match) return reply;
    if (seatOf(match, c.me.id) < 0) return reply.code(403).send({ ok: false, error: 'not-at-table' });
    const ids = Array.isArray(b.targetIds) ? b.targetIds.map(text) : [text(b.targetId)];
    const members = hub.members(c.room);
    const targets = ids.filter((id) => id && id !== c.me.id && members.some((m) => m.id === id && !m.sim)).slice(0, 8);
    if (!targets.length) return reply.code(404).send({ ok: false, error: 'user-not-found' });
    for (const id of targets) {
      hub.publish(c.room, { type: 'gamesInvite', matchId: match.id, inviteId: match.id, kind: match.game, game: match.game, fromName: c.me.username, toUserId: id }, { only: [id] });
    }
    match.invited ??= new Set();
    for (const id of targets) match.invited.add(id);
    return { ok: true, invited: targets.length };
  });

  app.post('/api/v1/room/games/invite/reply', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const b = bodyOf(request);
    const match = matchOf(c, text(b.id), reply);
    if (!match) return reply;
    if (!match.invited?.has(c.me.id)) return reply.code(403).send({ ok: false, error: 'not-invited' });
    match.invited.delete(c.me.id);
    if (b.accept !== true) return { ok: true, matchId: match.id, accepted: false };
    const r = join(match, c, reply);
    return r === reply ? reply : { ...r, matchId: match.id, accepted: true };
  });

  app.post('/api/v1/room/games/action', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const b = bodyOf(request);
    const match = matchOf(c, text(b.id), reply);
    return match ? act(match, c, b, reply) : reply;
  });

  // A move of the caller's seat: checked against the revision and the rules, once per operation id.
  function act(match, c, b, reply) {
    const operationId = text(b.operationId);
    if (!operationId || operationId.length > 64) return reply.code(400).send({ ok: false, error: 'invalid-operation' });
    const opKey = `${c.me.id}\n${operationId}`;
    if (match.operations.has(opKey)) return { ...match.operations.get(opKey), match: view(match, c.me.id) };
    if (match.status !== 'playing') return reply.code(409).send({ ok: false, error: 'match-not-playing' });
    const seat = seatOf(match, c.me.id);
    if (seat < 0) return reply.code(403).send({ ok: false, error: 'not-at-table' });
    if (Math.trunc(Number(scalar(b.revision))) !== match.revision) return reply.code(409).send({ ok: false, error: 'stale-revision', match: view(match, c.me.id) });
    const kind = GAME_KINDS[match.game];
    const error = kind.apply(match.state, seat, b.move, rollDice);
    if (error) return reply.code(409).send({ ok: false, error, match: view(match, c.me.id) });
    finish(match);
    match.operations.set(opKey, { ok: true });
    changed(match, { tables: match.status === 'finished' });
    return answer(match, c);
  }

  app.get('/api/v1/room/games/match', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const match = matchOf(c, text(request.query.id), reply);
    return match ? held(match, c, request) : reply;
  });

  // The match once its revision is above the query's "after", or after waitMs (at most 10 s).
  async function held(match, c, request, q = request.query) {
    const after = Math.trunc(Number(q.after ?? -1));
    const waitMs = Math.min(10000, Math.max(0, Math.trunc(Number(q.waitMs) || 0)));
    const afterReaction = Math.trunc(Number(q.afterReaction ?? 0)) || 0;
    if (Number.isFinite(after) && after >= match.revision && afterReaction >= match.reactionVersion && waitMs > 0) {
      await new Promise((resolve) => {
        const timer = setTimeout(done, waitMs);
        function done() {
          clearTimeout(timer);
          match.waiters.delete(done);
          resolve();
        }
        match.waiters.add(done);
        request.raw.on('close', done);
      });
    }
    return answer(match, c);
  }

  app.post('/__control/games/dice', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    const values = bodyOf(request).values;
    if (!Array.isArray(values) || !values.every((v) => Number.isInteger(v) && v >= 1 && v <= 6))
      return reply.code(400).send({ ok: false, error: 'bad-dice' });
    G.dice.push(...values);
    return { ok: true, queued: G.dice.length };
  });
}
