// The 52-card trick games' cards ("10H", "AS"): suit and rank, ace high, and who takes a trick.
export const SUITS = ['S', 'H', 'D', 'C'];
export const RANKS = ['2', '3', '4', '5', '6', '7', '8', '9', '10', 'J', 'Q', 'K', 'A'];
export const suitOf = (card) => card.slice(-1);
export const rankOf = (card) => card.slice(0, -1);
export const rankValue = (card) => RANKS.indexOf(rankOf(card));

// A hand sorted by suit, then by rank (highest first when highFirst).
export function sortBySuit(hand, highFirst = false) {
  const sign = highFirst ? -1 : 1;
  return hand.sort((a, b) => SUITS.indexOf(suitOf(a)) - SUITS.indexOf(suitOf(b)) || sign * (rankValue(a) - rankValue(b)));
}

// The seat that takes a full trick: the highest trump, else the highest card of the suit led.
export function trickWinner(trick, trump = '') {
  const led = suitOf(trick[0].card);
  let best = trick[0];
  for (const t of trick.slice(1)) {
    const s = suitOf(t.card), b = suitOf(best.card);
    const beats = s === b ? rankValue(t.card) > rankValue(best.card) : s === trump;
    if (beats && (s === led || s === trump)) best = t;
  }
  return best.seat;
}
