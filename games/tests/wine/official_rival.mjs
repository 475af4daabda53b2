// The other player of the official Ludo tournament, through the stand-in's API (run by
// games_official_wine.sh): "join URL" logs in as Rival, counts Rival and Hadi as signed in and
// registers and checks Rival in (first, so Rival moves first); "roll URL" rolls Rival's dice in the
// official match. Prints what it did; exits 1 on a failed step.
import fs from 'node:fs';

const [step, base, stateFile] = process.argv.slice(2);
const TOURNAMENT = '9a8b7c6d-5e4f-4321-8765-43210fedcba9';
async function call(method, path, body, headers = {}) {
  const r = await fetch(base + path, { method, headers: { 'content-type': 'application/json', ...headers }, body: body ? JSON.stringify(body) : undefined });
  return r.json();
}
function must(ok, what) {
  if (!ok) { console.error(`failed: ${what}`); process.exit(1); }
}

if (step === 'join') {
  const login = await call('POST', '/api/v1/room/login', { username: 'Rival', roomKey: 'lobby-cafe', clientId: 'rival', mode: 0, avatar: 2 });
  must(login.ok, 'login');
  const headers = { 'x-ivra-session-id': login.sessionId, 'x-ivra-private-token': login.privateMediaAuthToken };
  for (const username of ['Rival', 'Hadi']) must((await call('POST', '/__control/games/official/link', { username })).ok, `link ${username}`);
  must((await call('POST', '/api/v1/room/games/official/register', { id: TOURNAMENT }, headers)).ok, 'register');
  must((await call('POST', '/api/v1/room/games/official/checkin', { id: TOURNAMENT }, headers)).ok, 'check in');
  fs.writeFileSync(stateFile, JSON.stringify(headers));
  console.log('rival checked in');
} else if (step === 'roll') {
  const headers = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
  const id = `${TOURNAMENT}:r1:m1`;
  const m = (await call('POST', '/api/v1/room/games/official/match', { id }, headers)).match;
  must(m && m.turn === m.you, 'rival to move');
  const r = await call('POST', '/api/v1/room/games/official/action', { id, revision: m.revision, operationId: `roll-${m.revision}`, move: { type: 'roll' } }, headers);
  must(r.ok, 'roll');
  console.log('rival rolled');
}
