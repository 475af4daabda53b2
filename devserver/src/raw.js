// Raw HTTP/1.1 servers (plain TCP and TLS) for the client transport's tests: every byte of each
// answer is written by hand, so framing cases that a real HTTP server never produces can be
// scripted. Requests are read one after another on each connection; counts go to the test state.
//
// Paths (query parameters in brackets):
//   /raw/json                 small JSON, Content-Length, keep-alive
//   /raw/echo                 JSON of the request as received: method, target, header lines, body,
//                             and the TLS server name the client sent (null when none)
//   /raw/continue             "100 Continue" and "102 Processing" before a JSON answer
//   /raw/length [bytes]       body of that many pattern bytes with Content-Length
//   /raw/chunked [bytes, chunk, trailer]  the same body chunked (varying sizes unless chunk given)
//   /raw/close-delimited [bytes]  no length: the body ends when the server closes
//   /raw/no-content, /raw/not-modified  204 / 304 carrying "Content-Length: 5" and no body
//   /raw/stale                first request on a connection answered keep-alive; any later one on
//                             the same connection is read and then dropped unanswered
//   /raw/idle-close [ms]      keep-alive answer, then the server closes the idle connection
//   /raw/close-mid-body       Content-Length 100, 10 bytes, closed
//   /raw/bad-status           a header block that is not an HTTP status line
//   /raw/huge-headers         a header block larger than 128 KiB
//   /raw/http10               HTTP/1.0 answer with Content-Length (not kept alive)
//   /raw/connection-close     HTTP/1.1 answer with "Connection: close"
//   /raw/slow [ms]            waits before answering
// HEAD on any path sends the GET answer's header block only.
// Size and time parameters are decimal digits up to a limit; any other value is answered with 400
// {"ok":false,"error":"invalid-parameter","parameter":name}, a target that is no URL with 400
// "invalid-target", a request whose Content-Length is not one decimal number with 400 (413 above the
// body limit) "invalid-content-length" and the connection closed.
import net from 'node:net';
import tls from 'node:tls';

const MAX_HEAD = 64 * 1024;
const MAX_BODY = 64 * 1024 * 1024;  // request bodies and generated bodies
const MAX_MS = 60 * 1000;
const MAX_CHUNKS = 65536;  // of a fixed chunk size
const REASONS = { 400: 'Bad Request', 413: 'Content Too Large' };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Byte i of every generated body: 'a' + i % 26.
export function patternBody(n) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = 97 + (i % 26);
  return b;
}

function response(status, reason, headers, body, { head = false } = {}) {
  let text = `HTTP/1.1 ${status} ${reason}\r\n`;
  for (const [k, v] of headers) text += `${k}: ${v}\r\n`;
  text += '\r\n';
  const h = Buffer.from(text, 'latin1');
  return head || !body ? h : Buffer.concat([h, body]);
}

function json(obj) {
  const body = Buffer.from(JSON.stringify(obj));
  return [['Content-Type', 'application/json'], ['Content-Length', String(body.length)]];
}

function jsonAnswer(status, obj, { head = false, close = false } = {}) {
  const headers = json(obj);
  if (close) headers.push(['Connection', 'close']);
  return response(status, REASONS[status], headers, Buffer.from(JSON.stringify(obj)), { head });
}

class BadParameter extends Error {
  constructor(name) {
    super(`invalid parameter ${name}`);
    this.parameter = name;
  }
}

function chunkedBody(body, fixed, trailer) {
  const sizes = [1, 7, 4096, 16385, 70000, 3];
  const parts = [];
  let i = 0;
  let k = 0;
  while (i < body.length) {
    const n = Math.min(fixed || sizes[k++ % sizes.length], body.length - i);
    parts.push(Buffer.from(n.toString(16) + (k % 2 ? ';ext=1' : '') + '\r\n'), body.subarray(i, i + n), Buffer.from('\r\n'));
    i += n;
  }
  parts.push(Buffer.from(trailer ? '0\r\nX-Trailer: yes\r\n\r\n' : '0\r\n\r\n'));
  return Buffer.concat(parts);
}

