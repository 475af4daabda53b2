// Signing in to official games through the games identity provider, with a stand-in provider on
// the same loopback server:
//   POST /api/v1/room/games/official/google/start {}   {ok, flowId, authorizationUrl}: the
//        provider's sign-in page for this flow
//   GET  /__idp/o/oauth2/v2/auth?state=F&redirect_uri=U  the stand-in provider: signs the user in
//        at once (or, with /__control/games/idp {outcome: "cancel"}, declines) and sends the browser
//        back to U with a code
//   GET  /api/v1/room/games/official/google/callback?state=F&code=C|error=E   ends the flow
//   POST /api/v1/room/games/official/google/poll {flowId, remember}   {ok, status: pending |
//        verified | cancelled | expired, refreshToken (once, when remember)}
//   POST /api/v1/room/games/official/google/resume {refreshToken}   {ok, linked, refreshToken:
//        the rotated token, expired}
// A verified or resumed sign-in links the session for official tournaments. A flow expires after 5 minutes; tokens are rotated on every resume, and the old one stops working.
import crypto from 'node:crypto';

import { isLoopbackPeer } from '../control.js';
import { requireSession } from '../sessions.js';

const FLOW_MS = 5 * 60 * 1000;
const text = (v) => (typeof v === 'string' ? v : '');
function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}
const token = () => crypto.randomBytes(32).toString('base64url');

export default async function gamesOfficial(app, { db, state }) {
  const O = (state.gamesOfficial ??= { flows: new Map(), tokens: new Map(), outcome: 'accept' });
  O.linked ??= new Set();  // session ids with a verified or resumed sign-in (official tournaments)
  const origin = (request) => `${request.protocol}://${request.headers.host}`;

  app.post('/api/v1/room/games/official/google/start', async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const flowId = crypto.randomBytes(16).toString('hex');
    O.flows.set(flowId, { sessionId: s.session_id, username: s.username, status: 'pending', at: Date.now(), refreshToken: '' });
    const back = `${origin(request)}/api/v1/room/games/official/google/callback`;
    const authorizationUrl = `${origin(request)}/__idp/o/oauth2/v2/auth?client_id=ivra-games&response_type=code&scope=openid` +
      `&state=${flowId}&redirect_uri=${encodeURIComponent(back)}`;
    return { ok: true, flowId, authorizationUrl };
  });

  app.get('/__idp/o/oauth2/v2/auth', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    const back = text(request.query.redirect_uri);
    const flowId = text(request.query.state);
    // Only back to this server's own callback.
    if (back !== `${origin(request)}/api/v1/room/games/official/google/callback`) return reply.code(400).send('bad redirect_uri');
    const q = O.outcome === 'cancel' ? 'error=access_denied' : `code=${token()}`;
    return reply.redirect(`${back}?state=${encodeURIComponent(flowId)}&${q}`);
  });

  app.get('/api/v1/room/games/official/google/callback', async (request, reply) => {
    const flow = O.flows.get(text(request.query.state));
    if (!flow || flow.status !== 'pending') return reply.code(400).type('text/plain').send('This sign-in is no longer open.');
    if (request.query.error || !request.query.code) {
      flow.status = 'cancelled';
      return reply.type('text/plain').send('Sign-in cancelled. You can return to Ivra.');
    }
    flow.status = 'verified';
    O.linked.add(flow.sessionId);
    flow.refreshToken = token();
    O.tokens.set(flow.refreshToken, { username: flow.username });
    return reply.type('text/plain').send('Signed in. You can return to Ivra.');
  });

  app.post('/api/v1/room/games/official/google/poll', async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const b = bodyOf(request);
    const flow = O.flows.get(text(b.flowId));
    if (!flow || flow.sessionId !== s.session_id) return reply.code(404).send({ ok: false, error: 'flow-not-found' });
    if (flow.status === 'pending' && Date.now() - flow.at > FLOW_MS) flow.status = 'expired';
    const answer = { ok: true, status: flow.status };
    if (flow.status === 'verified' && b.remember === true && flow.refreshToken) {
      answer.refreshToken = flow.refreshToken;
      flow.refreshToken = '';  // handed out once
    }
    return answer;
  });

  app.post('/api/v1/room/games/official/google/resume', async (request, reply) => {
    const s = requireSession(db, request, reply);
    if (!s) return reply;
    const old = text(bodyOf(request).refreshToken);
    const known = old && O.tokens.get(old);
    if (!known) return { ok: true, linked: false, expired: true };
    O.tokens.delete(old);
    const fresh = token();
    O.tokens.set(fresh, known);
    O.linked.add(s.session_id);
    return { ok: true, linked: true, refreshToken: fresh };
  });

  app.post('/__control/games/idp', async (request, reply) => {
    if (!isLoopbackPeer(request)) return reply.code(404).send({ ok: false, error: 'not-found' });
    const b = bodyOf(request);
    if (b.outcome === 'accept' || b.outcome === 'cancel') O.outcome = b.outcome;
    if (b.expireFlows === true) for (const f of O.flows.values()) f.at = 0;
    return { ok: true, outcome: O.outcome };
  });
}
