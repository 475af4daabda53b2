// Ludo rules: entering on a 6, moving, captures and safe squares, blocks, the exact finish,
// extra rolls, the third 6 and the win.
import test from 'node:test';
import assert from 'node:assert/strict';

import { HOME, ludoLegalTokens, ludoMove, ludoRoll, ludoSafe, ludoSquare, newLudo } from '../src/games/ludo.js';

// A game with the tokens placed: positions[seat] = four progress values.
function game(count, positions, turn = 0) {
  const g = newLudo(count);
  positions.forEach((tokens, i) => { g.players[i].tokens = [...tokens]; });
  g.turn = turn;
  return g;
}

test('seats, colours and squares', () => {
  assert.deepEqual(newLudo(2).players.map((p) => p.colourName), ['red', 'yellow']);
  assert.equal(newLudo(4).players.length, 4);
  assert.throws(() => newLudo(1));
  assert.throws(() => newLudo(5));
  assert.equal(ludoSquare(0, 0), 0);
  assert.equal(ludoSquare(2, 0), 26);
  assert.equal(ludoSquare(3, 50), (39 + 50) % 52);
  assert.equal(ludoSquare(0, 51), null);
  assert.equal(ludoSquare(0, -1), null);
  for (const s of [0, 8, 13, 21, 26, 34, 39, 47]) assert.ok(ludoSafe(s), `${s}`);
  for (const s of [1, 7, 9, 12, 51]) assert.ok(!ludoSafe(s), `${s}`);
});

test('a roll decides the legal tokens; no move passes the turn', () => {
  const cases = [
    // [tokens of seat 0, dice, legal tokens, turn after the roll]
    [[-1, -1, -1, -1], 5, [], 1],
    [[-1, -1, -1, -1], 6, [0, 1, 2, 3], 0],
    [[10, -1, -1, -1], 3, [0], 0],
    [[53, -1, -1, HOME], 3, [0], 0],  // exactly home
    [[54, -1, -1, HOME], 3, [], 1],   // past home is not a move
    [[54, 20, -1, HOME], 6, [1, 2], 0],
  ];
  for (const [tokens, dice, legal, turn] of cases) {
    const g = game(2, [tokens, [-1, -1, -1, -1]]);
    assert.equal(ludoRoll(g, dice), null);
    assert.deepEqual(ludoLegalTokens(g), turn === 0 ? legal : [], `${tokens} ${dice}`);
    assert.equal(g.turn, turn, `${tokens} ${dice}`);
  }
});

test('moves, captures, safe squares and blocks', () => {
  // Red (seat 0) at progress 10 rolls 4 onto square 14, where yellow (seat 1, start 26) stands at
  // progress 40 (square 14): captured, and red rolls again.
  let g = game(2, [[10, -1, -1, -1], [40, -1, -1, -1]]);
  ludoRoll(g, 4);
  assert.equal(ludoMove(g, 0), null);
  assert.deepEqual(g.players[1].tokens, [-1, -1, -1, -1]);
  assert.equal(g.turn, 0);
  assert.equal(g.phase, 'roll');

  // On a safe square (8) nobody is captured, and the turn passes.
  g = game(2, [[4, -1, -1, -1], [34, -1, -1, -1]]);
  ludoRoll(g, 4);
  ludoMove(g, 0);
  assert.deepEqual(g.players[1].tokens, [34, -1, -1, -1]);
  assert.equal(g.turn, 1);

  // Two yellow tokens on square 14 form a block.
  g = game(2, [[10, -1, -1, -1], [40, 40, -1, -1]]);
  ludoRoll(g, 4);
  ludoMove(g, 0);
  assert.deepEqual(g.players[1].tokens, [40, 40, -1, -1]);

  // Entering on a 6 captures a lone opponent on the start square? No: start squares are safe.
  g = game(2, [[-1, -1, -1, -1], [26, -1, -1, -1]]);
  ludoRoll(g, 6);
  ludoMove(g, 0);
  assert.deepEqual(g.players[0].tokens, [0, -1, -1, -1]);
  assert.deepEqual(g.players[1].tokens, [26, -1, -1, -1]);
  assert.equal(g.turn, 0, 'a 6 rolls again');

  // Errors: moving before rolling, an illegal token, rolling twice, a bad dice value.
  g = game(2, [[10, -1, -1, -1], [-1, -1, -1, -1]]);
  assert.equal(ludoMove(g, 0), 'not-moving');
  assert.equal(ludoRoll(g, 7), 'bad-dice');
  ludoRoll(g, 2);
  assert.equal(ludoRoll(g, 2), 'not-rolling');
  assert.equal(ludoMove(g, 1), 'illegal-move');
});

test('the third 6 in a row ends the turn', () => {
  const g = game(2, [[10, -1, -1, -1], [-1, -1, -1, -1]]);
  ludoRoll(g, 6); ludoMove(g, 0);
  ludoRoll(g, 6); ludoMove(g, 0);
  assert.equal(g.turn, 0);
  ludoRoll(g, 6);
  assert.equal(g.turn, 1);
  assert.deepEqual(g.players[0].tokens, [22, -1, -1, -1]);
});

test('the last token home wins and ends the game', () => {
  const g = game(3, [[HOME, HOME, HOME, 52], [5, -1, -1, -1], [-1, -1, -1, -1]]);
  ludoRoll(g, 4);
  assert.equal(ludoMove(g, 3), null);
  assert.equal(g.winner, 0);
  assert.equal(ludoRoll(g, 3), 'game-over');
  assert.deepEqual(ludoLegalTokens(g), []);
});

test('a whole game plays to its end with a seeded dice', () => {
  for (const players of [2, 3, 4]) {
    let seed = players * 7919;
    const dice = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return 1 + (seed % 6); };
    const g = newLudo(players);
    let steps = 0;
    while (g.winner < 0 && steps < 20000) {
      assert.equal(ludoRoll(g, dice()), null);
      const legal = ludoLegalTokens(g);
      if (legal.length) assert.equal(ludoMove(g, legal[steps % legal.length]), null);
      steps++;
    }
    assert.ok(g.winner >= 0, `${players} players: no winner after ${steps} turns`);
    assert.ok(g.players[g.winner].tokens.every((t) => t === HOME));
  }
});
