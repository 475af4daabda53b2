// Jackaroo for four players in two teams (seats 0 and 2 against 1 and 3), as commonly played:
// Ludo-like marbles moved by playing cards. Each player has four marbles in a base; the track has
// 76 squares, a player's start square is seat × 19, and after almost a full round a marble turns
// into the player's four home squares (progress 76 to 79; it may not pass the last one nor jump
// a marble already there). Each round every player gets four cards from a shuffled 52-card deck
// (a new deck when fewer than 16 remain) and plays one card a turn:
//   A: a marble out of the base, or 1, or 11 forward     K: a marble out of the base, or 13
//   Q: 12   10, 9, 8, 6, 3, 2: that many   4: 4 backward   5: any marble on the track 5 forward
//   7: 7 split between one or two own marbles             J: swap an own marble with another's
// Landing on a marble sends it back to its base; a marble on its own start square can be neither
// passed nor taken. A card with no possible move is burnt. A player whose marbles are all home
// moves the partner's. The team with all eight marbles home wins.
//
// Progress of a marble: -1 in the base, 0..75 on the track from the owner's start, 76..79 home.

export const TRACK = 76;
const GAP = 19;
const HOME_FIRST = 76;
const HOME_LAST = 79;
const RANKS = ['A', '2', '3', '4', '5', '6', '7', '8', '9', '10', 'J', 'Q', 'K'];
const STEPS = { A: [1, 11], 2: [2], 3: [3], 6: [6], 8: [8], 9: [9], 10: [10], Q: [12], K: [13] };

export function newDeck(rng) {
  const deck = [];
  for (const suit of ['S', 'H', 'D', 'C']) for (const r of RANKS) deck.push(r + suit);
  for (let i = deck.length - 1; i > 0; i--) {
    const j = Math.floor(rng() * (i + 1));
    [deck[i], deck[j]] = [deck[j], deck[i]];
  }
  return deck;
}
export const rankOf = (card) => card.slice(0, -1);

export function newJackaroo(rng = Math.random) {
  const g = { players: [0, 1, 2, 3].map(() => ({ marbles: [-1, -1, -1, -1], hand: [] })), turn: 0, deck: [], dealer: 3, winner: -1, log: [], rng };
  deal(g, rng);
  return g;
}

function deal(g, rng) {
  if (g.deck.length < 16) g.deck = newDeck(rng);
  for (const p of g.players) p.hand = g.deck.splice(0, 4);
  g.dealer = (g.dealer + 1) % 4;
  g.turn = (g.dealer + 1) % 4;
}

export const teamOf = (seat) => seat % 2;
const partnerOf = (seat) => (seat + 2) % 4;
// The seat whose marbles a player moves: the partner's once the own are all home.
export function movingSeat(g, seat) {
  const done = (s) => g.players[s].marbles.every((m) => m >= HOME_FIRST);
  return done(seat) ? partnerOf(seat) : seat;
}

// The track square of a marble, or null off the track.
export const squareOf = (seat, progress) => (progress >= 0 && progress < TRACK ? (seat * GAP + progress) % TRACK : null);

// Every marble on the track: [{seat, index, square, progress}].
function onTrack(g) {
  const out = [];
  g.players.forEach((p, seat) => p.marbles.forEach((m, index) => {
    const square = squareOf(seat, m);
    if (square !== null) out.push({ seat, index, square, progress: m });
  }));
  return out;
}
// A marble that sits on its own start square blocks the square.
const guards = (g) => onTrack(g).filter((x) => x.progress === 0);

// Where a marble of `seat` at `from` ends after `steps` (negative: backward), or null when the
// move is not possible (blocked, past the home squares, jumping a marble at home).
function target(g, seat, index, from, steps) {
  if (from < 0 || from > HOME_LAST) return null;
  const p = g.players[seat];
  if (steps < 0) {
    if (from >= HOME_FIRST) return null;
    const to = (((from + steps) % TRACK) + TRACK) % TRACK;
    for (let k = 1; k <= -steps; k++) {
      const sq = squareOf(seat, (((from - k) % TRACK) + TRACK) % TRACK);
      if (guards(g).some((x) => x.square === sq && !(x.seat === seat && x.index === index))) return null;
    }
    return to;
  }
  const to = from + steps;
  if (to > HOME_LAST) return null;
  for (let k = 1; k <= steps; k++) {
    const pos = from + k;
    if (pos < TRACK) {
      const sq = squareOf(seat, pos);
      if (guards(g).some((x) => x.square === sq)) return null;
    } else if (p.marbles.some((m, i) => i !== index && m === pos)) {
      return null;  // no jumping or sharing in the home squares
    }
  }
  return to;
}

// Sends back whatever stands on the square the marble reached.
function land(g, seat, index) {
  const sq = squareOf(seat, g.players[seat].marbles[index]);
  if (sq === null) return [];
  const hit = onTrack(g).filter((x) => x.square === sq && !(x.seat === seat && x.index === index));
  for (const x of hit) g.players[x.seat].marbles[x.index] = -1;
  return hit.map((x) => ({ seat: x.seat, index: x.index }));
}

