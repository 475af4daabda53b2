// Hand, the rummy game, for two to four players each on their own, as commonly played: two
// 52-card decks and four jokers; 14 cards each, and the first player 15, who starts by discarding.
// A turn: draw from the stock or take the top discard, then (optionally) lay down melds, then
// discard one card. Melds are sets (three or four cards of one rank in different suits) and runs
// (three or more cards of one suit in sequence, the ace below the two or above the king, never
// both); a joker stands for any card. The first time a player lays down (goes down) the melds of
// that turn must be worth at least 51 points; after that the player may lay down further melds
// and add cards to any meld on the table. The first player without cards wins the hand.
// Points: 2 to 10 their number, J, Q, K 10, an ace 11 (1 below the two), a joker what it stands
// for; cards left in a hand count against their holder (a joker 25). When the stock runs out the
// discards but the top one are shuffled into it; the second time, the hand ends and the fewest
// points left win.
//
// Cards are "7H.0" (rank, suit, deck) and "X.0" to "X.3" for the jokers. Moves:
//   {type: "draw", from: "stock" | "discard"}
//   {type: "down", melds: [[card...], ...]}     the first going down, 51 or more
//   {type: "meld", cards: [...]}                 after going down
//   {type: "layoff", meld: index, cards: [...]}  after going down
//   {type: "discard", card}

const SUITS = ['S', 'H', 'D', 'C'];
const RANKS = ['A', '2', '3', '4', '5', '6', '7', '8', '9', '10', 'J', 'Q', 'K'];
export const GOING_DOWN = 51;

export const isJoker = (card) => card.startsWith('X.');
const faceOf = (card) => card.slice(0, card.indexOf('.'));
const suitOf = (card) => faceOf(card).slice(-1);
const rankOf = (card) => faceOf(card).slice(0, -1);
// Sequence position of a rank: A 1 (or 14 high), 2..10, J 11, Q 12, K 13.
const position = (rank) => RANKS.indexOf(rank) + 1;
const positionPoints = (p) => (p === 1 ? 1 : p === 14 ? 11 : p >= 11 ? 10 : p);
const rankPoints = (rank) => (rank === 'A' ? 11 : positionPoints(position(rank)));
export const cardPoints = (card) => (isJoker(card) ? 25 : rankPoints(rankOf(card)));

function shuffle(cards, rng) {
  for (let i = cards.length - 1; i > 0; i--) {
    const j = Math.floor(rng() * (i + 1));
    [cards[i], cards[j]] = [cards[j], cards[i]];
  }
  return cards;
}

// The value of a meld, or null when the cards make none.
export function meldValue(cards) {
  if (!Array.isArray(cards) || cards.length < 3 || new Set(cards).size !== cards.length) return null;
  const real = cards.filter((c) => !isJoker(c));
  const jokers = cards.length - real.length;
  if (!real.length) return null;
  // A set: one rank, different suits, at most four.
  if (real.every((c) => rankOf(c) === rankOf(real[0]))) {
    if (cards.length > 4 || new Set(real.map(suitOf)).size !== real.length) return null;
    return rankPoints(rankOf(real[0])) * cards.length;
  }
  // A run: one suit, distinct ranks, gaps filled by jokers, the rest of them at its ends.
  if (!real.every((c) => suitOf(c) === suitOf(real[0]))) return null;
  let best = null;
  for (const aceHigh of [false, true]) {
    const ps = real.map((c) => (rankOf(c) === 'A' && aceHigh ? 14 : position(rankOf(c)))).sort((a, b) => a - b);
    if (new Set(ps).size !== ps.length) continue;
    const low = ps[0], high = ps[ps.length - 1];
    const gaps = high - low + 1 - ps.length;
    if (gaps > jokers) continue;
    let extra = jokers - gaps, top = high, bottom = low;
    const ceiling = aceHigh ? 14 : 13, floor = aceHigh ? 2 : 1;
    while (extra > 0 && top < ceiling) { top++; extra--; }
    while (extra > 0 && bottom > floor) { bottom--; extra--; }
    if (extra > 0) continue;
    let value = 0;
    for (let p = bottom; p <= top; p++) value += positionPoints(p);
    if (best === null || value > best) best = value;
  }
  return best;
}

