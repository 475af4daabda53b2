// Chess for two, on the chess.js rules library (move generation, check, mate, draws): white is
// seat 0. A move is {from, to, promotion?} or {san}.
import { Chess } from 'chess.js';

export function newChess() {
  return { fen: new Chess().fen(), history: [], result: '' };
}

export function chessTurnSeat(g) {
  return g.fen.split(' ')[1] === 'w' ? 0 : 1;
}

// Plays a move of the given seat; null or an error code.
export function chessMove(g, seat, move) {
  if (g.result) return 'game-over';
  if (seat !== chessTurnSeat(g)) return 'not-your-turn';
  if (!move || typeof move !== 'object') return 'illegal-move';
  const board = new Chess(g.fen);
  let done = null;
  try {
    if (typeof move.san === 'string') done = board.move(move.san);
    else if (typeof move.from === 'string' && typeof move.to === 'string')
      done = board.move({ from: move.from, to: move.to, promotion: typeof move.promotion === 'string' ? move.promotion : undefined });
  } catch {
    done = null;  // chess.js throws on an illegal move
  }
  if (!done) return 'illegal-move';
  g.fen = board.fen();
  g.history.push(done.san);
  if (board.isCheckmate()) g.result = seat === 0 ? 'white' : 'black';
  else if (board.isDraw() || board.isStalemate()) g.result = 'draw';
  return null;
}

export function chessView(g) {
  const board = new Chess(g.fen);
  return {
    fen: g.fen, history: [...g.history], turn: chessTurnSeat(g), check: board.inCheck(), result: g.result,
    legalMoves: g.result ? [] : board.moves({ verbose: true }).map((m) => ({ from: m.from, to: m.to, san: m.san, promotion: m.promotion || '' })),
  };
}
