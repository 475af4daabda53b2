// Knock-out tournaments of a room over two-player games (Chess, Ludo for two):
//   POST /api/v1/room/games/tournament/create {game, size}  size 4 or 8; the caller registers first
//   POST /api/v1/room/games/tournament/join {id}            registers while it is open
//   POST /api/v1/room/games/tournament/start {id}           the owner, with at least 2 players: the
//        first round's matches start; a player without an opponent goes through
//   POST /api/v1/room/games/tournament/rematch {id}         the owner of a finished tournament: a new
//        one with the same players, started
// The winner of each match goes on; a match without a winner (a draw) goes to its first seat. The
// lobby lists the room's tournaments ({tournaments}); every change sends the room a "games" event
// (action "tournament").
import crypto from 'node:crypto';

import { scalar } from '../body_fields.js';
import { hubOf } from '../room_hub.js';

const DUEL_GAMES = new Set(['chess', 'ludo']);
const SIZES = new Set([4, 8]);
const TOURNAMENT_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

// Pairs of the round's players in order; an odd last player goes through alone.
export function pairRound(players) {
  const pairs = [];
  for (let i = 0; i < players.length; i += 2) pairs.push(players.slice(i, i + 2));
  return pairs;
}

// Fills in the winners of a round's finished matches: the first winning seat's player, or in a team
// match its team (seats 0 and 2 are the first team); a match without a winner goes to its first
// seat. Once every match has a winner, the players going on; else null.
export function settleRound(round, matches, { teams = false } = {}) {
  for (const m of round) {
    if (m.winnerId || !m.matchId) continue;
    const match = matches.get(m.matchId);
    if (!match || match.status !== 'finished') continue;
    const seat = match.winners && match.winners.length ? match.winners[0] : 0;
    const p = m.players[teams ? seat % 2 : seat] || m.players[0];
    m.winner = p.username;
    m.winnerId = p.userId;
  }
  if (!round.every((m) => m.winnerId)) return null;
  return round.map((m) => m.players.find((p) => p.userId === m.winnerId));
}

export default async function gamesTournaments(app, { db, state }) {
  const hub = hubOf(db, state);
  const G = state.games;
  const { own, playMatch, bodyOf, text } = G.tables;
  const T = (G.tournaments ??= new Map());

  function view(t, userId) {
    const match = (id) => G.matches.get(id);
    return {
      id: t.id, game: t.game, size: t.size, isOwner: t.owner === userId, status: t.status, champion: t.champion,
      players: t.players.map((p) => ({ userId: p.userId, username: p.username })),
      registered: t.players.some((p) => p.userId === userId),
      rounds: t.rounds.map((round) => round.map((m) => ({
        matchId: m.matchId, players: m.players.map((p) => p.username), winner: m.winner,
        status: m.matchId ? match(m.matchId)?.status || 'finished' : 'bye',
        you: m.players.some((p) => p.userId === userId),
      }))),
    };
  }

  const publish = (t) => hub.publish(t.room, { type: 'games', action: 'tournament', tournamentId: t.id });
  const answer = (t, c) => ({ ok: true, tournament: view(t, c.me.id) });

  function startRound(t, players) {
    const round = pairRound(players).map((pair) => {
      if (pair.length < 2) return { matchId: '', players: pair, winner: pair[0].username, winnerId: pair[0].userId };
      const m = playMatch(t.room, t.game, pair, { tournamentId: t.id });
      return { matchId: m.id, players: pair, winner: '', winnerId: '' };
    });
    t.rounds.push(round);
    advance(t);
  }

  // Called whenever a match may have ended: fills in winners, starts the next round, crowns.
  function advance(t) {
    const next = settleRound(t.rounds[t.rounds.length - 1], G.matches);
    if (!next) return;
    if (next.length === 1) {
      t.status = 'finished';
      t.champion = next[0].username;
      return;
    }
    startRound(t, next);
  }

  G.onFinish.push((match) => {
    const t = match.tournamentId && T.get(match.tournamentId);
    if (!t || t.status !== 'playing') return;
    // The round's bookkeeping runs after the move that ended the match has been answered.
    setImmediate(() => {
      advance(t);
      publish(t);
    });
  });
  G.lobbyParts.push((c) => ({ tournaments: [...T.values()].filter((t) => t.room === c.room).map((t) => view(t, c.me.id)) }));

  function tournamentOf(c, id, reply) {
    const t = TOURNAMENT_ID.test(id) ? T.get(id) : null;
    if (!t || t.room !== c.room) {
      reply.code(404).send({ ok: false, error: 'tournament-not-found' });
      return null;
    }
    return t;
  }

  function create(c, game, size, players) {
    const id = crypto.randomUUID();
    const t = { id, room: c.room, game, size, owner: c.me.id, status: 'open', champion: '', players, rounds: [] };
    T.set(id, t);
    return t;
  }

  app.post('/api/v1/room/games/tournament/create', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const b = bodyOf(request);
    const game = text(b.game);
    if (!DUEL_GAMES.has(game)) return reply.code(400).send({ ok: false, error: 'tournament-game-not-supported' });
    const size = Math.trunc(Number(scalar(b.size)) || 4);
    if (!SIZES.has(size)) return reply.code(400).send({ ok: false, error: 'bad-size' });
    const t = create(c, game, size, [{ userId: c.me.id, username: c.me.username }]);
    publish(t);
    return answer(t, c);
  });

  app.post('/api/v1/room/games/tournament/join', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const t = tournamentOf(c, text(bodyOf(request).id), reply);
    if (!t) return reply;
    if (t.players.some((p) => p.userId === c.me.id)) return answer(t, c);
    if (t.status !== 'open') return reply.code(409).send({ ok: false, error: 'tournament-started' });
    if (t.players.length >= t.size) return reply.code(409).send({ ok: false, error: 'tournament-full' });
    t.players.push({ userId: c.me.id, username: c.me.username });
    publish(t);
    return answer(t, c);
  });

  app.post('/api/v1/room/games/tournament/start', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const t = tournamentOf(c, text(bodyOf(request).id), reply);
    if (!t) return reply;
    if (t.owner !== c.me.id) return reply.code(403).send({ ok: false, error: 'not-tournament-owner' });
    if (t.status !== 'open') return reply.code(409).send({ ok: false, error: 'tournament-started' });
    if (t.players.length < 2) return reply.code(409).send({ ok: false, error: 'not-enough-players' });
    t.status = 'playing';
    startRound(t, t.players);
    publish(t);
    return answer(t, c);
  });

  app.post('/api/v1/room/games/tournament/rematch', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const old = tournamentOf(c, text(bodyOf(request).id), reply);
    if (!old) return reply;
    if (old.owner !== c.me.id) return reply.code(403).send({ ok: false, error: 'not-tournament-owner' });
    if (old.status !== 'finished') return reply.code(409).send({ ok: false, error: 'tournament-not-finished' });
    const t = create(c, old.game, old.size, old.players.map((p) => ({ ...p })));
    t.status = 'playing';
    startRound(t, t.players);
    publish(t);
    return answer(t, c);
  });
}
