// Signing in to official games: start, the stand-in provider's round trip, poll, one hand-out of
// the refresh token, resume with rotation, cancel and expiry.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

async function player(request, username) {
  const r = await login(request, { username });
  const headers = { 'x-ivra-session-id': r.json.sessionId, 'x-ivra-private-token': r.json.privateMediaAuthToken };
  return { post: (p, body) => request('POST', `/api/v1/room/games/official/google/${p}`, { headers, body }) };
}

// Follows the authorisation address like a browser: the provider redirects to the callback.
async function browse(request, url) {
  const u = new URL(url);
  const idp = await request('GET', u.pathname + u.search);
  assert.equal(idp.status, 302, idp.text);
  const back = new URL(idp.headers.location);
  return request('GET', back.pathname + back.search);
}

test('a sign-in is verified, its token handed out once and rotated on resume', async (t) => {
  const { request } = await withServer(t);
  const a = await player(request, 'alice');
  const start = (await a.post('start', {})).json;
  assert.equal(start.ok, true);
  assert.match(start.flowId, /^[0-9a-f]{32}$/);
  assert.match(start.authorizationUrl, /\/__idp\/o\/oauth2\/v2\/auth\?/);
  assert.deepEqual((await a.post('poll', { flowId: start.flowId, remember: true })).json, { ok: true, status: 'pending' });

  assert.equal((await browse(request, start.authorizationUrl)).status, 200);
  const verified = (await a.post('poll', { flowId: start.flowId, remember: true })).json;
  assert.equal(verified.status, 'verified');
  assert.match(verified.refreshToken, /^[A-Za-z0-9_-]{43}$/);
  assert.equal((await a.post('poll', { flowId: start.flowId, remember: true })).json.refreshToken, undefined, 'once only');

  const resumed = (await a.post('resume', { refreshToken: verified.refreshToken })).json;
  assert.equal(resumed.linked, true);
  assert.notEqual(resumed.refreshToken, verified.refreshToken);
  assert.deepEqual((await a.post('resume', { refreshToken: verified.refreshToken })).json, { ok: true, linked: false, expired: true });
  assert.equal((await a.post('resume', { refreshToken: resumed.refreshToken })).json.linked, true);

  // Another session cannot poll this flow.
  const b = await player(request, 'bruno');
  assert.equal((await b.post('poll', { flowId: start.flowId })).status, 404);
});

test('a declined sign-in is cancelled and an old one expires', async (t) => {
  const { request } = await withServer(t);
  const a = await player(request, 'alice');
  await request('POST', '/__control/games/idp', { body: { outcome: 'cancel' } });
  const start = (await a.post('start', {})).json;
  await browse(request, start.authorizationUrl);
  assert.equal((await a.post('poll', { flowId: start.flowId, remember: true })).json.status, 'cancelled');

  const late = (await a.post('start', {})).json;
  await request('POST', '/__control/games/idp', { body: { expireFlows: true } });
  assert.equal((await a.post('poll', { flowId: late.flowId })).json.status, 'expired');
  // The provider sends browsers back to this server's callback only.
  const bad = await request('GET', `/__idp/o/oauth2/v2/auth?state=${late.flowId}&redirect_uri=${encodeURIComponent('http://evil.example/cb')}`);
  assert.equal(bad.status, 400);
});
