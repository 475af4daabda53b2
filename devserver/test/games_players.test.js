// Around a running match: reactions through the held poll, seat portraits, a bot playing on for a
// player who left and their return, the games config, official reactions and tournament teams.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';

import { login, withServer } from './helpers.js';

async function player(request, username, avatar = 3) {
  const r = await login(request, { username, avatar });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const headers = { 'x-ivra-session-id': r.json.sessionId, 'x-ivra-private-token': r.json.privateMediaAuthToken,
    'x-ivra-games-features': 'hand-jackaroo' };
  return {
    name: username,
    get: (p) => request('GET', `/api/v1/room/games/${p}`, { headers }),
    post: (p, body) => request('POST', `/api/v1/room/games/${p}`, { headers, body }),
  };
}

async function table(request, game, names) {
  const ps = [];
  for (const n of names) ps.push(await player(request, n));
  const id = (await ps[0].post('create', { game, seats: names.length })).json.match.id;
  for (const p of ps.slice(1)) await p.post('join', { id });
  const m = (await ps[0].post('start', { id })).json.match;
  assert.equal(m.status, 'playing');
  return { ps, id, m };
}

test('a reaction wakes the held poll without a new revision; codes and seats are checked', async (t) => {
  const { request } = await withServer(t);
  const { ps: [a, b], id, m } = await table(request, 'chess', ['alice', 'bruno']);
  assert.equal(m.reactionVersion, 0);

  const started = Date.now();
  const held = b.get(`match?id=${id}&after=${m.revision}&afterReaction=0&waitMs=5000`);
  await new Promise((r) => setTimeout(r, 100));
  const op = crypto.randomUUID();
  const sent = (await a.post('react', { id, code: 'clap', operationId: op })).json.match;
  const seen = (await held).json.match;
  assert.ok(Date.now() - started < 1500, 'the poll answered on the reaction');
  assert.equal(seen.revision, m.revision, 'a reaction is not a move');
  assert.equal(seen.reactionVersion, 1);
  assert.deepEqual(seen.reactions, [{ version: 1, seat: sent.you, username: 'alice', code: 'clap' }]);

  // The same operation again is one reaction; a poll that has seen it waits again.
  assert.equal((await a.post('react', { id, code: 'clap', operationId: op })).json.match.reactionVersion, 1);
  const t0 = Date.now();
  await b.get(`match?id=${id}&after=${m.revision}&afterReaction=1&waitMs=200`);
  assert.ok(Date.now() - t0 >= 180, 'nothing new: held');

  const cases = [
    [a, { id, code: 'poop', operationId: 'x' }, 400, 'bad-reaction'],
    [a, { id, code: 'wow', operationId: '' }, 400, 'invalid-operation'],
    [a, { id: 'f'.repeat(32), code: 'wow', operationId: 'y' }, 404, 'match-not-found'],
  ];
  const carla = await player(request, 'carla');
  cases.push([carla, { id, code: 'wow', operationId: 'z' }, 403, 'not-at-table']);
  for (const [who, body, status, error] of cases) {
    const r = await who.post('react', body);
    assert.deepEqual([r.status, r.json.error], [status, error], JSON.stringify(body));
  }
  // A watcher may react.
  await carla.post('watch', { id, watching: true });
  assert.equal((await carla.post('react', { id, code: 'wow', operationId: 'z' })).json.match.reactionVersion, 2);
  assert.equal((await carla.post('react', { id, code: 'wow', operationId: 'z2' })).json.match.reactions.at(-1).seat, -1);
});

