// Tarneeb rules: the deal, bidding (higher bids only, all passing deals again), the trump named
// by the highest bidder who leads, following suit, who takes a trick, scoring a made and a failed
// bid, the end at 31 (a tie plays on), the private view, and whole games with bots to their end.
import test from 'node:test';
import assert from 'node:assert/strict';

import { newTarneeb, playable, tarneebBotMove, tarneebPlay, tarneebView, trickWinner } from '../src/games/tarneeb.js';

function seeded(seed) {
  return () => { seed = (seed * 1103515245 + 12345) % 2147483648; return (seed >> 8) / 8388608; };
}
const play = (g, seat, move) => assert.equal(tarneebPlay(g, seat, move), null, JSON.stringify(move));

test('a deal gives 13 cards each; bids must rise; all passing deals again by the next dealer', () => {
  const g = newTarneeb(seeded(3));
  assert.deepEqual(g.hands.map((h) => h.length), [13, 13, 13, 13]);
  assert.equal(new Set(g.hands.flat()).size, 52);
  assert.equal(g.dealer, 0);
  assert.equal(g.turn, 1);
  assert.equal(tarneebPlay(g, 2, { type: 'pass' }), 'not-your-turn');
  for (const bad of [{ type: 'bid', value: 6 }, { type: 'bid', value: 14 }, { type: 'bid', value: 7.5 }, { type: 'play', card: g.hands[1][0] }])
    assert.equal(tarneebPlay(g, 1, bad), 'illegal-move', JSON.stringify(bad));
  play(g, 1, { type: 'bid', value: 8 });
  assert.equal(tarneebPlay(g, 2, { type: 'bid', value: 8 }), 'illegal-move', 'not higher');
  assert.equal(tarneebView(g, 2).minBid, 9);
  for (const seat of [2, 3, 0]) play(g, seat, { type: 'pass' });
  assert.equal(g.phase, 'trump');
  assert.equal(g.turn, 1, 'the bidder names the trump');
  assert.equal(tarneebPlay(g, 1, { type: 'trump', suit: 'X' }), 'illegal-move');
  play(g, 1, { type: 'trump', suit: 'H' });
  assert.equal(g.phase, 'play');
  assert.equal(g.turn, 1, 'and leads');

  const h = newTarneeb(seeded(4));
  for (const seat of [1, 2, 3, 0]) play(h, seat, { type: 'pass' });
  assert.equal(h.phase, 'bid');
  assert.equal(h.dealer, 1);
  assert.equal(h.turn, 2);
});

test('following suit and who takes a trick', () => {
  const cases = [
    // [the cards of seats 0 to 3 in playing order, trump, winner]
    [['10S', 'AS', '2S', 'KS'], 'H', 1],  // highest of the led suit
    [['10S', 'AS', '2H', 'KS'], 'H', 2],  // a trump beats it
    [['10S', '3H', 'QH', 'AD'], 'H', 2],  // the higher trump; an off-suit ace counts for nothing
    [['5C', 'AD', 'KD', '4C'], 'H', 0],   // no trump: the led suit, however low
  ];
  for (const [cards, trump, winner] of cases) {
    const trick = cards.map((card, seat) => ({ seat, card }));
    assert.equal(trickWinner(trick, trump), winner, cards.join());
  }
  const g = newTarneeb(seeded(5));
  Object.assign(g, { phase: 'play', trump: 'H', turn: 1, trick: [{ seat: 0, card: '9S' }] });
  g.hands[1] = ['2S', 'KS', 'AH', '3D'];
  assert.deepEqual(playable(g, 1), ['2S', 'KS']);
  assert.equal(tarneebPlay(g, 1, { type: 'play', card: 'AH' }), 'illegal-move', 'must follow suit');
  g.hands[1] = ['AH', '3D'];
  assert.deepEqual(playable(g, 1), ['AH', '3D'], 'free when void in the led suit');
  assert.deepEqual(playable(g, 2), [], 'not the seat to play');
});

// A hand where each seat holds one suit; the bidder's team takes `taken` tricks.
function lastTrick(bid, bidder, tricks, scores = [0, 0]) {
  const g = newTarneeb(seeded(6));
  Object.assign(g, { phase: 'play', trump: 'S', bid, bidder, tricks: [...tricks], scores: [...scores], turn: 0, leader: 0, trick: [] });
  g.hands = [['AS'], ['2H'], ['3H'], ['4H']];
  for (const seat of [0, 1, 2, 3]) play(g, seat, { type: 'play', card: g.hands[seat][0] });
  return g;
}

test('scoring: a made bid scores its tricks, a failed one loses the bid; 31 ends it', () => {
  let g = lastTrick(8, 0, [8, 4]);  // team 0 takes the 13th trick: 9 against 4
  assert.deepEqual(g.lastHand.gained, [9, 4]);
  assert.deepEqual(g.scores, [9, 4]);
  assert.equal(g.phase, 'bid', 'the next hand is dealt');
  assert.deepEqual(g.hands.map((h) => h.length), [13, 13, 13, 13]);

  g = lastTrick(11, 2, [9, 3]);  // team 0 bid 11 and takes 10
  assert.deepEqual(g.lastHand.gained, [-11, 3]);

  g = lastTrick(7, 1, [4, 8], [20, 25]);  // team 1 makes 8: 33 against 25
  assert.equal(g.phase, 'over');
  assert.equal(g.winner, 1);

  g = lastTrick(7, 0, [6, 6], [24, 25]);  // 31 against 31: another hand
  assert.deepEqual(g.scores, [31, 31]);
  assert.equal(g.phase, 'bid');
  assert.equal(g.winner, -1);
});

test('a seat sees its own hand only', () => {
  const g = newTarneeb(seeded(8));
  const v = tarneebView(g, 2);
  assert.deepEqual(v.hand, g.hands[2]);
  assert.deepEqual(v.counts, [13, 13, 13, 13]);
  assert.ok(!JSON.stringify(v).includes(g.hands[0].join('","')));
  assert.deepEqual(tarneebView(g, -1).hand, []);
});

test('bots play whole games to their end', () => {
  for (const seed of [1, 2, 3]) {
    const g = newTarneeb(seeded(seed));
    let moves = 0;
    while (g.phase !== 'over') {
      assert.equal(tarneebPlay(g, g.turn, tarneebBotMove(g)), null);
      assert.ok(++moves < 20000, 'no end');
    }
    assert.ok(g.scores[g.winner] >= 31 && g.scores[g.winner] > g.scores[1 - g.winner], JSON.stringify(g.scores));
  }
});
