// Tarneeb for four players in two teams (seats 0 and 2 against 1 and 3), as commonly played:
// a 52-card deck dealt 13 each (ace high). Bidding goes round from the seat after the dealer, once
// each: a player bids higher than the highest bid so far (7 to 13) or passes; when all four pass
// the cards are dealt again by the next dealer. The highest bidder names the trump suit (the
// tarneeb) and leads the first trick. A player must follow the led suit when able; a trick goes to
// the highest trump in it, else to the highest card of the led suit, and its winner leads next.
// After 13 tricks: the bidding team scores its tricks when they reach the bid, else loses the bid;
// the other team scores its own tricks. The first team at 31 or more after a hand wins; when both
// get there, the higher score wins, and on a tie another hand is played.
//
// Moves: {type: "bid", value: 7..13} or {type: "pass"} while bidding; {type: "trump", suit} by the
// highest bidder; {type: "play", card} in the tricks.

import { newDeck } from './jackaroo.js';
import { SUITS, rankValue, sortBySuit, suitOf, trickWinner } from './trick_cards.js';

export { trickWinner };
export const GOAL = 31;
export const teamOf = (seat) => seat % 2;

export function newTarneeb(rng = Math.random) {
  const g = { phase: 'bid', dealer: 3, turn: 0, hands: [[], [], [], []], bids: [], bid: 0, bidder: -1, trump: '', trick: [],
    leader: 0, tricks: [0, 0], scores: [0, 0], lastTrick: null, lastHand: null, winner: -1, rng };
  dealHand(g);
  return g;
}

export function dealHand(g) {
  const deck = newDeck(g.rng);
  g.dealer = (g.dealer + 1) % 4;
  g.hands = [0, 1, 2, 3].map((i) => sortBySuit(deck.slice(i * 13, i * 13 + 13), true));
  g.phase = 'bid';
  g.turn = (g.dealer + 1) % 4;
  g.bids = [];
  g.bid = 0;
  g.bidder = -1;
  g.trump = '';
  g.trick = [];
  g.tricks = [0, 0];
}

// The cards the seat may play now.
export function playable(g, seat) {
  if (g.phase !== 'play' || seat !== g.turn) return [];
  const hand = g.hands[seat];
  if (!g.trick.length) return [...hand];
  const led = suitOf(g.trick[0].card);
  const follow = hand.filter((c) => suitOf(c) === led);
  return follow.length ? follow : [...hand];
}

function endHand(g) {
  const bidTeam = teamOf(g.bidder), other = 1 - bidTeam;
  const made = g.tricks[bidTeam] >= g.bid;
  const gained = [0, 0];
  gained[bidTeam] = made ? g.tricks[bidTeam] : -g.bid;
  gained[other] = g.tricks[other];
  g.scores = g.scores.map((s, i) => s + gained[i]);
  g.lastHand = { bid: g.bid, bidder: g.bidder, trump: g.trump, tricks: [...g.tricks], gained };
  const [a, b] = g.scores;
  if ((a >= GOAL || b >= GOAL) && a !== b) {
    g.winner = a > b ? 0 : 1;
    g.phase = 'over';
    return;
  }
  dealHand(g);
}

// Applies a move of the seat; returns an error code, or null when done.
export function tarneebPlay(g, seat, move) {
  if (g.phase === 'over') return 'match-not-playing';
  if (seat !== g.turn) return 'not-your-turn';
  const type = move && move.type;
  if (g.phase === 'bid') {
    if (type === 'bid') {
      const v = move.value;
      if (!Number.isInteger(v) || v < 7 || v > 13 || v <= g.bid) return 'illegal-move';
      g.bid = v;
      g.bidder = seat;
    } else if (type !== 'pass') {
      return 'illegal-move';
    }
    g.bids.push({ seat, value: type === 'bid' ? move.value : 0 });
    if (g.bids.length < 4) {
      g.turn = (seat + 1) % 4;
    } else if (g.bidder < 0) {
      dealHand(g);  // everyone passed
    } else {
      g.phase = 'trump';
      g.turn = g.bidder;
    }
    return null;
  }
  if (g.phase === 'trump') {
    if (type !== 'trump' || !SUITS.includes(move.suit)) return 'illegal-move';
    g.trump = move.suit;
    g.phase = 'play';
    g.leader = g.bidder;
    g.turn = g.bidder;
    return null;
  }
  if (type !== 'play' || !playable(g, seat).includes(move.card)) return 'illegal-move';
  g.hands[seat].splice(g.hands[seat].indexOf(move.card), 1);
  g.trick.push({ seat, card: move.card });
  if (g.trick.length < 4) {
    g.turn = (seat + 1) % 4;
    return null;
  }
  const w = trickWinner(g.trick, g.trump);
  g.tricks[teamOf(w)]++;
  g.lastTrick = { cards: g.trick, winner: w };
  g.trick = [];
  g.leader = w;
  g.turn = w;
  if (g.hands[w].length === 0) endHand(g);
  return null;
}

// What a seat sees: its own hand only, the others' card counts.
export function tarneebView(g, seat) {
  return {
    phase: g.phase, dealer: g.dealer, bids: g.bids, bid: g.bid, bidder: g.bidder, trump: g.trump, trick: g.trick,
    tricks: g.tricks, scores: g.scores, goal: GOAL, lastTrick: g.lastTrick, lastHand: g.lastHand,
    counts: g.hands.map((h) => h.length),
    hand: seat >= 0 ? [...g.hands[seat]] : [],
    playable: seat >= 0 ? playable(g, seat) : [],
    minBid: Math.max(7, g.bid + 1),
  };
}

// A bot: bids by its high cards, names its longest suit, plays the lowest card that wins the
// trick or else its lowest card.
export function tarneebBotMove(g) {
  const seat = g.turn;
  const hand = g.hands[seat];
  if (g.phase === 'bid') {
    const strength = hand.filter((c) => rankValue(c) >= 10).length + Math.max(...SUITS.map((s) => hand.filter((c) => suitOf(c) === s).length)) - 3;
    const want = Math.min(13, strength + 3);
    const least = Math.max(7, g.bid + 1);
    return want >= least ? { type: 'bid', value: least } : { type: 'pass' };
  }
  if (g.phase === 'trump') {
    const longest = [...SUITS].sort((a, b) => hand.filter((c) => suitOf(c) === b).length - hand.filter((c) => suitOf(c) === a).length)[0];
    return { type: 'trump', suit: longest };
  }
  const options = playable(g, seat).sort((a, b) => rankValue(a) - rankValue(b));
  if (g.trick.length) {
    const winning = options.find((c) => trickWinner([...g.trick, { seat, card: c }], g.trump) === seat);
    if (winning) return { type: 'play', card: winning };
  }
  return { type: 'play', card: options[0] };
}
