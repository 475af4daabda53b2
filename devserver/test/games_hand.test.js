// Hand rules: the deal, melds (sets, runs with the ace low or high, jokers in gaps and at the
// ends) and their values, drawing, going down with 51, laying down and adding after it, going out,
// the stock shuffled again once and then the fewest points winning, and whole games with bots.
import test from 'node:test';
import assert from 'node:assert/strict';

import { findMelds, handBotMove, handPlay, handView, meldValue, newHand } from '../src/games/hand.js';

function seeded(seed) {
  return () => { seed = (seed * 1103515245 + 12345) % 2147483648; return (seed >> 8) / 8388608; };
}
const play = (g, seat, move) => assert.equal(handPlay(g, seat, move), null, JSON.stringify(move));

test('meld values', () => {
  const cases = [
    [['7H.0', '7S.0', '7D.1'], 21],
    [['KH.0', 'KS.0', 'KD.0', 'KC.1'], 40],
    [['AH.0', 'AS.0', 'X.0'], 33],            // a set with a joker
    [['7H.0', '7H.1', '7S.0'], null],         // the same suit twice in a set
    [['7H.0', '7S.0', '7D.0', '7C.0', 'X.1'], null],  // five in a set
    [['AH.0', '2H.0', '3H.0'], 6],            // the ace below the two counts 1
    [['QH.0', 'KH.0', 'AH.1'], 31],           // above the king 11
    [['KH.0', 'AH.0', '2H.0'], null],         // no turning the corner
    [['5S.0', 'X.0', '7S.0'], 18],            // a joker in the gap
    [['9S.0', '10S.0', 'X.2'], 29],           // at the top end: J
    [['QS.0', 'KS.0', 'X.3'], 31],            // the joker as the ace above the king
    [['5S.0', '6D.0', '7S.0'], null],         // mixed suits
    [['X.0', 'X.1', 'X.2'], null],
    [['5S.0', '6S.0'], null],
    [['5S.0', '5S.0', '5D.0'], null],         // one card twice
  ];
  for (const [cards, value] of cases) assert.equal(meldValue(cards), value, cards.join());
});

test('the deal; drawing; going down needs 51; after it melds and additions; going out', () => {
  const g = newHand(3, seeded(1));
  assert.deepEqual(g.hands.map((h) => h.length), [15, 14, 14]);
  assert.equal(g.stock.length, 108 - 43);
  assert.equal(g.phase, 'play', 'the first player starts by discarding');
  assert.equal(handPlay(g, 0, { type: 'draw', from: 'stock' }), 'illegal-move');
  assert.equal(handPlay(g, 1, { type: 'discard', card: g.hands[1][0] }), 'not-your-turn');
  const first = g.hands[0][0];
  play(g, 0, { type: 'discard', card: first });
  assert.equal(g.turn, 1);
  play(g, 1, { type: 'draw', from: 'discard' });
  assert.ok(g.hands[1].includes(first));
  assert.equal(handView(g, 2).discardTop, '');
  assert.equal(handView(g, 2).hand.length, 14);
  assert.equal(handView(g, 2).counts[1], 15);

  // A fixed hand for seat 1.
  g.hands[1] = ['KH.0', 'KS.0', 'KD.0', '9C.0', '10C.0', 'JC.0', 'QH.0', 'X.0', '2D.0', '9S.1'];
  const kings = ['KH.0', 'KS.0', 'KD.0'], clubs = ['9C.0', '10C.0', 'JC.0'];
  assert.equal(handPlay(g, 1, { type: 'meld', cards: clubs }), 'not-down-yet');
  assert.equal(handPlay(g, 1, { type: 'down', melds: [kings] }), 'not-enough-to-go-down', '30 points');
  assert.equal(handPlay(g, 1, { type: 'down', melds: [kings, ['KH.0', '10C.0', 'JC.0']] }), 'illegal-move', 'a card twice');
  assert.equal(handPlay(g, 1, { type: 'down', melds: [kings, ['9C.0', '10C.0', '4H.1']] }), 'illegal-move', 'a card not held');
  play(g, 1, { type: 'down', melds: [kings, clubs] });  // 30 + 29
  assert.deepEqual(g.hands[1], ['QH.0', 'X.0', '2D.0', '9S.1']);
  assert.equal(handPlay(g, 1, { type: 'down', melds: [['QH.0', 'X.0', '2D.0']] }), 'illegal-move', 'down once');
  assert.equal(handPlay(g, 1, { type: 'meld', cards: ['QH.0', 'X.0', '2D.0'] }), 'illegal-move');
  assert.equal(handPlay(g, 1, { type: 'layoff', meld: 1, cards: ['QH.0'] }), 'illegal-move', 'hearts on a club run');
  assert.equal(handPlay(g, 1, { type: 'layoff', meld: 7, cards: ['X.0'] }), 'illegal-move');
  play(g, 1, { type: 'layoff', meld: 1, cards: ['X.0'] });
  assert.deepEqual(handView(g, 0).melds.map((m) => [m.owner, m.cards.length, m.value]), [[1, 3, 30], [1, 4, 39]]);
  play(g, 1, { type: 'discard', card: '9S.1' });
  assert.equal(g.turn, 2);
  assert.equal(g.phase, 'draw');

  // Seat 2 goes out with its last discard; the others keep their points against them.
  g.hands[2] = ['4H.0'];
  g.phase = 'play';
  play(g, 2, { type: 'discard', card: '4H.0' });
  assert.equal(g.phase, 'over');
  assert.equal(g.winner, 2);
  assert.equal(g.penalties[1], 10 + 2);  // QH and 2D
  assert.equal(handPlay(g, 0, { type: 'discard', card: g.hands[0][0] }), 'match-not-playing');
});

test('an empty stock is refilled from the discards once, then the fewest points win', () => {
  const g = newHand(2, seeded(3));
  Object.assign(g, { phase: 'draw', turn: 1, stock: [], discard: ['2S.0', '3S.0', '4S.0'] });
  g.hands = [['KH.0', 'QH.0'], ['2C.0']];
  play(g, 1, { type: 'draw', from: 'stock' });
  assert.equal(g.hands[1].length, 2);
  assert.equal(g.stock.length, 1);
  assert.deepEqual(g.discard, ['4S.0'], 'the top discard stays');
  Object.assign(g, { phase: 'draw', stock: [] });
  play(g, 1, { type: 'draw', from: 'stock' });
  assert.equal(g.phase, 'over');
  assert.equal(g.winner, 1, 'fewer points left than 20');
});

test('found melds are disjoint and valid; bots play whole games to their end', () => {
  const melds = findMelds(['7H.0', '7S.0', '7D.0', '7C.1', '8H.0', '9H.0', '10H.0', 'QS.0', 'KS.0', 'AS.1', 'X.0', '2S.1']);
  assert.ok(melds.every((m) => meldValue(m) !== null), JSON.stringify(melds));
  assert.equal(new Set(melds.flat()).size, melds.flat().length);
  assert.ok(melds.some((m) => m.includes('AS.1') && m.includes('KS.0')), 'the ace above the king');
  for (const [players, seed] of [[2, 1], [3, 2], [4, 3], [4, 4]]) {
    const g = newHand(players, seeded(seed));
    let moves = 0;
    while (g.phase !== 'over') {
      assert.equal(handPlay(g, g.turn, handBotMove(g)), null, JSON.stringify(handBotMove(g)));
      assert.ok(++moves < 20000, 'no end');
    }
    assert.ok(g.winner >= 0 && g.winner < players);
    assert.equal(g.penalties.length, players);
  }
});
