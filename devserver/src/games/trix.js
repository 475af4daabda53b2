// Trix for four players, each on their own, as commonly played: four kingdoms, one per seat in
// turn; the kingdom's owner (the king) chooses each of the five contracts once, in any order, and
// leads or starts it. A 52-card deck (ace high) is dealt 13 each for every contract.
//   king:        the player who takes the king of hearts loses 75; hearts are not led while the
//                leader holds another suit, and a player who cannot follow suit and holds the king
//                of hearts must play it; the hand ends when it is taken
//   queens:      each queen taken loses 25 (the hand ends with the last queen)
//   diamonds:    each diamond taken loses 10 (the hand ends with the last diamond)
//   collections: each trick taken loses 15
//   trix:        a layout built from the jacks: a jack starts its suit's row, and the row grows one
//                rank up (to the ace) and one rank down (to the two) from it; a player must play a
//                card when one fits and passes only when none does. Finishing first gains 200, then
//                150, 100 and 50.
// In the trick contracts suit must be followed; a trick goes to the highest card of the led suit
// and its winner leads next. After the four kingdoms (20 contracts) the highest total wins (ties
// share the win).
//
// Moves: {type: "choose", contract} by the king; {type: "play", card}; in trix {type: "pass"} when
// no card fits.

import { newDeck } from './jackaroo.js';
import { RANKS, rankOf, rankValue, sortBySuit, suitOf, trickWinner } from './trick_cards.js';

export const CONTRACTS = ['king', 'queens', 'diamonds', 'collections', 'trix'];
const TRIX_PRIZES = [200, 150, 100, 50];

export function newTrix(rng = Math.random) {
  const g = { kingdom: 0, king: 0, used: [], contract: '', phase: 'choose', turn: 0, hands: [[], [], [], []], trick: [],
    taken: [[], [], [], []], tricksTaken: [0, 0, 0, 0], layout: {}, finished: [], scores: [0, 0, 0, 0], handScores: null,
    lastTrick: null, winners: null, rng };
  deal(g);
  return g;
}

function deal(g) {
  const deck = newDeck(g.rng);
  g.hands = [0, 1, 2, 3].map((i) => sortBySuit(deck.slice(i * 13, i * 13 + 13)));
  g.taken = [[], [], [], []];
  g.tricksTaken = [0, 0, 0, 0];
  g.trick = [];
  g.layout = {};
  g.finished = [];
  g.phase = 'choose';
  g.turn = g.king;
}

// The cards that fit the trix layout: a jack anywhere, else the next rank up or down of a row.
function fitsLayout(g, card) {
  const row = g.layout[suitOf(card)];
  const v = rankValue(card);
  if (!row) return rankOf(card) === 'J';
  return v === row.high + 1 || v === row.low - 1;
}

// The cards the seat may play now.
export function playable(g, seat) {
  if (seat !== g.turn || (g.phase !== 'tricks' && g.phase !== 'trix')) return [];
  const hand = g.hands[seat];
  if (g.phase === 'trix') return hand.filter((c) => fitsLayout(g, c));
  if (!g.trick.length) {
    if (g.contract === 'king' && hand.some((c) => suitOf(c) !== 'H')) return hand.filter((c) => suitOf(c) !== 'H');
    return [...hand];
  }
  const led = suitOf(g.trick[0].card);
  const follow = hand.filter((c) => suitOf(c) === led);
  if (follow.length) return follow;
  if (g.contract === 'king' && hand.includes('KH')) return ['KH'];
  return [...hand];
}

// The points of the hand so far, per seat.
function handPoints(g) {
  return [0, 1, 2, 3].map((seat) => {
    const cards = g.taken[seat];
    if (g.contract === 'king') return cards.includes('KH') ? -75 : 0;
    // (|| 0: no negative zero when nothing was taken)
    if (g.contract === 'queens') return -25 * cards.filter((c) => rankOf(c) === 'Q').length || 0;
    if (g.contract === 'diamonds') return -10 * cards.filter((c) => suitOf(c) === 'D').length || 0;
    if (g.contract === 'collections') return -15 * g.tricksTaken[seat] || 0;
    const place = g.finished.indexOf(seat);
    return place >= 0 ? TRIX_PRIZES[place] : 0;
  });
}

function handOver(g) {
  const all = g.taken.flat();
  if (g.contract === 'king') return all.includes('KH');
  if (g.contract === 'queens') return all.filter((c) => rankOf(c) === 'Q').length === 4;
  if (g.contract === 'diamonds') return all.filter((c) => suitOf(c) === 'D').length === 13;
  if (g.contract === 'collections') return g.hands.every((h) => !h.length);
  return g.finished.length === 4;
}