async function answer(req, conn, state) {
  const head = req.method === 'HEAD';
  const send = (buf) => conn.socket.write(buf);
  let url;
  try {
    url = new URL(req.target, 'http://raw');
  } catch {
    return send(jsonAnswer(400, { ok: false, error: 'invalid-target' }, { head }));
  }
  const path = url.pathname;
  state.rawRequests[path] = (state.rawRequests[path] || 0) + 1;
  try {
    return await answerPath(path, url, req, conn, state);
  } catch (e) {
    if (!(e instanceof BadParameter)) throw e;
    return send(jsonAnswer(400, { ok: false, error: 'invalid-parameter', parameter: e.parameter }, { head }));
  }
}

async function answerPath(path, url, req, conn, state) {
  // A size or time parameter (dflt when absent); throws BadParameter unless digits up to max.
  const q = (name, dflt, max) => {
    if (!url.searchParams.has(name)) return dflt;
    const v = url.searchParams.get(name);
    if (!/^[0-9]+$/.test(v) || Number(v) > max) throw new BadParameter(name);
    return Number(v);
  };
  const head = req.method === 'HEAD';
  const send = (buf) => conn.socket.write(buf);

  switch (path) {
    case '/raw/json': {
      const obj = { ok: true, n: state.rawRequests[path] };
      return send(response(200, 'OK', json(obj), Buffer.from(JSON.stringify(obj)), { head }));
    }
    case '/raw/echo': {
      const obj = {
        ok: true, method: req.method, target: req.target, headers: req.headers, body: req.body.toString('utf8'),
        sni: conn.socket.servername || null,
      };
      return send(response(200, 'OK', json(obj), Buffer.from(JSON.stringify(obj)), { head }));
    }
    case '/raw/continue': {
      send(Buffer.from('HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-Interim: 1\r\n\r\n'));
      const obj = { ok: true, after: 'continue' };
      return send(response(200, 'OK', json(obj), Buffer.from(JSON.stringify(obj)), { head }));
    }
    case '/raw/length': {
      const body = patternBody(q('bytes', 1000, MAX_BODY));
      return send(response(200, 'OK', [['Content-Length', String(body.length)]], body, { head }));
    }
    case '/raw/chunked': {
      const bytes = q('bytes', 1000, MAX_BODY);
      const chunk = q('chunk', 0, MAX_BODY);
      // Millions of tiny chunks would block the process for minutes.
      if (chunk > 0 && bytes / chunk > MAX_CHUNKS) throw new BadParameter('chunk');
      const body = chunkedBody(patternBody(bytes), chunk, q('trailer', 0, 1));
      return send(response(200, 'OK', [['Transfer-Encoding', 'chunked']], body, { head }));
    }
    case '/raw/close-delimited': {
      send(response(200, 'OK', [['Content-Type', 'text/plain']], patternBody(q('bytes', 1000, MAX_BODY)), { head }));
      return conn.socket.end();
    }
    case '/raw/no-content':
      return send(response(204, 'No Content', [['Content-Length', '5']]));
    case '/raw/not-modified':
      return send(response(304, 'Not Modified', [['Content-Length', '5']]));
    case '/raw/stale': {
      conn.staleSeen = (conn.staleSeen || 0) + 1;
      if (conn.staleSeen > 1) return conn.socket.destroy();
      const obj = { ok: true, fresh: true };
      return send(response(200, 'OK', json(obj), Buffer.from(JSON.stringify(obj)), { head }));
    }
    case '/raw/idle-close': {
      const obj = { ok: true };
      const ms = q('ms', 100, MAX_MS);
      send(response(200, 'OK', json(obj), Buffer.from(JSON.stringify(obj)), { head }));
      setTimeout(() => conn.socket.end(), ms);
      return undefined;
    }
    case '/raw/close-mid-body':
      send(response(200, 'OK', [['Content-Length', '100']], patternBody(10)));
      return conn.socket.destroy();
    case '/raw/bad-status':
      return send(Buffer.from('HELLO WORLD AND MORE\r\n\r\n'));
    case '/raw/huge-headers':
      return send(response(200, 'OK', [['X-Big', 'b'.repeat(140000)], ['Content-Length', '0']]));
    case '/raw/http10': {
      const obj = { ok: true, v: '1.0' };
      const b = Buffer.from(JSON.stringify(obj));
      send(Buffer.concat([Buffer.from(`HTTP/1.0 200 OK\r\nContent-Length: ${b.length}\r\n\r\n`), head ? Buffer.alloc(0) : b]));
      return conn.socket.end();
    }
    case '/raw/connection-close': {
      const obj = { ok: true, closing: true };
      send(response(200, 'OK', [...json(obj), ['Connection', 'close']], Buffer.from(JSON.stringify(obj)), { head }));
      return conn.socket.end();
    }
    case '/raw/slow': {
      await sleep(q('ms', 200, MAX_MS));
      const obj = { ok: true, slow: true };
      return send(response(200, 'OK', json(obj), Buffer.from(JSON.stringify(obj)), { head }));
    }
    default: {
      const obj = { ok: false, error: 'not-found' };
      return send(response(404, 'Not Found', json(obj), Buffer.from(JSON.stringify(obj)), { head }));
    }
  }
}

