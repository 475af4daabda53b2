// Tournaments, partners and official tournaments through the API: a room's knock-out with a bye
// played to its champion, a partner seated across, and an official tournament that needs the
// identity provider's sign-in before registration, then check-in and its named matches.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';

import { gamesPlayer } from './games_helpers.js';
import { withServer } from './helpers.js';

const player = gamesPlayer;

// The player who gives up a running match (leave) lets the other one win it.
const concede = (who, matchId) => who.post('leave', { id: matchId });
const settle = () => new Promise((r) => setTimeout(r, 30));

test('a room tournament of three: a bye, two rounds, a champion and a rematch', async (t) => {
  const { request } = await withServer(t);
  const [a, b, c] = [await player(request, 'alice'), await player(request, 'bruno'), await player(request, 'carla')];
  assert.equal((await a.post('tournament/create', { game: 'jackaroo' })).json.error, 'tournament-game-not-supported');
  assert.equal((await a.post('tournament/create', { game: 'chess', size: 6 })).json.error, 'bad-size');
  const made = (await a.post('tournament/create', { game: 'chess', size: 4 })).json.tournament;
  assert.match(made.id, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
  assert.ok((await b.events()).some((e) => e.type === 'games' && e.action === 'tournament'));
  assert.equal((await b.post('tournament/start', { id: made.id })).json.error, 'not-tournament-owner');
  assert.equal((await a.post('tournament/start', { id: made.id })).json.error, 'not-enough-players');
  for (const p of [b, c]) assert.equal((await p.post('tournament/join', { id: made.id })).json.tournament.registered, true);

  let tour = (await a.post('tournament/start', { id: made.id })).json.tournament;
  assert.equal(tour.status, 'playing');
  assert.deepEqual(tour.rounds[0].map((m) => m.players), [['alice', 'bruno'], ['carla']]);
  assert.equal(tour.rounds[0][1].status, 'bye');
  assert.equal((await c.post('tournament/join', { id: made.id })).json.tournament.registered, true, 'already in: answered');
  const late = await player(request, 'dina');
  assert.equal((await late.post('tournament/join', { id: made.id })).json.error, 'tournament-started');

  // Round one: bruno gives up, alice goes on to meet carla.
  const first = tour.rounds[0][0].matchId;
  assert.equal((await a.get(`match?id=${first}`)).json.match.tournamentId, made.id);
  await concede(b, first);
  await settle();
  tour = (await a.get('lobby')).json.tournaments.find((x) => x.id === made.id);
  assert.equal(tour.rounds[0][0].winner, 'alice');
  assert.deepEqual(tour.rounds[1][0].players, ['alice', 'carla']);
  await concede(a, tour.rounds[1][0].matchId);
  await settle();
  tour = (await c.get('lobby')).json.tournaments.find((x) => x.id === made.id);
  assert.equal(tour.status, 'finished');
  assert.equal(tour.champion, 'carla');

  const again = (await a.post('tournament/rematch', { id: made.id })).json.tournament;
  assert.notEqual(again.id, made.id);
  assert.equal(again.status, 'playing');
  assert.equal(again.players.length, 3);
  assert.equal((await a.post('tournament/rematch', { id: again.id })).json.error, 'tournament-not-finished');
  assert.equal((await a.post('tournament/join', { id: 'not-a-uuid' })).status, 404);
});

test('a partner request seats the partner across; candidates are the room members not seated', async (t) => {
  const { request } = await withServer(t);
  const a = await player(request, 'alice');
  const b = await player(request, 'bruno');
  const ludo = (await a.post('create', { game: 'ludo', seats: 2 })).json.match;
  assert.equal((await a.post('partner', { id: ludo.id, targetRef: b.id })).json.error, 'no-partners-in-game');
  const tarneeb = (await a.post('create', { game: 'tarneeb' })).json.match;
  assert.equal((await a.post('partner', { id: tarneeb.id, targetRef: b.id })).json.ok, true, 'Tarneeb has partners too');
  const m = (await a.post('create', { game: 'jackaroo' })).json.match;
  const names = (await a.get(`candidates?id=${m.id}`)).json.candidates.map((x) => x.username);
  assert.ok(names.includes('bruno') && !names.includes('alice'), names.join());
  assert.equal((await a.post('partner', { id: m.id, targetRef: 'nobody' })).json.error, 'user-not-found');

  const asked = (await a.post('partner', { id: m.id, targetRef: b.id })).json;
  const invite = (await b.events()).find((e) => e.type === 'gamesPartnerInvite' && e.matchId === m.id);
  assert.equal(invite.inviteId, asked.requestId);
  assert.equal(invite.matchId, m.id);
  assert.equal(invite.kind, 'jackaroo');
  assert.equal((await a.post('partner/reply', { id: m.id, requestId: asked.requestId, accept: true })).json.error, 'partner-request-not-found',
    'only the asked user answers');
  const seated = (await b.post('partner/reply', { id: m.id, requestId: asked.requestId, inviteId: asked.requestId, accept: true })).json;
  assert.equal(seated.accepted, true);
  assert.equal(seated.matchId, m.id);
  assert.equal(seated.match.you, 2);
  assert.equal((await b.post('partner/reply', { id: m.id, requestId: asked.requestId, accept: true })).status, 404, 'once');

  assert.equal((await b.post('sit', { id: m.id, seat: 2 })).json.error, 'seat-taken');
  assert.equal((await b.post('sit', { id: m.id, seat: 9 })).json.error, 'bad-seat');
  assert.equal((await b.post('sit', { id: m.id, seat: 1 })).json.match.you, 1);
  assert.equal((await b.post('watch', { id: ludo.id, watching: true })).json.match.watchers, 1);
});

test('official tournaments: sign-in before registration, check-in, named matches', async (t) => {
  const { request } = await withServer(t);
  const a = await player(request, 'alice');
  const b = await player(request, 'bruno');
  const list = (await a.get('official/list')).json.tournaments;
  const cup = list.find((x) => x.game === 'chess');
  assert.equal(cup.linked, false);
  assert.equal((await a.post('official/register', { id: cup.id })).json.error, 'tournament-google-required');
  assert.equal((await a.post('official/checkin', { id: cup.id })).json.error, 'not-registered');

  // Both sign in through the stand-in provider.
  for (const p of [a, b]) {
    const start = (await p.post('official/google/start', {})).json;
    const u = new URL(start.authorizationUrl);
    const back = new URL((await request('GET', u.pathname + u.search)).headers.location);
    await request('GET', back.pathname + back.search);
    assert.equal((await p.post('official/google/poll', { flowId: start.flowId })).json.status, 'verified');
    const d = (await p.post('official/details', { id: cup.id })).json.tournament;
    assert.equal(d.linked, true);
    assert.equal((await p.post('official/register', { id: cup.id })).json.tournament.registered, true);
  }
  const start = (id) => request('POST', '/__control/games/official/start', { body: { id } });
  assert.equal((await start(cup.id)).json.error, 'not-enough-players');
  for (const p of [a, b]) assert.equal((await p.post('official/checkin', { id: cup.id })).json.tournament.checkedIn, true);
  const started = (await start(cup.id)).json;
  assert.deepEqual(started.matches, [`${cup.id}:r1:m1`]);
  const id = started.matches[0];
  const notice = (await b.events()).find((e) => e.type === 'gamesOfficialMatch');
  assert.equal(notice.officialMatchId, id);
  assert.equal((await a.post('official/register', { id: cup.id })).json.tournament.registered, true, 'already in');

  // The official match is played through its own commands; others cannot reach it.
  let m = (await a.post('official/match', { id })).json.match;
  assert.equal(m.officialId, id);
  assert.equal(m.game, 'chess');
  const outsider = await player(request, 'carla');
  assert.equal((await outsider.post('official/match', { id })).status, 403);
  assert.equal((await a.post('official/match', { id: `${cup.id}:r9:m9` })).status, 404);
  const white = m.you === 0 ? a : b;
  m = (await white.post('official/action', { id, revision: m.revision, operationId: crypto.randomUUID(), move: { from: 'e2', to: 'e4' } })).json.match;
  assert.equal(m.revision, 3);
  assert.equal((await a.get('lobby')).json.tables.length, 0, 'official matches are not room tables');
  assert.equal((await a.post('official/schedule', { id, at: 'soon' })).json.error, 'bad-time');
  assert.equal((await a.post('official/schedule', { id, at: '2026-12-28T20:00' })).json.scheduledAt, '2026-12-28T20:00');

  // White gives up: black is the champion of a two-player cup.
  await concede(white, m.id);
  await settle();
  const d = (await a.post('official/details', { id: cup.id })).json.tournament;
  assert.equal(d.status, 'finished');
  assert.equal(d.champion, white === a ? 'bruno' : 'alice');
});

test('official team tournament: two teams per table, partners across, a bye and a champion team', async (t) => {
  const { request } = await withServer(t);
  const names = ['alice', 'bruno', 'carla', 'dana', 'emil', 'farah', 'gus'];
  const ps = [];
  for (const n of names) {
    await request('POST', '/__control/games/official/link', { body: { username: n } });
    ps.push(await player(request, n));
  }
  const [a, b, c, d, e, f, g] = ps;
  const pairs = (await a.get('official/list')).json.tournaments.find((x) => x.teams);
  const team = (p, body) => p.post('official/team', { id: pairs.id, ...body });
  const start = () => request('POST', '/__control/games/official/start', { body: { id: pairs.id } });
  for (const p of ps) await p.post('official/register', { id: pairs.id });
  // Teams: alice+bruno, carla+dana, emil+farah; gus has no partner and is left out.
  for (const [x, y] of [[a, b], [c, d], [e, f]]) {
    const code = (await team(x, { operation: 'create' })).json.tournament.team.code;
    await team(y, { operation: 'join', code });
  }
  for (const p of [a, b, c, g]) await p.post('official/checkin', { id: pairs.id });
  assert.equal((await start()).json.error, 'not-enough-teams', 'a team plays only with both players checked in');
  for (const p of [d, e, f]) await p.post('official/checkin', { id: pairs.id });
  const started = (await start()).json;
  assert.deepEqual(started.matches, [`${pairs.id}:r1:m1`, `${pairs.id}:r1:m2`]);
  assert.equal((await team(g, { operation: 'create' })).json.error, 'registration-closed');

  const id = started.matches[0];
  for (const p of [a, b, c, d]) assert.ok((await p.events()).some((x) => x.type === 'gamesOfficialMatch' && x.officialMatchId === id), p.name);
  assert.equal((await e.post('official/match', { id })).status, 403, 'the team with the bye is not at this table');
  let m = (await a.post('official/match', { id })).json.match;
  assert.equal(m.game, 'jackaroo');
  assert.deepEqual(m.seats.map((s) => s.username), ['alice', 'carla', 'bruno', 'dana'], 'partners sit across');
  let details = (await a.post('official/details', { id: pairs.id })).json.tournament;
  assert.deepEqual(details.rounds[0].map((x) => [x.players, x.status, x.winner]),
    [[['alice & bruno', 'carla & dana'], 'playing', ''], [['emil & farah'], 'bye', 'emil & farah']]);
  assert.deepEqual(details.rounds[0][0].teams, [['alice', 'bruno'], ['carla', 'dana']]);

  // The player to move plays a card through the official commands.
  const mover = [a, c, b, d][m.state.turn];
  m = (await mover.post('official/match', { id })).json.match;
  const legal = m.state.legal.find((x) => x.moves.length);
  const move = legal ? { card: legal.card, move: legal.moves[0] } : { card: m.state.legal[0].card, burn: true };
  const played = (await mover.post('official/action', { id, revision: m.revision, operationId: crypto.randomUUID(), move })).json;
  assert.equal(played.ok, true, JSON.stringify(played));
  assert.equal(played.match.revision, m.revision + 1);

  // Bruno (seat 2) gives up: his team loses, not only he.
  await concede(b, m.id);
  await settle();
  details = (await a.post('official/details', { id: pairs.id })).json.tournament;
  assert.equal(details.rounds[0][0].winner, 'carla & dana');
  assert.equal(details.rounds.length, 2);
  const final = details.rounds[1][0];
  assert.deepEqual(final.players, ['carla & dana', 'emil & farah']);
  assert.equal(final.you, false);

  // The final: emil (seat 1) gives up, the team of carla and dana is the champion.
  const fm = (await f.post('official/match', { id: final.id })).json.match;
  assert.deepEqual(fm.seats.map((s) => s.username), ['carla', 'emil', 'dana', 'farah']);
  await concede(e, fm.id);
  await settle();
  details = (await g.post('official/details', { id: pairs.id })).json.tournament;
  assert.equal(details.status, 'finished');
  assert.equal(details.champion, 'carla & dana');
});
