// Official tournaments, open to every room: registration needs a sign-in with the games identity
// provider (games_official.js links the session), then check-in, then knock-out matches whose ids
// are "<tournament id>:r<round>:m<index>".
//   GET  /api/v1/room/games/official/list                 {tournaments}
//   POST /api/v1/room/games/official/details {id}         {tournament}: with linked, registered,
//        checkedIn and the matches
//   POST /api/v1/room/games/official/register {id}        needs the linked sign-in
//   POST /api/v1/room/games/official/checkin {id}         a registered player, before the start
//   POST /api/v1/room/games/official/schedule {id, at, decline}  proposes (or declines) a time for
//        an official match of the caller's
//   POST /api/v1/room/games/official/match {id, after, waitMs}   the match, held like the table poll
//   POST /api/v1/room/games/official/action {id, revision, operationId, move}
//   POST /api/v1/room/games/official/react {id, code, operationId}   a reaction in an official match
//   POST /api/v1/room/games/official/team {id, operation, code}   a team tournament's teams of two:
//        operation "create" gives the caller a team code, "join" joins the team of code, "leave"
//   POST /__control/games/official/start {id}             starts a tournament with its checked-in
//        players (tests); each player gets a "gamesOfficialMatch" event naming the match. A team
//        tournament starts with its teams whose two players both checked in: each match seats two
//        teams at one four-player table, partners across (seats 0 and 2 against 1 and 3)
//   POST /__control/games/official/link {username}        counts that user as signed in (tests)
import crypto from 'node:crypto';

import { isLoopbackPeer } from '../control.js';
import { hubOf } from '../room_hub.js';
import { pairRound, settleRound } from './games_tournaments.js';

const OFFICIAL_MATCH = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}:[A-Za-z0-9:_-]{1,150}$/;

const SEEDS = [
  { id: '5b7e2c1a-3d4f-4a6b-9c8d-0e1f2a3b4c5d', name: 'Ivra Chess Cup', nameAr: 'كأس إيفرا للشطرنج', game: 'chess', size: 8 },
  { id: '9a8b7c6d-5e4f-4321-8765-43210fedcba9', name: 'Ludo Duel Night', nameAr: 'ليلة تحدي لودو', game: 'ludo', size: 4 },
  { id: '3c2d1e0f-7a6b-4c5d-8e9f-a0b1c2d3e4f5', name: 'Jackaroo Pairs Cup', nameAr: 'كأس جاكارو للثنائيات', game: 'jackaroo', size: 8, teams: true },
];

