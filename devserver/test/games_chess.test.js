// Chess through the rules library: turns, illegal moves, mate, stalemate and promotion.
import test from 'node:test';
import assert from 'node:assert/strict';

import { chessMove, chessView, newChess } from '../src/games/chess.js';

test('turns and illegal moves are refused', () => {
  const g = newChess();
  assert.equal(chessMove(g, 1, { san: 'e5' }), 'not-your-turn');
  assert.equal(chessMove(g, 0, { san: 'e5' }), 'illegal-move');
  assert.equal(chessMove(g, 0, { from: 'e2', to: 'e5' }), 'illegal-move');
  assert.equal(chessMove(g, 0, null), 'illegal-move');
  assert.equal(chessMove(g, 0, { from: 'e2', to: 'e4' }), null);
  assert.equal(chessView(g).turn, 1);
  assert.equal(chessView(newChess()).legalMoves.length, 20);
});

test('mate, stalemate and promotion end or change the game', () => {
  const mate = newChess();
  for (const [seat, san] of [[0, 'f3'], [1, 'e5'], [0, 'g4'], [1, 'Qh4#']]) assert.equal(chessMove(mate, seat, { san }), null);
  assert.equal(mate.result, 'black');
  assert.equal(chessMove(mate, 0, { san: 'a3' }), 'game-over');
  assert.deepEqual(chessView(mate).legalMoves, []);

  const check = newChess();
  for (const [seat, san] of [[0, 'e4'], [1, 'f5'], [0, 'Qh5+']]) assert.equal(chessMove(check, seat, { san }), null);
  assert.equal(check.result, '');
  assert.equal(chessView(check).check, true);
  const stale2 = { fen: '7k/8/5QK1/8/8/8/8/8 w - - 0 1', history: [], result: '' };
  assert.equal(chessMove(stale2, 0, { san: 'Qf7' }), null);
  assert.equal(stale2.result, 'draw');

  const promo = { fen: '8/P7/8/8/8/8/8/k6K w - - 0 1', history: [], result: '' };
  assert.equal(chessMove(promo, 0, { from: 'a7', to: 'a8', promotion: 'n' }), null);
  assert.match(promo.fen, /^N7\//);
});