test('a player who leaves a game of three is replaced by a bot and may return; portraits', async (t) => {
  const { request } = await withServer(t);
  const { ps: [a, b, c], id } = await table(request, 'ludo', ['alice', 'bruno', 'carla']);
  const left = (await b.post('leave', { id })).json.match;
  assert.equal(left.status, 'playing', 'the game goes on');
  assert.deepEqual([left.seats[1].bot, left.seats[1].away, left.you, left.awaySeat], [true, true, -1, 1]);
  assert.equal((await a.get(`match?id=${id}`)).json.match.awaySeat, -1);

  const portrait = (await a.get(`portrait?id=${id}&seat=1`)).json;
  assert.deepEqual([portrait.bot, portrait.away, portrait.username], [true, true, 'Bot 2']);
  const human = (await c.get(`portrait?id=${id}&seat=0`)).json;
  assert.deepEqual([human.username, human.bot, human.avatar], ['alice', false, 3]);
  assert.equal((await a.get(`portrait?id=${id}&seat=3`)).json.error, 'bad-seat');
  assert.equal((await a.get(`portrait?id=${id}&seat=x`)).json.error, 'bad-seat');

  assert.equal((await a.post('return', { id, seat: 1 })).json.error, 'not-your-seat');
  assert.equal((await b.post('return', { id, seat: 2 })).json.error, 'not-your-seat');
  assert.equal((await b.post('return', { id, seat: -1 })).json.error, 'bad-seat');
  const back = (await b.post('return', { id, seat: 1 })).json.match;
  assert.deepEqual([back.you, back.seats[1].username, back.seats[1].bot], [1, 'bruno', false]);
  assert.equal((await b.post('return', { id, seat: 1 })).json.error, 'not-your-seat', 'only once');

  // When everyone has left, the game ends without winners.
  for (const p of [a, b]) await p.post('leave', { id });
  const last = (await c.post('leave', { id })).json.match;
  assert.equal(last.status, 'finished');
  assert.deepEqual(last.winners, []);
  assert.equal((await b.post('return', { id, seat: 1 })).json.error, 'match-not-playing');
});

test('the games config names the accepted reactions and the announced features', async (t) => {
  const { request } = await withServer(t);
  const a = await player(request, 'alice');
  const on = (await a.post('config', { enabled: true })).json;
  assert.equal(on.enabled, true);
  assert.ok(on.reactions.includes('clap') && on.reactions.includes('laugh'));
  assert.deepEqual(on.features, ['hand-jackaroo']);
  assert.deepEqual((await a.post('config', {})).json.reactions, []);
});

test('official reactions and the teams of a team tournament', async (t) => {
  const { request } = await withServer(t);
  const [a, b, c, d] = [await player(request, 'alice'), await player(request, 'bruno'), await player(request, 'carla'), await player(request, 'dana')];
  for (const n of ['alice', 'bruno', 'carla', 'dana']) await request('POST', '/__control/games/official/link', { body: { username: n } });
  const list = (await a.get('official/list')).json.tournaments;
  const cup = list.find((x) => x.game === 'chess');
  const pairs = list.find((x) => x.teams);
  assert.ok(pairs, 'a team tournament is offered');

  for (const p of [a, b]) {
    await p.post('official/register', { id: cup.id });
    await p.post('official/checkin', { id: cup.id });
  }
  const id = (await request('POST', '/__control/games/official/start', { body: { id: cup.id } })).json.matches[0];
  const r = (await a.post('official/react', { id, code: 'love', operationId: 'o1' })).json.match;
  assert.deepEqual(r.reactions.map((x) => x.code), ['love']);
  assert.equal((await c.post('official/react', { id, code: 'love', operationId: 'o2' })).status, 403);

  const team = (p, body) => p.post('official/team', { id: pairs.id, ...body });
  assert.equal((await team(a, { operation: 'create' })).json.error, 'not-registered');
  for (const p of [a, b, c, d]) assert.equal((await p.post('official/register', { id: pairs.id })).json.tournament.registered, true);
  assert.equal((await a.post('official/team', { id: cup.id, operation: 'create' })).json.error, 'not-a-team-tournament');
  const made = (await team(a, { operation: 'create' })).json.tournament.team;
  assert.match(made.code, /^[0-9A-F]{8}$/);
  assert.deepEqual(made.members, ['alice']);
  assert.equal((await team(a, { operation: 'create' })).json.tournament.team.code, made.code, 'one team per player');
  const joined = (await team(b, { operation: 'join', code: made.code.toLowerCase() })).json.tournament.team;
  assert.deepEqual(joined, { code: made.code, members: ['alice', 'bruno'] });
  assert.equal((await team(c, { operation: 'join', code: made.code })).json.error, 'team-full');
  assert.equal((await team(c, { operation: 'join', code: 'ZZZ' })).json.error, 'team-not-found');
  assert.equal((await team(c, { operation: 'swap' })).json.error, 'bad-operation');
  assert.equal((await team(b, { operation: 'leave' })).json.tournament.team, null);
  assert.deepEqual((await a.post('official/details', { id: pairs.id })).json.tournament.team.members, ['alice']);
  assert.equal((await team(c, { operation: 'join', code: made.code })).json.tournament.team.members.length, 2);
});
