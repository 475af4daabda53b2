// Trix rules: the king's choice of each contract once, hearts not led in the king contract and
// the king of hearts forced on a void, when each contract's hand ends and what it costs, the trix
// layout from the jacks with passing only when nothing fits and the prizes by finishing order, the
// kingdoms passing round, and whole games with bots to their end.
import test from 'node:test';
import assert from 'node:assert/strict';

import { newTrix, playable, trixBotMove, trixPlay, trixView } from '../src/games/trix.js';

function seeded(seed) {
  return () => { seed = (seed * 1103515245 + 12345) % 2147483648; return (seed >> 8) / 8388608; };
}
const play = (g, seat, move) => assert.equal(trixPlay(g, seat, move), null, JSON.stringify(move));
// A hand of the contract with the given cards, seat 0 to lead.
function hand(contract, hands, over = {}) {
  const g = newTrix(seeded(2));
  Object.assign(g, { contract, phase: contract === 'trix' ? 'trix' : 'tricks', turn: 0, hands: hands.map((h) => [...h]), ...over });
  return g;
}

test('the king chooses each contract once and starts it', () => {
  const g = newTrix(seeded(1));
  assert.deepEqual(g.hands.map((h) => h.length), [13, 13, 13, 13]);
  assert.equal(g.turn, 0);
  assert.deepEqual(trixView(g, 0).choices, ['king', 'queens', 'diamonds', 'collections', 'trix']);
  assert.equal(trixPlay(g, 1, { type: 'choose', contract: 'king' }), 'not-your-turn');
  assert.equal(trixPlay(g, 0, { type: 'choose', contract: 'tarneeb' }), 'illegal-move');
  assert.equal(trixPlay(g, 0, { type: 'play', card: g.hands[0][0] }), 'illegal-move', 'nothing is played before the choice');
  play(g, 0, { type: 'choose', contract: 'collections' });
  assert.equal(g.phase, 'tricks');
  g.used.push('queens');
  g.phase = 'choose';
  assert.equal(trixPlay(g, 0, { type: 'choose', contract: 'queens' }), 'illegal-move', 'chosen before');
});

test('king of hearts: hearts are not led while another suit is held; a void must give the king', () => {
  const g = hand('king', [['2H', '5S'], ['KH', '3D'], ['4S', '6S'], ['7S', '8S']]);
  assert.deepEqual(playable(g, 0), ['5S']);
  play(g, 0, { type: 'play', card: '5S' });
  assert.deepEqual(playable(g, 1), ['KH'], 'void in spades, holding the king');
  play(g, 1, { type: 'play', card: 'KH' });
  play(g, 2, { type: 'play', card: '6S' });
  play(g, 3, { type: 'play', card: '8S' });
  // Seat 3 takes the king: -75, and the hand ends at once with the next one dealt.
  assert.deepEqual(g.handScores.points, [0, 0, 0, -75]);
  assert.deepEqual(g.used, ['king']);
  assert.equal(g.phase, 'choose');
  assert.deepEqual(g.hands.map((h) => h.length), [13, 13, 13, 13]);
  const onlyHearts = hand('king', [['2H', '9H'], ['3S'], ['4S'], ['5S']]);
  assert.deepEqual(playable(onlyHearts, 0), ['2H', '9H'], 'hearts led when nothing else is left');
});

test('what the trick contracts cost, and when they end', () => {
  const cases = [
    // [contract, the four cards of one trick led by seat 0, the points, the hand ended]
    ['queens', ['QS', 'QD', 'AS', '2C'], [0, 0, -50, 0], false],
    ['diamonds', ['3D', 'QD', 'AD', '2C'], [0, 0, -30, 0], false],
    ['collections', ['3C', '4C', '5C', '6C'], [0, 0, 0, -15], false],
  ];
  for (const [contract, cards, points, ended] of cases) {
    const g = hand(contract, cards.map((c) => [c, '2H']));
    for (let seat = 0; seat < 4; seat++) play(g, seat, { type: 'play', card: cards[seat] });
    assert.deepEqual(trixView(g, 0).handPoints, points, contract);
    assert.equal(g.phase === 'choose', ended, contract);
  }
  // The last queen ends the queens hand although cards are left.
  const g = hand('queens', [['QS', '2S'], ['QH', '3H'], ['QD', '4D'], ['QC', '5C']]);
  for (const [seat, card] of [[0, 'QS'], [1, 'QH'], [2, 'QD'], [3, 'QC']]) play(g, seat, { type: 'play', card });
  assert.deepEqual(g.handScores.points, [-100, 0, 0, 0]);
  assert.equal(g.phase, 'choose');
});

test('trix: rows grow from the jacks, a pass only when nothing fits, prizes by finishing order', () => {
  const g = hand('trix', [['JS', 'QS'], ['10S', '2D'], ['KS', 'JD'], ['AS']]);
  assert.deepEqual(playable(g, 0), ['JS']);
  play(g, 0, { type: 'play', card: 'JS' });
  assert.deepEqual(playable(g, 1), ['10S']);
  assert.equal(trixPlay(g, 1, { type: 'pass' }), 'must-play');
  play(g, 1, { type: 'play', card: '10S' });
  assert.deepEqual(playable(g, 2), ['JD'], 'the king of spades waits for the queen');
  play(g, 2, { type: 'play', card: 'JD' });
  assert.equal(trixPlay(g, 3, { type: 'play', card: 'AS' }), 'illegal-move');
  play(g, 3, { type: 'pass' });
  play(g, 0, { type: 'play', card: 'QS' });  // seat 0 is out first
  assert.deepEqual(g.finished, [0]);
  assert.equal(g.turn, 1, 'a finished player is skipped');
  play(g, 1, { type: 'pass' });
  play(g, 2, { type: 'play', card: 'KS' });  // out second
  play(g, 3, { type: 'play', card: 'AS' });  // out third
  assert.deepEqual(trixView(g, 0).layout.S, { low: '10', high: 'A' });
  assert.equal(g.turn, 1);
  assert.equal(trixPlay(g, 1, { type: 'play', card: '2D' }), 'illegal-move', 'the two of diamonds does not touch the jack');
});

test('the kingdoms pass round; bots play whole games to their end', () => {
  const g = newTrix(seeded(9));
  const kings = [];
  let moves = 0;
  while (g.phase !== 'over') {
    if (g.phase === 'choose') kings.push(g.king);
    assert.equal(trixPlay(g, g.turn, trixBotMove(g)), null);
    assert.ok(++moves < 20000, 'no end');
  }
  assert.deepEqual(kings, [0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3]);
  // Each kingdom hands out -75 - 100 - 130 - 195 + 500 = 0 points in all.
  assert.equal(g.scores.reduce((a, b) => a + b, 0), 0);
  const best = Math.max(...g.scores);
  assert.deepEqual(g.winners, [0, 1, 2, 3].filter((s) => g.scores[s] === best));
});
