// Game tables through the API: the lobby, create, join, invitations, start, moves with revisions
// and operation ids, the held match poll, bots, leaving, and a Ludo game played to its end.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';

import { gamesPlayer } from './games_helpers.js';
import { withServer } from './helpers.js';

const player = gamesPlayer;

const dice = (request, values) => request('POST', '/__control/games/dice', { body: { values } });

test('a table is made, joined by invitation and started; moves are checked', async (t) => {
  const { request } = await withServer(t);
  const a = await player(request, 'alice');
  const b = await player(request, 'bruno');

  const lobby = (await a.get('lobby')).json;
  assert.deepEqual(lobby.games.filter((g) => g.playable).map((g) => g.id), ['ludo', 'jackaroo', 'chess', 'tarneeb', 'trix', 'hand']);
  assert.equal((await a.post('create', { game: 'poker' })).json.error, 'game-not-playable');
  assert.equal((await a.post('create', { game: 'ludo', seats: 5 })).json.error, 'bad-seats');

  const created = (await a.post('create', { game: 'ludo', seats: 2 })).json.match;
  assert.match(created.id, /^[0-9a-f]{32}$/);
  assert.equal(created.you, 0);
  assert.equal((await b.get('lobby')).json.tables.length, 1);
  assert.ok((await b.events()).some((e) => e.type === 'games' && e.action === 'tables'));

  assert.equal((await a.post('start', { id: created.id })).json.error, 'not-enough-players');
  assert.equal((await b.post('invite/reply', { id: created.id, accept: true })).json.error, 'not-invited');
  assert.equal((await a.post('invite', { id: created.id, targetId: b.id })).json.invited, 1);
  const invite = (await b.events()).find((e) => e.type === 'gamesInvite');
  assert.equal(invite.matchId, created.id);
  assert.equal(invite.fromName, 'alice');
  const joined = (await b.post('invite/reply', { id: created.id, accept: true })).json;
  assert.equal(joined.accepted, true);
  assert.equal(joined.match.you, 1);
  assert.equal((await b.post('start', { id: created.id })).json.error, 'not-table-owner');

  let m = (await a.post('start', { id: created.id })).json.match;
  assert.equal(m.status, 'playing');
  assert.equal(m.turn, 0);
  const act = (who, move, over = {}) => who.post('action', { id: m.id, revision: m.revision, operationId: crypto.randomUUID(), move, ...over });

  assert.equal((await act(b, { type: 'roll' })).json.error, 'not-your-turn');
  assert.equal((await act(a, { type: 'roll' }, { revision: m.revision - 1 })).json.error, 'stale-revision');
  await dice(request, [6]);
  const op = crypto.randomUUID();
  const rolled = (await act(a, { type: 'roll' }, { operationId: op })).json;
  assert.equal(rolled.ok, true);
  assert.equal(rolled.match.state.dice, 6);
  assert.deepEqual(rolled.match.state.legalTokens, [0, 1, 2, 3]);
  // The same operation again is answered, not played twice.
  const again = (await act(a, { type: 'roll' }, { operationId: op })).json;
  assert.equal(again.ok, true);
  assert.equal(again.match.revision, rolled.match.revision);
  m = rolled.match;
  assert.equal((await act(a, { type: 'move', token: 9 })).json.error, 'illegal-move');
  m = (await act(a, { type: 'move', token: 0 })).json.match;
  assert.deepEqual(m.state.players[0].tokens, [0, -1, -1, -1]);
  assert.equal((await request('GET', `/api/v1/room/games/match?id=${m.id}`)).status, 401);
  assert.equal((await a.get('match?id=ffffffffffffffffffffffffffffffff')).status, 404);
});

test('the match poll is held until the other player moves', async (t) => {
  const { request } = await withServer(t);
  const a = await player(request, 'alice');
  const b = await player(request, 'bruno');
  const id = (await a.post('create', { game: 'chess' })).json.match.id;
  await b.post('join', { id });
  const m = (await a.post('start', { id })).json.match;
  const started = Date.now();
  const held = b.get(`match?id=${id}&after=${m.revision}&waitMs=5000`);
  await new Promise((r) => setTimeout(r, 150));
  await a.post('action', { id, revision: m.revision, operationId: crypto.randomUUID(), move: { from: 'e2', to: 'e4' } });
  const seen = (await held).json.match;
  const ms = Date.now() - started;
  assert.ok(ms >= 140 && ms < 1500, `held ${ms} ms`);
  assert.equal(seen.revision, m.revision + 1);
  assert.deepEqual(seen.state.history, ['e4']);
  assert.equal(seen.turn, 1);
  const quick = (await b.get(`match?id=${id}&after=${m.revision}&waitMs=5000`)).json.match;
  assert.equal(quick.revision, seen.revision, 'a newer revision is answered at once');
  // Leaving a running game gives it up.
  const left = (await a.post('leave', { id })).json.match;
  assert.equal(left.status, 'finished');
  assert.deepEqual(left.winners, [1]);
});

