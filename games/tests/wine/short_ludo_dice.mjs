// Prints, as JSON, dice for a short two-player Ludo game when each player always moves its first
// movable token (as the test pages do): the first player gets the largest useful value (never a
// third 6), the second only values that leave its tokens in the yard, so the test's game ends
// after about a hundred actions.
import { ludoLegalTokens, ludoMove, ludoRoll, newLudo } from '../../../devserver/src/games/ludo.js';

const g = newLudo(2);
const dice = [];
while (g.winner < 0 && dice.length < 1000) {
  let d = 1;
  if (g.turn === 0) {
    for (const v of [6, 5, 4, 3, 2, 1]) {
      if (v === 6 && g.sixes === 2) continue;
      const trial = structuredClone(g);
      ludoRoll(trial, v);
      if (ludoLegalTokens(trial).length) { d = v; break; }
    }
  }
  dice.push(d);
  ludoRoll(g, d);
  const legal = ludoLegalTokens(g);
  if (legal.length) ludoMove(g, legal[0]);
}
if (g.winner !== 0) throw new Error('no short game');
process.stdout.write(JSON.stringify({ values: dice }));