export function newHand(players, rng = Math.random) {
  const deck = [];
  for (const d of [0, 1]) for (const s of SUITS) for (const r of RANKS) deck.push(`${r}${s}.${d}`);
  for (let j = 0; j < 4; j++) deck.push(`X.${j}`);
  shuffle(deck, rng);
  const g = { players, hands: [], stock: deck, discard: [], melds: [], down: Array(players).fill(false), turn: 0,
    phase: 'play', reshuffles: 0, winner: -1, penalties: null, rng };
  for (let i = 0; i < players; i++) g.hands.push(g.stock.splice(0, i === 0 ? 15 : 14));
  return g;
}

const handPoints = (hand) => hand.reduce((sum, c) => sum + cardPoints(c), 0);

function finish(g, winner) {
  g.winner = winner;
  g.phase = 'over';
  g.penalties = g.hands.map(handPoints);
}

function take(g, seat, cards) {
  const hand = g.hands[seat];
  if (!Array.isArray(cards) || !cards.every((c) => typeof c === 'string' && hand.includes(c)) || new Set(cards).size !== cards.length) return false;
  for (const c of cards) hand.splice(hand.indexOf(c), 1);
  return true;
}

// A meld or lay-off that would leave the hand empty ends the hand; otherwise the player discards.
function afterLaying(g, seat) {
  if (!g.hands[seat].length) finish(g, seat);
  return null;
}

// Applies a move of the seat; returns an error code, or null when done.
export function handPlay(g, seat, move) {
  if (g.phase === 'over') return 'match-not-playing';
  if (seat !== g.turn) return 'not-your-turn';
  const type = move && move.type;
  const hand = g.hands[seat];
  if (g.phase === 'draw') {
    if (type !== 'draw') return 'illegal-move';
    if (move.from === 'discard') {
      if (!g.discard.length) return 'illegal-move';
      hand.push(g.discard.pop());
    } else if (move.from === 'stock') {
      if (!g.stock.length) {
        if (g.reshuffles >= 1 || g.discard.length < 2) {
          // The second time the stock runs out: the fewest points left win.
          const points = g.hands.map(handPoints);
          finish(g, points.indexOf(Math.min(...points)));
          return null;
        }
        g.reshuffles++;
        const top = g.discard.pop();
        g.stock = shuffle(g.discard, g.rng);
        g.discard = [top];
      }
      hand.push(g.stock.shift());
    } else {
      return 'illegal-move';
    }
    g.phase = 'play';
    return null;
  }
  if (type === 'down') {
    if (g.down[seat] || !Array.isArray(move.melds) || !move.melds.length) return 'illegal-move';
    const all = move.melds.flat();
    if (new Set(all).size !== all.length || !all.every((c) => hand.includes(c))) return 'illegal-move';
    const values = move.melds.map(meldValue);
    if (values.some((v) => v === null)) return 'illegal-move';
    if (values.reduce((a, b) => a + b, 0) < GOING_DOWN) return 'not-enough-to-go-down';
    take(g, seat, all);
    for (const cards of move.melds) g.melds.push({ owner: seat, cards: [...cards] });
    g.down[seat] = true;
    return afterLaying(g, seat);
  }
  if (type === 'meld') {
    if (!g.down[seat]) return 'not-down-yet';
    if (meldValue(move.cards) === null || !move.cards.every((c) => hand.includes(c))) return 'illegal-move';
    take(g, seat, move.cards);
    g.melds.push({ owner: seat, cards: [...move.cards] });
    return afterLaying(g, seat);
  }
  if (type === 'layoff') {
    if (!g.down[seat]) return 'not-down-yet';
    const meld = Number.isInteger(move.meld) ? g.melds[move.meld] : null;
    if (!meld || !Array.isArray(move.cards) || !move.cards.length || !move.cards.every((c) => hand.includes(c))) return 'illegal-move';
    const grown = [...meld.cards, ...move.cards];
    if (meldValue(grown) === null) return 'illegal-move';
    take(g, seat, move.cards);
    meld.cards = grown;
    return afterLaying(g, seat);
  }
  if (type === 'discard') {
    if (!take(g, seat, [move.card])) return 'illegal-move';
    g.discard.push(move.card);
    if (!hand.length) {
      finish(g, seat);
      return null;
    }
    g.turn = (seat + 1) % g.players;
    g.phase = 'draw';
    return null;
  }
  return 'illegal-move';
}