function endHand(g) {
  const points = handPoints(g);
  g.scores = g.scores.map((s, i) => s + points[i]);
  g.handScores = { contract: g.contract, king: g.king, points };
  g.used.push(g.contract);
  g.contract = '';
  if (g.used.length === CONTRACTS.length) {
    g.used = [];
    g.kingdom++;
    g.king = (g.king + 1) % 4;
  }
  if (g.kingdom === 4) {
    const best = Math.max(...g.scores);
    g.winners = [0, 1, 2, 3].filter((s) => g.scores[s] === best);
    g.phase = 'over';
    return;
  }
  deal(g);
}

// The next seat in trix that still holds cards.
function nextInTrix(g, seat) {
  for (let i = 1; i <= 4; i++) {
    const s = (seat + i) % 4;
    if (g.hands[s].length) return s;
  }
  return seat;
}

// Applies a move of the seat; returns an error code, or null when done.
export function trixPlay(g, seat, move) {
  if (g.phase === 'over') return 'match-not-playing';
  if (seat !== g.turn) return 'not-your-turn';
  const type = move && move.type;
  if (g.phase === 'choose') {
    if (type !== 'choose' || !CONTRACTS.includes(move.contract) || g.used.includes(move.contract)) return 'illegal-move';
    g.contract = move.contract;
    g.phase = move.contract === 'trix' ? 'trix' : 'tricks';
    g.turn = g.king;
    return null;
  }
  if (g.phase === 'trix') {
    const options = playable(g, seat);
    if (type === 'pass') {
      if (options.length) return 'must-play';
    } else {
      if (type !== 'play' || !options.includes(move.card)) return 'illegal-move';
      g.hands[seat].splice(g.hands[seat].indexOf(move.card), 1);
      const suit = suitOf(move.card), v = rankValue(move.card);
      const row = g.layout[suit];
      if (!row) g.layout[suit] = { low: v, high: v };
      else if (v > row.high) row.high = v;
      else row.low = v;
      if (!g.hands[seat].length) g.finished.push(seat);
    }
    if (handOver(g)) endHand(g);
    else g.turn = nextInTrix(g, seat);
    return null;
  }
  if (type !== 'play' || !playable(g, seat).includes(move.card)) return 'illegal-move';
  g.hands[seat].splice(g.hands[seat].indexOf(move.card), 1);
  g.trick.push({ seat, card: move.card });
  if (g.trick.length < 4) {
    g.turn = (seat + 1) % 4;
    return null;
  }
  const w = trickWinner(g.trick);
  g.taken[w].push(...g.trick.map((t) => t.card));
  g.tricksTaken[w]++;
  g.lastTrick = { cards: g.trick, winner: w };
  g.trick = [];
  g.turn = w;
  if (handOver(g)) endHand(g);
  return null;
}

// What a seat sees: its own hand only.
export function trixView(g, seat) {
  const layout = {};
  for (const [suit, row] of Object.entries(g.layout)) layout[suit] = { low: RANKS[row.low], high: RANKS[row.high] };
  return {
    phase: g.phase, kingdom: g.kingdom, king: g.king, contract: g.contract, used: [...g.used],
    choices: g.phase === 'choose' ? CONTRACTS.filter((c) => !g.used.includes(c)) : [],
    trick: g.trick, lastTrick: g.lastTrick, layout, finished: g.finished, scores: g.scores, handPoints: handPoints(g),
    handScores: g.handScores, counts: g.hands.map((h) => h.length),
    hand: seat >= 0 ? [...g.hands[seat]] : [], playable: seat >= 0 ? playable(g, seat) : [],
  };
}

// A bot: chooses the first contract left, plays its lowest card that does not take the trick
// (else its highest), and in trix its first fitting card.
export function trixBotMove(g) {
  const seat = g.turn;
  if (g.phase === 'choose') return { type: 'choose', contract: CONTRACTS.find((c) => !g.used.includes(c)) };
  const options = playable(g, seat);
  if (g.phase === 'trix') return options.length ? { type: 'play', card: options[0] } : { type: 'pass' };
  const low = [...options].sort((a, b) => rankValue(a) - rankValue(b));
  if (!g.trick.length) return { type: 'play', card: low[0] };
  const ducking = low.filter((c) => trickWinner([...g.trick, { seat, card: c }]) !== seat);
  return { type: 'play', card: ducking.length ? ducking[ducking.length - 1] : low[low.length - 1] };
}
