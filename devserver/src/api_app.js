// One fastify instance serving the REST API (over HTTP or HTTPS) with the control endpoint, the
// request log and the scripted faults. Both instances share the database and the test state.
import Fastify from 'fastify';

import { apiModules } from './api/index.js';
import control from './control.js';
import { applyFault } from './faults.js';

function headerPairs(raw) {
  const pairs = [];
  for (let i = 0; i + 1 < raw.length; i += 2) pairs.push([raw[i], raw[i + 1]]);
  return pairs;
}

// The body as received: JSON as its text, plain text as parsed, anything else as a Buffer.
function bodyOf(request) {
  if (typeof request.rawBody === 'string') return request.rawBody;
  return typeof request.body === 'string' || Buffer.isBuffer(request.body) ? request.body : '';
}

export function buildApiApp({ db, state, label, https }) {
  const app = Fastify({
    logger: false,
    https: https || null,
    bodyLimit: 64 * 1024 * 1024,
    forceCloseConnections: true,
    return503OnClosing: false,
  });
  app.server.on(https ? 'secureConnection' : 'connection', () => state.countConnection(label));

  // JSON bodies are kept as received for the request log; any other body arrives as a Buffer.
  app.addContentTypeParser('application/json', { parseAs: 'string' }, (request, body, done) => {
    request.rawBody = body;
    if (body.length === 0) return done(null, {});
    try {
      done(null, JSON.parse(body));
    } catch (e) {
      e.statusCode = 400;
      done(e);
    }
  });
  app.addContentTypeParser('*', { parseAs: 'buffer' }, (request, body, done) => done(null, body));

  app.addHook('preHandler', async (request, reply) => {
    const path = request.url.split('?')[0];
    if (path.startsWith('/__control/')) return;
    request.logEntry = state.logRequest({
      server: label,
      method: request.method,
      url: request.url,
      path,
      headers: headerPairs(request.raw.rawHeaders),
      body: bodyOf(request),
    });
    const spec = state.takeFault(request.method, path);
    if (spec && (await applyFault(spec, request, reply))) return reply;
  });

  app.addHook('onResponse', async (request, reply) => {
    if (!request.logEntry) return;
    request.logEntry.status = reply.statusCode;
    request.logEntry.answeredAt = Date.now();
  });

  app.setNotFoundHandler((request, reply) => reply.code(404).send({ ok: false, error: 'not-found' }));
  app.setErrorHandler((error, request, reply) => {
    const status = error.statusCode && error.statusCode >= 400 && error.statusCode < 500 ? error.statusCode : 500;
    const code = status === 500 ? 'server-error' : status === 413 ? 'request-too-large' : 'invalid-request';
    reply.code(status).send({ ok: false, error: code });
  });

  app.register(control, { db, state });
  for (const m of apiModules) app.register(m, { db, state });
  return app;
}