// Splits complete requests (head plus Content-Length body) off the connection's buffer. A request
// that cannot be framed comes back as { refuse: status }; nothing after it is read.
function nextRequest(conn) {
  const end = conn.buf.indexOf('\r\n\r\n');
  if (end < 0) {
    if (conn.buf.length > MAX_HEAD) conn.socket.destroy();
    return null;
  }
  const lines = conn.buf.subarray(0, end).toString('latin1').split('\r\n');
  const [method = '', target = '/'] = lines[0].split(' ');
  const headers = lines.slice(1).map((l) => {
    const c = l.indexOf(':');
    return [l.slice(0, c), l.slice(c + 1).trim()];
  });
  const lengths = headers.filter(([k]) => k.toLowerCase() === 'content-length').map(([, v]) => v);
  let length = 0;
  if (lengths.length) {
    if (!/^[0-9]+$/.test(lengths[0]) || lengths.some((v) => v !== lengths[0])) return { method, refuse: 400 };
    length = Number(lengths[0]);
    if (length > MAX_BODY) return { method, refuse: 413 };
  }
  if (conn.buf.length < end + 4 + length) {
    conn.need = end + 4 + length;
    return null;
  }
  conn.need = 0;
  const body = conn.buf.subarray(end + 4, end + 4 + length);
  conn.buf = conn.buf.subarray(end + 4 + length);
  return { method, target, headers, body };
}

function serve(socket, label, state) {
  state.countConnection(label);
  // buf: bytes not yet taken; while a body is incomplete (need: the bytes it ends at) newer bytes
  // wait in pending, so that a large body is copied once rather than once per packet.
  const conn = { socket, buf: Buffer.alloc(0), pending: [], pendingBytes: 0, need: 0, busy: false, closed: false };
  socket.on('error', () => {});
  const pump = async () => {
    if (conn.busy) return;
    conn.busy = true;
    try {
      let req;
      while (!socket.destroyed && !conn.closed && (req = nextRequest(conn))) {
        if (req.refuse) {
          conn.closed = true;
          conn.buf = Buffer.alloc(0);
          socket.end(jsonAnswer(req.refuse, { ok: false, error: 'invalid-content-length' },
            { head: req.method === 'HEAD', close: true }));
        } else {
          await answer(req, conn, state);
        }
      }
    } catch (e) {
      // A fault of this server ends this connection only, never the process.
      process.stderr.write(`raw server: ${e.stack || e}\n`);
      socket.destroy();
    } finally {
      conn.busy = false;
    }
  };
  socket.on('data', (d) => {
    if (conn.closed) return;
    conn.pending.push(d);
    conn.pendingBytes += d.length;
    if (conn.buf.length + conn.pendingBytes < conn.need) return;
    conn.buf = Buffer.concat([conn.buf, ...conn.pending]);
    conn.pending = [];
    conn.pendingBytes = 0;
    pump();
  });
}

export function createRawServer({ state, label, tlsOptions }) {
  const sockets = new Set();
  const handler = (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    serve(socket, label, state);
  };
  const server = tlsOptions ? tls.createServer(tlsOptions, handler) : net.createServer(handler);
  if (tlsOptions) server.on('tlsClientError', () => state.countConnection(`${label}-failed`));
  server.closeAll = () => {
    for (const s of sockets) s.destroy();
  };
  return server;
}