export default async function gamesOfficialTournaments(app, { db, state }) {
  const hub = hubOf(db, state);
  const G = state.games;
  const { own, act, held, playMatch, bodyOf, text } = G.tables;
  const O = state.gamesOfficial;
  const T = (G.official ??= new Map(SEEDS.map((s) => [s.id, { ...s, status: 'registration', players: [], rounds: [], champion: '' }])));

  const playerOf = (t, userId) => t.players.find((p) => p.userId === userId);
  const linkedNames = (O.linkedNames ??= new Set());
  const isLinked = (c) => O.linked.has(c.me.id) || linkedNames.has(c.me.username);

  function summary(t, c) {
    const p = playerOf(t, c.me.id);
    return {
      id: t.id, name: t.name, nameAr: t.nameAr, game: t.game, size: t.size, status: t.status, champion: t.champion,
      registeredCount: t.players.length, registered: !!p, checkedIn: !!p?.checkedIn, linked: isLinked(c), teams: !!t.teams,
      team: p?.team ? { code: p.team, members: t.players.filter((x) => x.team === p.team).map((x) => x.username) } : null,
    };
  }

  function details(t, c) {
    return {
      ...summary(t, c),
      players: t.players.map((p) => ({ username: p.username, checkedIn: p.checkedIn })),
      rounds: t.rounds.map((round) => round.map((m) => ({
        id: m.officialId, players: m.players.map((p) => p.username), winner: m.winner, scheduledAt: m.scheduledAt || '',
        status: m.matchId ? G.matches.get(m.matchId)?.status || 'finished' : 'bye', you: m.seated.some((p) => p.userId === c.me.id),
        ...(t.teams ? { teams: m.players.map((e) => e.members.map((p) => p.username)) } : {}),
      }))),
    };
  }

  function tournamentOf(id, reply) {
    const t = T.get(id);
    if (!t) reply.code(404).send({ ok: false, error: 'tournament-not-found' });
    return t || null;
  }

  // The teams of a team tournament whose two players both checked in, in registration order; each
  // is one entry of the knock-out, named after its players.
  function readyTeams(t) {
    const teams = [];
    for (const p of t.players) {
      if (!p.team || teams.some((e) => e.code === p.team)) continue;
      const members = t.players.filter((x) => x.team === p.team);
      if (members.length !== 2 || !members.every((x) => x.checkedIn)) continue;
      teams.push({ code: p.team, userId: `team:${p.team}`, username: members.map((x) => x.username).join(' & '), members });
    }
    return teams;
  }

  // Who sits at the table of a pairing: the two players, or two teams with partners across.
  const seatsOf = (t, pair) => (t.teams ? [pair[0].members[0], pair[1].members[0], pair[0].members[1], pair[1].members[1]] : pair);
  const playersOf = (t, entries) => (t.teams ? entries.flatMap((e) => e.members) : entries);

  // Entries are players, or teams in a team tournament.
  function startRound(t, entries) {
    const n = t.rounds.length + 1;
    const round = pairRound(entries).map((pair, i) => {
      const officialId = `${t.id}:r${n}:m${i + 1}`;
      if (pair.length < 2) {
        return { officialId, matchId: '', players: pair, seated: playersOf(t, pair), winner: pair[0].username, winnerId: pair[0].userId };
      }
      const seated = seatsOf(t, pair);
      const m = playMatch(seated[0].room, t.game, seated, { official: true, officialId, officialTournamentId: t.id });
      for (const p of seated) {
        hub.publish(p.room, { type: 'gamesOfficialMatch', officialMatchId: officialId, tournamentId: t.id, toUserId: p.userId }, { only: [p.userId] });
      }
      return { officialId, matchId: m.id, players: pair, seated, winner: '', winnerId: '' };
    });
    t.rounds.push(round);
  }

  function advance(t) {
    const next = settleRound(t.rounds[t.rounds.length - 1], G.matches, { teams: Boolean(t.teams) });
    if (!next) return;
    if (next.length === 1) {
      t.status = 'finished';
      t.champion = next[0].username;
    } else {
      startRound(t, next);
    }
  }

  G.onFinish.push((match) => {
    const t = match.officialTournamentId && T.get(match.officialTournamentId);
    if (t && t.status === 'playing') setImmediate(() => advance(t));
  });

  // The caller's official match by its id.
  function officialMatch(c, id, reply) {
    const t = OFFICIAL_MATCH.test(id) ? T.get(id.slice(0, 36)) : null;
    const m = t && t.rounds.flat().find((x) => x.officialId === id);
    const match = m && m.matchId && G.matches.get(m.matchId);
    if (!match) {
      reply.code(404).send({ ok: false, error: 'official-match-not-found' });
      return null;
    }
    if (!m.seated.some((p) => p.userId === c.me.id)) {
      reply.code(403).send({ ok: false, error: 'not-in-official-match' });
      return null;
    }
    return { t, m, match };
  }

  const route = (path, handler) => app.post(`/api/v1/room/games/official/${path}`, async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    return handler(c, bodyOf(request), reply, request);
  });

  app.get('/api/v1/room/games/official/list', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    return { ok: true, tournaments: [...T.values()].map((t) => summary(t, c)) };
  });

  route('details', (c, b, reply) => {
    const t = tournamentOf(text(b.id), reply);
    return t ? { ok: true, tournament: details(t, c) } : reply;
  });

  route('register', (c, b, reply) => {
    const t = tournamentOf(text(b.id), reply);
    if (!t) return reply;
    if (!isLinked(c)) return reply.code(403).send({ ok: false, error: 'tournament-google-required' });
    if (!playerOf(t, c.me.id)) {
      if (t.status !== 'registration') return reply.code(409).send({ ok: false, error: 'registration-closed' });
      if (t.players.length >= t.size) return reply.code(409).send({ ok: false, error: 'tournament-full' });
      t.players.push({ userId: c.me.id, username: c.me.username, room: c.room, checkedIn: false });
    }
    return { ok: true, tournament: details(t, c) };
  });

  route('checkin', (c, b, reply) => {
    const t = tournamentOf(text(b.id), reply);
    if (!t) return reply;
    const p = playerOf(t, c.me.id);
    if (!p) return reply.code(403).send({ ok: false, error: 'not-registered' });
    if (t.status !== 'registration') return reply.code(409).send({ ok: false, error: 'checkin-closed' });
    p.checkedIn = true;
    return { ok: true, tournament: details(t, c) };
  });

  route('schedule', (c, b, reply) => {
    const found = officialMatch(c, text(b.id), reply);
    if (!found) return reply;
    if (b.decline === true) found.m.scheduledAt = '';
    else {
      const at = text(b.at);
      if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(at)) return reply.code(400).send({ ok: false, error: 'bad-time' });
      found.m.scheduledAt = at;
    }
    return { ok: true, scheduledAt: found.m.scheduledAt };
  });

  route('match', async (c, b, reply, request) => {
    const found = officialMatch(c, text(b.id), reply);
    return found ? held(found.match, c, request, b) : reply;
  });

  route('action', (c, b, reply) => {
    const found = officialMatch(c, text(b.id), reply);
    return found ? act(found.match, c, b, reply) : reply;
  });

  route('react', (c, b, reply) => {
    const found = officialMatch(c, text(b.id), reply);
    return found ? G.react(found.match, c, b, reply) : reply;
  });

  // Teams of two for a team tournament: one registered player makes a team and passes its code to
  // the partner, who joins with it; either may leave while registration is open.
  route('team', (c, b, reply) => {
    const t = tournamentOf(text(b.id), reply);
    if (!t) return reply;
    if (!t.teams) return reply.code(409).send({ ok: false, error: 'not-a-team-tournament' });
    const p = playerOf(t, c.me.id);
    if (!p) return reply.code(403).send({ ok: false, error: 'not-registered' });
    if (t.status !== 'registration') return reply.code(409).send({ ok: false, error: 'registration-closed' });
    const op = text(b.operation);
    if (op === 'create') {
      if (!p.team) {
        let code;
        do code = crypto.randomBytes(4).toString('hex').toUpperCase(); while (t.players.some((x) => x.team === code));
        p.team = code;
      }
    } else if (op === 'join') {
      const code = text(b.code).trim().toUpperCase();
      const mates = t.players.filter((x) => x.team && x.team === code && x !== p);
      if (!/^[0-9A-F]{8}$/.test(code) || !mates.length) return reply.code(404).send({ ok: false, error: 'team-not-found' });
      if (mates.length >= 2) return reply.code(409).send({ ok: false, error: 'team-full' });
      p.team = code;
    } else if (op === 'leave') {
      p.team = '';
    } else {
      return reply.code(400).send({ ok: false, error: 'bad-operation' });
    }
    return { ok: true, tournament: details(t, c) };
  });

  app.post('/__control/games/official/link', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    const username = text(bodyOf(request).username);
    if (!username) return reply.code(400).send({ ok: false, error: 'bad-username' });
    linkedNames.add(username);
    return { ok: true };
  });

  app.post('/__control/games/official/start', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    const t = tournamentOf(text(bodyOf(request).id), reply);
    if (!t) return reply;
    const ready = t.teams ? readyTeams(t) : t.players.filter((p) => p.checkedIn);
    if (t.status !== 'registration' || ready.length < 2) {
      return reply.code(409).send({ ok: false, error: t.teams ? 'not-enough-teams' : 'not-enough-players' });
    }
    t.status = 'playing';
    startRound(t, ready);
    return { ok: true, matches: t.rounds[0].map((m) => m.officialId) };
  });

}
