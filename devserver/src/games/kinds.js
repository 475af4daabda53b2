// The games the tables offer, each over its rules module: players, the seat to move, a move, the
// view and the end. Games not listed here are not playable yet.
import { chessMove, chessTurnSeat, chessView, newChess } from './chess.js';
import { jackarooPlay, jackarooView, legalMoves, newJackaroo } from './jackaroo.js';
import { ludoLegalTokens, ludoMove, ludoRoll, ludoView, newLudo } from './ludo.js';
import { newTarneeb, tarneebBotMove, tarneebPlay, tarneebView } from './tarneeb.js';
import { handBotMove, handPlay, handView, newHand } from './hand.js';
import { newTrix, trixBotMove, trixPlay, trixView } from './trix.js';

export const GAME_KINDS = {
  ludo: {
    name: 'Ludo', nameAr: 'لودو', minPlayers: 2, maxPlayers: 4,
    create: (n) => newLudo(n),
    turnSeat: (g) => g.turn,
    // {type: "roll"} (the dice is the server's) or {type: "move", token}
    apply(g, seat, move, dice) {
      if (seat !== g.turn) return 'not-your-turn';
      if (move?.type === 'roll') return ludoRoll(g, dice());
      if (move?.type === 'move') return ludoMove(g, Number.isInteger(move.token) ? move.token : -1);
      return 'illegal-move';
    },
    view: (g) => ludoView(g),
    winners: (g) => (g.winner >= 0 ? [g.winner] : null),
    // A bot rolls, then moves its most advanced movable token.
    botMove(g) {
      if (g.phase === 'roll') return { type: 'roll' };
      const legal = ludoLegalTokens(g);
      const p = g.players[g.turn];
      legal.sort((a, b) => p.tokens[b] - p.tokens[a]);
      return { type: 'move', token: legal[0] };
    },
  },
  jackaroo: {
    name: 'Jackaroo', nameAr: 'جاكارو', minPlayers: 4, maxPlayers: 4,
    create: () => newJackaroo(),
    turnSeat: (g) => g.turn,
    // {card, move: one of the legal moves} or {card, burn: true}
    apply: (g, seat, move) => jackarooPlay(g, seat, move),
    view: (g, seat) => jackarooView(g, seat),
    winners: (g) => (g.winner >= 0 ? [g.winner, g.winner + 2] : null),
    botMove(g) {
      const hand = g.players[g.turn].hand;
      for (const card of hand) {
        const moves = legalMoves(g, g.turn, card);
        if (moves.length) return { card, move: moves[0] };
      }
      return { card: hand[0], burn: true };
    },
  },
  chess: {
    name: 'Chess', nameAr: 'شطرنج', minPlayers: 2, maxPlayers: 2,
    create: () => newChess(),
    turnSeat: (g) => chessTurnSeat(g),
    apply: (g, seat, move) => chessMove(g, seat, move),
    view: (g) => chessView(g),
    winners: (g) => (g.result === 'white' ? [0] : g.result === 'black' ? [1] : g.result === 'draw' ? [] : null),
    botMove(g) {
      const moves = chessView(g).legalMoves;
      return moves.length ? { from: moves[0].from, to: moves[0].to, promotion: moves[0].promotion || undefined } : null;
    },
  },
  tarneeb: {
    name: 'Tarneeb', nameAr: 'طرنيب', minPlayers: 4, maxPlayers: 4,
    create: () => newTarneeb(),
    turnSeat: (g) => g.turn,
    // {type: "bid", value} | {type: "pass"} | {type: "trump", suit} | {type: "play", card}
    apply: (g, seat, move) => tarneebPlay(g, seat, move),
    view: (g, seat) => tarneebView(g, seat),
    winners: (g) => (g.winner >= 0 ? [g.winner, g.winner + 2] : null),
    botMove: (g) => tarneebBotMove(g),
  },
  trix: {
    name: 'Trix', nameAr: 'تركس', minPlayers: 4, maxPlayers: 4,
    create: () => newTrix(),
    turnSeat: (g) => g.turn,
    // {type: "choose", contract} | {type: "play", card} | {type: "pass"} (trix, no card fits)
    apply: (g, seat, move) => trixPlay(g, seat, move),
    view: (g, seat) => trixView(g, seat),
    winners: (g) => g.winners,
    botMove: (g) => trixBotMove(g),
  },
  hand: {
    name: 'Hand', nameAr: 'هاند', minPlayers: 2, maxPlayers: 4,
    create: (n) => newHand(n),
    turnSeat: (g) => g.turn,
    // {type: "draw", from} | {type: "down", melds} | {type: "meld", cards} | {type: "layoff", meld, cards} | {type: "discard", card}
    apply: (g, seat, move) => handPlay(g, seat, move),
    view: (g, seat) => handView(g, seat),
    winners: (g) => (g.winner >= 0 ? [g.winner] : null),
    botMove: (g) => handBotMove(g),
  },
};

// Named by the program but without rules here yet.
export const GAMES_NOT_PLAYABLE = [];