// Every move the card allows the player to move now: [{card, kind, ...}].
export function legalMoves(g, seat, card) {
  const rank = rankOf(card);
  const who = movingSeat(g, seat);
  const mine = g.players[who].marbles;
  const out = [];
  const forward = (steps) => mine.forEach((m, i) => {
    if (m >= 0 && target(g, who, i, m, steps) !== null) out.push({ card, kind: 'move', seat: who, index: i, steps });
  });
  if (rank === 'A' || rank === 'K') {
    const start = squareOf(who, 0);
    const ownGuard = onTrack(g).some((x) => x.square === start && x.seat === who && x.progress === 0);
    const base = mine.indexOf(-1);
    if (base >= 0 && !ownGuard) out.push({ card, kind: 'enter', seat: who, index: base });
  }
  if (STEPS[rank]) for (const s of STEPS[rank]) forward(s);
  if (rank === '4') mine.forEach((m, i) => {
    if (m >= 0 && target(g, who, i, m, -4) !== null) out.push({ card, kind: 'move', seat: who, index: i, steps: -4 });
  });
  if (rank === '5') {
    for (const x of onTrack(g)) if (target(g, x.seat, x.index, x.progress, 5) !== null) out.push({ card, kind: 'move', seat: x.seat, index: x.index, steps: 5 });
    mine.forEach((m, i) => { if (m >= HOME_FIRST && target(g, who, i, m, 5) !== null) out.push({ card, kind: 'move', seat: who, index: i, steps: 5 }); });
  }
  if (rank === '7') {
    forward(7);
    for (let a = 0; a < 4; a++) for (let b = 0; b < 4; b++) for (let s = 1; s <= 6; s++) {
      if (a === b || mine[a] < 0 || mine[b] < 0) continue;
      const trial = clone(g);
      if (!applyStep(trial, who, a, s)) continue;
      if (target(trial, who, b, trial.players[who].marbles[b], 7 - s) !== null)
        out.push({ card, kind: 'split', seat: who, moves: [{ index: a, steps: s }, { index: b, steps: 7 - s }] });
    }
  }
  if (rank === 'J') {
    const others = onTrack(g).filter((x) => x.seat !== who && x.progress !== 0);
    mine.forEach((m, i) => {
      if (m < 0 || m >= TRACK || m === 0) return;
      for (const x of others) out.push({ card, kind: 'swap', seat: who, index: i, otherSeat: x.seat, otherIndex: x.index });
    });
  }
  return out;
}

const clone = (g) => ({ ...g, players: g.players.map((p) => ({ marbles: [...p.marbles], hand: [...p.hand] })), log: [] });

function applyStep(g, seat, index, steps) {
  const p = g.players[seat];
  const to = target(g, seat, index, p.marbles[index], steps);
  if (to === null) return null;
  p.marbles[index] = to;
  return { captured: land(g, seat, index) };
}

// Compares moves whatever the order of their members.
const canonical = (v) => (Array.isArray(v) ? `[${v.map(canonical).join(',')}]`
  : v && typeof v === 'object' ? `{${Object.keys(v).sort().map((k) => `${JSON.stringify(k)}:${canonical(v[k])}`).join(',')}}` : JSON.stringify(v));
const same = (a, b) => canonical(a) === canonical(b);

// Plays a card of the player to move: {card, move} with one of legalMoves(card), or {card, burn:
// true} when the card allows nothing. Null or an error code.
export function jackarooPlay(g, seat, play) {
  if (g.winner >= 0) return 'game-over';
  if (seat !== g.turn) return 'not-your-turn';
  const hand = g.players[seat].hand;
  const card = play && typeof play.card === 'string' ? play.card : '';
  if (!hand.includes(card)) return 'card-not-in-hand';
  const options = legalMoves(g, seat, card);
  let captured = [];
  if (play.burn === true) {
    if (options.length) return 'card-has-a-move';
  } else {
    const chosen = play.move && typeof play.move === 'object' ? options.find((o) => same(o, { ...play.move, card })) : null;
    if (!chosen) return 'illegal-move';
    if (chosen.kind === 'enter') {
      g.players[chosen.seat].marbles[chosen.index] = 0;
      captured = land(g, chosen.seat, chosen.index);
    } else if (chosen.kind === 'move') {
      captured = applyStep(g, chosen.seat, chosen.index, chosen.steps).captured;
    } else if (chosen.kind === 'split') {
      for (const m of chosen.moves) captured.push(...applyStep(g, chosen.seat, m.index, m.steps).captured);
    } else if (chosen.kind === 'swap') {
      const a = g.players[chosen.seat].marbles;
      const b = g.players[chosen.otherSeat].marbles;
      const sa = squareOf(chosen.seat, a[chosen.index]);
      const sb = squareOf(chosen.otherSeat, b[chosen.otherIndex]);
      a[chosen.index] = (((sb - chosen.seat * GAP) % TRACK) + TRACK) % TRACK;
      b[chosen.otherIndex] = (((sa - chosen.otherSeat * GAP) % TRACK) + TRACK) % TRACK;
    }
  }
  hand.splice(hand.indexOf(card), 1);
  g.log.push({ seat, card, burn: play.burn === true, move: play.move || null, captured });
  for (const team of [0, 1]) {
    const seats = [team, team + 2];
    if (seats.every((s) => g.players[s].marbles.every((m) => m >= HOME_FIRST))) g.winner = team;
  }
  if (g.winner >= 0) return null;
  g.turn = (g.turn + 1) % 4;
  if (g.players.every((p) => p.hand.length === 0)) deal(g, g.rng || Math.random);
  return null;
}

export function jackarooView(g, seat) {
  return {
    players: g.players.map((p, i) => ({ marbles: [...p.marbles], cards: p.hand.length, team: teamOf(i) })),
    hand: seat >= 0 ? [...g.players[seat].hand] : [],
    legal: seat === g.turn && g.winner < 0 ? g.players[seat].hand.map((c) => ({ card: c, moves: legalMoves(g, seat, c) })) : [],
    turn: g.turn, winnerTeam: g.winner, lastPlay: g.log[g.log.length - 1] || null,
  };
}
