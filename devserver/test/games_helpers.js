// A logged-in games player for the API tests: GET/POST under /api/v1/room/games and its room
// events from the state long-poll, read from the cursor it has seen.
import assert from 'node:assert/strict';

import { login } from './helpers.js';

export async function gamesPlayer(request, username) {
  const r = await login(request, { username });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const c = { id: r.json.sessionId, name: username, cursor: null };
  const headers = { 'x-ivra-session-id': c.id, 'x-ivra-private-token': r.json.privateMediaAuthToken };
  c.get = async (p) => (await request('GET', `/api/v1/room/games/${p}`, { headers }));
  c.post = async (p, body) => (await request('POST', `/api/v1/room/games/${p}`, { headers, body }));
  c.events = async () => {
    const q = c.cursor === null ? '' : `&after=${c.cursor}`;
    const s = (await request('GET', `/api/v1/room/state?sessionId=${c.id}${q}`, { headers })).json;
    c.cursor = s.cursor;
    return s.events || [];
  };
  await c.events();
  return c;
}
