// Jackaroo rules: dealing, entering on A and K, moves of each card, the 4 backward, the 5 on any
// marble, the split 7, the jack's swap, captures, guarded start squares, the home squares, burning
// a card, playing the partner's marbles, and whole games to their end.
import test from 'node:test';
import assert from 'node:assert/strict';

import { jackarooPlay, jackarooView, legalMoves, newJackaroo, squareOf } from '../src/games/jackaroo.js';

function seeded(seed) {
  return () => { seed = (seed * 1103515245 + 12345) % 2147483648; return (seed >> 8) / 8388608; };
}
// A game with marbles placed and seat 0 to move holding the given card.
function game(marbles, card, hand = [card]) {
  const g = newJackaroo(seeded(1));
  marbles.forEach((m, i) => { g.players[i].marbles = [...m]; });
  g.turn = 0;
  g.players[0].hand = [...hand];
  return g;
}
const none = [-1, -1, -1, -1];
const kinds = (moves) => moves.map((m) => `${m.kind}:${m.seat}.${m.index ?? ''}${m.steps === undefined ? '' : m.steps < 0 ? m.steps : `+${m.steps}`}`).sort();

test('a deal gives four cards each and the seat after the dealer starts', () => {
  const g = newJackaroo(seeded(7));
  assert.deepEqual(g.players.map((p) => p.hand.length), [4, 4, 4, 4]);
  assert.equal(g.deck.length, 36);
  assert.equal(g.turn, 1);
  assert.equal(new Set(g.players.flatMap((p) => p.hand)).size, 16);
  assert.deepEqual(jackarooView(g, 2).hand, g.players[2].hand);
  assert.deepEqual(jackarooView(g, 2).legal, [], 'only the seat to move sees its moves');
});

test('what each card allows', () => {
  const cases = [
    // [own marbles, others (seat 1), card, expected moves]
    [none, none, 'AS', ['enter:0.0']],
    [none, none, 'KS', ['enter:0.0']],
    [none, none, '5S', []],
    [[10, -1, -1, -1], none, 'AS', ['enter:0.1', 'move:0.0+1', 'move:0.0+11']],
    [[0, -1, -1, -1], none, 'KS', ['move:0.0+13']],  // the own start is taken by a guard
    [[10, -1, -1, -1], none, '4S', ['move:0.0-4']],
    [[77, -1, -1, -1], none, '4S', []],               // nothing moves backward out of home
    [[70, -1, -1, -1], none, '9S', ['move:0.0+9']],   // to 79, the last home square
    [[70, -1, -1, -1], none, '10S', []],              // past it
    [[20, -1, -1, -1], [5, -1, -1, -1], '5S', ['move:0.0+5', 'move:1.0+5']],
    [[20, -1, -1, -1], [0, -1, -1, -1], 'JS', []],    // a guard cannot be swapped
    [[20, -1, -1, -1], [5, -1, -1, -1], 'JS', ['swap:0.0']],
  ];
  for (const [own, other, card, expected] of cases) {
    const g = game([own, other, none, none], card);
    assert.deepEqual(kinds(legalMoves(g, 0, card)), expected.sort(), `${own} ${other} ${card}`);
  }
});

test('the seven splits and a guarded start square stops passing', () => {
  let g = game([[10, 30, -1, -1], none, none, none], '7S');
  const moves = legalMoves(g, 0, '7S');
  assert.equal(moves.filter((m) => m.kind === 'move').length, 2);
  assert.equal(moves.filter((m) => m.kind === 'split').length, 12);  // 1..6 with either marble first
  const split = moves.find((m) => m.kind === 'split' && m.moves[0].index === 0 && m.moves[0].steps === 3);
  assert.equal(jackarooPlay(g, 0, { card: '7S', move: split }), null);
  assert.deepEqual(g.players[0].marbles, [13, 34, -1, -1]);

  // Seat 1's marble on its own start (square 19) blocks seat 0's marble at 15.
  g = game([[15, -1, -1, -1], [0, -1, -1, -1], none, none], '8S');
  assert.deepEqual(legalMoves(g, 0, '8S'), []);
  assert.equal(squareOf(1, 0), 19);
});

test('captures, swaps and errors', () => {
  // Seat 0 at 12 plays an 8 onto square 20, where seat 2's marble stands (58 from its start, 38).
  let g = game([[12, -1, -1, -1], none, [58, -1, -1, -1], none], '8S');
  assert.equal(jackarooPlay(g, 0, { card: '8S', move: { kind: 'move', seat: 0, index: 0, steps: 8 } }), null);
  assert.deepEqual(g.players[2].marbles, none, 'even the partner is sent home');
  assert.equal(g.turn, 1);

  g = game([[20, -1, -1, -1], [5, -1, -1, -1], none, none], 'JS');
  assert.equal(jackarooPlay(g, 0, { card: 'JS', move: { kind: 'swap', seat: 0, index: 0, otherSeat: 1, otherIndex: 0 } }), null);
  assert.equal(squareOf(0, g.players[0].marbles[0]), 24);
  assert.equal(squareOf(1, g.players[1].marbles[0]), 20);

  g = game([none, none, none, none], '5S', ['5S', 'AS']);
  assert.equal(jackarooPlay(g, 1, { card: '5S', burn: true }), 'not-your-turn');
  assert.equal(jackarooPlay(g, 0, { card: '9S', burn: true }), 'card-not-in-hand');
  assert.equal(jackarooPlay(g, 0, { card: 'AS', burn: true }), 'card-has-a-move');
  assert.equal(jackarooPlay(g, 0, { card: 'AS', move: { kind: 'move', seat: 0, index: 0, steps: 1 } }), 'illegal-move');
  assert.equal(jackarooPlay(g, 0, { card: '5S', burn: true }), null);
  assert.deepEqual(g.players[0].hand, ['AS']);
});

test('a player with every marble home moves the partner\'s, and a team wins', () => {
  const g = game([[76, 77, 78, 79], none, [79, 78, 77, 70], none], '9S');
  assert.deepEqual(kinds(legalMoves(g, 0, '9S')), []);  // 70 + 9 = 79 is taken
  g.players[0].hand = ['6S'];
  assert.deepEqual(kinds(legalMoves(g, 0, '6S')), ['move:2.3+6']);
  assert.equal(jackarooPlay(g, 0, { card: '6S', move: { kind: 'move', seat: 2, index: 3, steps: 6 } }), null);
  assert.equal(g.winner, 0);
  assert.equal(jackarooPlay(g, 1, { card: g.players[1].hand[0], burn: true }), 'game-over');
});

test('whole games end with a winning team', () => {
  for (const seed of [3, 11, 29]) {
    const rng = seeded(seed);
    const g = newJackaroo(rng);
    let plays = 0;
    while (g.winner < 0 && plays < 20000) {
      const seat = g.turn;
      const hand = g.players[seat].hand;
      // Prefer the move that brings a marble furthest; burn when nothing moves.
      let best = null;
      for (const card of hand) for (const m of legalMoves(g, seat, card)) if (!best || rng() < 0.6) best = m;
      const err = best ? jackarooPlay(g, seat, { card: best.card, move: best }) : jackarooPlay(g, seat, { card: hand[0], burn: true });
      assert.equal(err, null);
      plays++;
    }
    assert.ok(g.winner >= 0, `seed ${seed}: no winner after ${plays} plays`);
  }
});