// A hand in suit and rank order, the jokers last.
const sortedHand = (hand) => [...hand].sort((a, b) => (isJoker(a) - isJoker(b)) ||
  (isJoker(a) ? 0 : SUITS.indexOf(suitOf(a)) - SUITS.indexOf(suitOf(b)) || position(rankOf(a)) - position(rankOf(b))));

// What a seat sees: its own hand, the others' card counts, the table and the top discard.
export function handView(g, seat) {
  return {
    phase: g.phase, players: g.players, melds: g.melds.map((m) => ({ owner: m.owner, cards: [...m.cards], value: meldValue(m.cards) })),
    down: [...g.down], counts: g.hands.map((h) => h.length), stock: g.stock.length, discardTop: g.discard[g.discard.length - 1] || '',
    hand: seat >= 0 ? sortedHand(g.hands[seat]) : [], penalties: g.penalties, goingDown: GOING_DOWN,
  };
}

// Disjoint melds of plain cards found in a hand, the most valuable first: sets, then runs.
export function findMelds(hand) {
  const left = new Set(hand.filter((c) => !isJoker(c)));
  const melds = [];
  for (const r of RANKS) {
    const bySuit = new Map();
    for (const c of left) if (rankOf(c) === r && !bySuit.has(suitOf(c))) bySuit.set(suitOf(c), c);
    if (bySuit.size >= 3) {
      const cards = [...bySuit.values()];
      cards.forEach((c) => left.delete(c));
      melds.push(cards);
    }
  }
  for (const s of SUITS) {
    // The plain card at a sequence position (14: the ace above the king).
    const at = (p) => [...left].find((c) => suitOf(c) === s && position(rankOf(c)) === (p === 14 ? 1 : p)) || null;
    let run = [];
    for (let p = 1; p <= 15; p++) {
      const c = p <= 14 ? at(p) : null;
      if (c && !run.includes(c)) {
        run.push(c);
        continue;
      }
      if (run.length >= 3) {
        run.forEach((x) => left.delete(x));
        melds.push(run);
      }
      run = c && left.has(c) ? [c] : [];
    }
  }
  return melds.sort((a, b) => meldValue(b) - meldValue(a));
}

// A bot: draws from the stock; goes down when its melds reach 51, then lays down what it finds and
// adds what fits; discards its highest card that is not a joker.
export function handBotMove(g) {
  const seat = g.turn;
  const hand = g.hands[seat];
  if (g.phase === 'draw') return { type: 'draw', from: 'stock' };
  const melds = findMelds(hand);
  if (!g.down[seat]) {
    if (melds.length && melds.reduce((sum, m) => sum + meldValue(m), 0) >= GOING_DOWN) return { type: 'down', melds };
  } else {
    if (melds.length) return { type: 'meld', cards: melds[0] };
    for (const card of hand) {
      const i = g.melds.findIndex((m) => meldValue([...m.cards, card]) !== null);
      if (i >= 0) return { type: 'layoff', meld: i, cards: [card] };
    }
  }
  const plain = hand.filter((c) => !isJoker(c)).sort((a, b) => cardPoints(b) - cardPoints(a));
  return { type: 'discard', card: plain[0] || hand[0] };
}