test('two players play Ludo to its end through the API', async (t) => {
  const { request } = await withServer(t);
  const a = await player(request, 'alice');
  const b = await player(request, 'bruno');
  const id = (await a.post('create', { game: 'ludo', seats: 2 })).json.match.id;
  await b.post('join', { id });
  let m = (await a.post('start', { id })).json.match;
  const seats = [a, b];
  let seed = 12345;
  const values = [];
  for (let i = 0; i < 3000; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    values.push(1 + ((seed >> 16) % 6));
  }
  await dice(request, values);
  let moves = 0;
  while (m.status === 'playing' && moves < 6000) {
    const who = seats[m.turn];
    let move;
    if (m.state.phase === 'roll') {
      move = { type: 'roll' };
    } else {
      move = { type: 'move', token: m.state.legalTokens[0] };
    }
    const r = (await who.post('action', { id, revision: m.revision, operationId: crypto.randomUUID(), move })).json;
    assert.equal(r.ok, true, JSON.stringify(r).slice(0, 300));
    m = r.match;
    moves++;
  }
  assert.equal(m.status, 'finished');
  assert.equal(m.winners.length, 1);
  assert.ok(m.state.players[m.winners[0]].tokens.every((x) => x === 56));
  assert.equal((await a.get('lobby')).json.tables.length, 0, 'a finished table leaves the lobby');
});

test('bots fill the free seats and play their turns', async (t) => {
  const { request } = await withServer(t);
  const a = await player(request, 'alice');
  const id = (await a.post('create', { game: 'ludo', seats: 3 })).json.match.id;
  const m = (await a.post('fill-bots', { id, startWhenReady: true })).json.match;
  assert.equal(m.status, 'playing');
  assert.deepEqual(m.seats.map((s) => s.bot), [false, true, true]);
  await dice(request, [1]);  // no token can enter: the turn passes to the bots
  const r = (await a.post('action', { id, revision: m.revision, operationId: crypto.randomUUID(), move: { type: 'roll' } })).json;
  assert.equal(r.match.turn, 1);
  const later = (await a.get(`match?id=${id}&after=${r.match.revision}&waitMs=3000`)).json.match;
  assert.ok(later.revision > r.match.revision, 'a bot played');
});

test('Jackaroo: four seats, each hand seen only by its player, a card played by the seat to move', async (t) => {
  const { request } = await withServer(t);
  const a = await player(request, 'alice');
  assert.equal((await a.post('create', { game: 'jackaroo', seats: 2 })).json.error, 'bad-seats');
  const id = (await a.post('create', { game: 'jackaroo' })).json.match.id;
  let m = (await a.post('fill-bots', { id, startWhenReady: true })).json.match;
  assert.equal(m.status, 'playing');
  assert.equal(m.state.hand.length, 4);
  assert.deepEqual(m.state.players.map((p) => p.cards), [4, 4, 4, 4]);
  assert.equal(JSON.stringify(m.state).match(/"hand"/g).length, 1, 'no other hand in the view');
  // The bots play until it is alice's turn (seat 0), then she plays a card.
  for (let i = 0; i < 20 && m.turn !== 0; i++) m = (await a.get(`match?id=${id}&after=${m.revision}&waitMs=3000`)).json.match;
  assert.equal(m.turn, 0);
  const choice = m.state.legal.find((c) => c.moves.length);
  const play = choice ? { card: choice.card, move: choice.moves[0] } : { card: m.state.hand[0], burn: true };
  const r = (await a.post('action', { id, revision: m.revision, operationId: crypto.randomUUID(), move: play })).json;
  assert.equal(r.ok, true, JSON.stringify(r));
  assert.equal(r.match.state.hand.length, 3);
  assert.equal(r.match.turn, 1);
});
