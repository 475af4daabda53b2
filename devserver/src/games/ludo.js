// Ludo as commonly played, for 2 to 4 players. Each player has four tokens that start in the
// yard; a 6 brings one onto the player's start square. Tokens run 51 squares round the shared
// track from their own start, then 5 squares up their home column and finish on the 57th step,
// which needs the exact count. Landing on a lone opposing token off the safe squares (every start
// square and the star 8 squares after it) sends that token back to its yard. A 6, a capture or a
// finished token earns another roll; the third 6 in a row ends the turn without a move. The first
// player with all four tokens home wins.
//
// Progress of a token: -1 in the yard, 0..50 on the track, 51..55 in the home column, 56 home.

export const TRACK = 52;
export const HOME = 56;
const START_GAP = 13;
const COLOURS = ['red', 'green', 'yellow', 'blue'];
// Two players sit opposite each other.
const COLOURS_BY_COUNT = { 2: [0, 2], 3: [0, 1, 2], 4: [0, 1, 2, 3] };

export function ludoSafe(square) {
  const s = ((square % TRACK) + TRACK) % TRACK;
  return s % START_GAP === 0 || s % START_GAP === 8;
}

// The shared-track square of a token, or null off the track.
export function ludoSquare(colour, progress) {
  return progress >= 0 && progress <= 50 ? (colour * START_GAP + progress) % TRACK : null;
}

export function newLudo(playerCount) {
  const colours = COLOURS_BY_COUNT[playerCount];
  if (!colours) throw new Error('ludo-players');
  return {
    players: colours.map((c) => ({ colour: c, colourName: COLOURS[c], tokens: [-1, -1, -1, -1] })),
    turn: 0,
    phase: 'roll',      // 'roll' or 'move'
    dice: 0,
    sixes: 0,
    winner: -1,
    log: [],
  };
}

// The tokens the player to move may move with the rolled value.
export function ludoLegalTokens(g) {
  if (g.phase !== 'move' || g.winner >= 0) return [];
  const p = g.players[g.turn];
  const out = [];
  p.tokens.forEach((t, i) => {
    if (t === -1 ? g.dice === 6 : t < HOME && t + g.dice <= HOME) out.push(i);
  });
  return out;
}

function passTurn(g) {
  g.turn = (g.turn + 1) % g.players.length;
  g.phase = 'roll';
  g.sixes = 0;
}

// A roll of the player to move; the value comes from the caller (1..6).
export function ludoRoll(g, value) {
  if (g.winner >= 0) return 'game-over';
  if (g.phase !== 'roll') return 'not-rolling';
  if (!Number.isInteger(value) || value < 1 || value > 6) return 'bad-dice';
  g.dice = value;
  g.sixes = value === 6 ? g.sixes + 1 : 0;
  g.log.push({ seat: g.turn, roll: value });
  if (g.sixes === 3) {
    passTurn(g);
    return null;
  }
  g.phase = 'move';
  if (ludoLegalTokens(g).length === 0) passTurn(g);
  return null;
}

// Moves one token of the player to move by the rolled value.
export function ludoMove(g, token) {
  if (g.winner >= 0) return 'game-over';
  if (g.phase !== 'move') return 'not-moving';
  if (!ludoLegalTokens(g).includes(token)) return 'illegal-move';
  const p = g.players[g.turn];
  const from = p.tokens[token];
  const to = from === -1 ? 0 : from + g.dice;
  p.tokens[token] = to;
  let again = g.dice === 6;
  const square = ludoSquare(p.colour, to);
  const captured = [];
  if (square !== null && !ludoSafe(square)) {
    g.players.forEach((o, oi) => {
      if (oi === g.turn) return;
      const on = o.tokens.map((t, ti) => [t, ti]).filter(([t]) => ludoSquare(o.colour, t) === square);
      // Two tokens of one colour on a square form a block that cannot be captured.
      if (on.length === 1) {
        o.tokens[on[0][1]] = -1;
        captured.push({ seat: oi, token: on[0][1] });
      }
    });
  }
  if (captured.length) again = true;
  if (to === HOME) again = true;
  g.log.push({ seat: g.turn, token, from, to, captured });
  if (p.tokens.every((t) => t === HOME)) {
    g.winner = g.turn;
    g.phase = 'over';
    return null;
  }
  if (again && g.sixes < 3) g.phase = 'roll';
  else passTurn(g);
  return null;
}

// What a client sees: everything but the log's length is bounded.
export function ludoView(g) {
  return {
    players: g.players.map((p) => ({ colour: p.colourName, tokens: [...p.tokens] })),
    turn: g.turn, phase: g.phase, dice: g.dice, winner: g.winner, legalTokens: ludoLegalTokens(g),
    lastMove: g.log[g.log.length - 1] || null,
  };
}
