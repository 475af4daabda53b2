// Scripted faults: a request whose method and path match a fault set through the control endpoint
// is answered the way the fault says instead of (or, for a bare delay, before) the real handler.
//
// Fault fields: path (exact, without query), method (optional), times (uses; default unlimited),
// delayMs, status, body (string or JSON value), bodyBytes (a body of that many 'a'), contentType,
// headers (object), retryAfter (seconds: a Retry-After header, and without a body the body
// {"ok":false,"error":<error or "rate-limited">,"retryAfter":n}), and action, one of:
//   "close-mid-body"  announce the whole body, send half of it, close the connection
//   "destroy"         close the connection without answering
//   "chunked"         send the body chunked in `chunks` pieces (default 3)
//   "chunked-cut"     start a chunked body, send one chunk, close the connection
//   "redirect"        302 to `location` (default /api/v1/rooms), empty body
//   "html-500"        500 with an HTML page
//   "ok-false"        200 {"ok":false,"error":<error>}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function bodyOf(spec) {
  if (spec.bodyBytes !== undefined) return 'a'.repeat(Math.max(0, Number(spec.bodyBytes) | 0));
  if (spec.body === undefined) return null;
  return typeof spec.body === 'string' ? spec.body : JSON.stringify(spec.body);
}

function hasAnswer(spec) {
  return spec.action !== undefined || spec.status !== undefined || spec.body !== undefined || spec.bodyBytes !== undefined;
}

function withRetryAfter(spec) {
  if (spec.retryAfter === undefined) return spec;
  const seconds = Number(spec.retryAfter);
  const headers = { 'retry-after': String(Math.max(0, Math.ceil(seconds) || 0)), ...(spec.headers || {}) };
  const body = spec.body !== undefined || spec.bodyBytes !== undefined ? spec.body
    : { ok: false, error: spec.error ?? 'rate-limited', retryAfter: seconds };
  return { ...spec, headers, body };
}

// Returns true when the fault answered the request.
export async function applyFault(given, request, reply) {
  const spec = withRetryAfter(given);
  if (spec.delayMs) await sleep(Number(spec.delayMs));
  if (!hasAnswer(spec)) return false;
  const status = spec.status ?? 200;
  const headers = spec.headers || {};
  const contentType = spec.contentType || 'application/json; charset=utf-8';
  let body = bodyOf(spec);

  switch (spec.action) {
    case 'destroy':
      reply.hijack();
      request.raw.socket.destroy();
      return true;
    case 'close-mid-body': {
      body = body ?? JSON.stringify({ ok: true, filler: 'x'.repeat(200) });
      const half = Buffer.from(body).subarray(0, Math.floor(Buffer.byteLength(body) / 2));
      reply.hijack();
      const socket = request.raw.socket;
      socket.write(`HTTP/1.1 ${status} OK\r\nContent-Type: ${contentType}\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n`);
      socket.write(half, () => socket.destroy());
      return true;
    }
    case 'chunked': {
      body = body ?? JSON.stringify({ ok: true, chunked: true });
      const pieces = Math.max(1, Number(spec.chunks) || 3);
      const bytes = Buffer.from(body);
      const step = Math.ceil(bytes.length / pieces) || 1;
      reply.hijack();
      const res = reply.raw;
      res.writeHead(status, { 'content-type': contentType, ...headers });
      for (let i = 0; i < bytes.length; i += step) res.write(bytes.subarray(i, i + step));
      res.end();
      return true;
    }
    case 'chunked-cut': {
      reply.hijack();
      const socket = request.raw.socket;
      socket.write(`HTTP/1.1 ${status} OK\r\nContent-Type: ${contentType}\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{"ok"\r\n`,
        () => socket.destroy());
      return true;
    }
    case 'redirect':
      reply.code(spec.status ?? 302).header('location', spec.location || '/api/v1/rooms').headers(headers).send('');
      return true;
    case 'html-500':
      reply.code(spec.status ?? 500).type('text/html; charset=utf-8').headers(headers)
        .send(body ?? '<html><body><h1>Internal Server Error</h1></body></html>');
      return true;
    case 'ok-false':
      reply.code(spec.status ?? 200).headers(headers).send({ ok: false, error: spec.error ?? 'scripted-error' });
      return true;
    case undefined:
      reply.code(status).type(contentType).headers(headers).send(body ?? '');
      return true;
    default:
      reply.code(400).send({ ok: false, error: 'unknown-fault-action' });
      return true;
  }
}
