// Starts an in-process stand-in for a test file and offers small HTTP helpers against it.
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import tls from 'node:tls';
import fs from 'node:fs';

import { startDevServer } from '../src/server.js';

export async function withServer(t, options) {
  const server = await startDevServer(options);
  t.after(() => server.close());
  const ca = fs.readFileSync(server.ports.caFile);
  // Like the program's HTTP client, the helper keeps the private token of every session a login
  // answered and sends it on room calls of that session; privateToken false sends none, a text
  // sends that text instead.
  const tokens = new Map();
  const send = (method, path, { body, headers = {}, secure = false, privateToken } = {}) =>
    new Promise((resolve, reject) => {
      const data = body === undefined ? undefined : typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body);
      const h = { ...headers };
      if (data !== undefined && !h['content-type']) h['content-type'] = 'application/json; charset=utf-8';
      const named = Object.keys(h).some((k) => k.toLowerCase() === 'x-ivra-private-token');
      if (typeof privateToken === 'string') h['x-ivra-private-token'] = privateToken;
      else if (privateToken !== false && !named && path.startsWith('/api/v1/room/')) {
        const token = tokens.get(sessionNamed(path, body, h));
        if (token) h['x-ivra-private-token'] = token;
      }
      const lib = secure ? https : http;
      const req = lib.request({
        host: '127.0.0.1', port: secure ? server.ports.https : server.ports.http, method, path, headers: h, ca, agent: false,
      }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8');
          let json = null;
          try { json = JSON.parse(text); } catch { /* not JSON */ }
          resolve({ status: res.statusCode, headers: res.headers, text, json });
        });
        res.on('error', reject);
      });
      req.on('error', reject);
      if (data !== undefined) req.write(data);
      req.end();
    });
  const request = async (method, path, options) => {
    const r = await send(method, path, options);
    if (path === '/api/v1/room/login' && r.json && typeof r.json.sessionId === 'string' && r.json.privateMediaAuthToken)
      tokens.set(r.json.sessionId, r.json.privateMediaAuthToken);
    return r;
  };
  // Sends raw bytes to a raw server port and collects everything until the server closes or idleMs passes.
  const raw = (port, bytes, { secure = false, idleMs = 300, servername } = {}) =>
    new Promise((resolve, reject) => {
      const chunks = [];
      const sock = secure
        ? tls.connect({ host: '127.0.0.1', port, ca, servername })
        : net.connect({ host: '127.0.0.1', port });
      let timer;
      const finish = () => { clearTimeout(timer); sock.destroy(); resolve(Buffer.concat(chunks)); };
      const arm = () => { clearTimeout(timer); timer = setTimeout(finish, idleMs); };
      sock.on(secure ? 'secureConnect' : 'connect', () => {
        for (const b of [].concat(bytes)) sock.write(b);
        arm();
      });
      sock.on('data', (d) => { chunks.push(d); arm(); });
      sock.on('end', finish);
      sock.on('error', (e) => (chunks.length ? finish() : reject(e)));
    });
  return { server, request, raw, ca };
}

// The session a room call names: the body's sessionId, the query's, or the X-Ivra-Session-Id header.
function sessionNamed(path, body, headers) {
  let b = body;
  if (typeof b === 'string') {
    try { b = JSON.parse(b); } catch { b = null; }
  }
  if (b && typeof b === 'object' && !Buffer.isBuffer(b) && typeof b.sessionId === 'string' && b.sessionId) return b.sessionId;
  const q = new URLSearchParams(path.split('?')[1] || '').get('sessionId');
  if (q) return q;
  const h = Object.entries(headers).find(([k]) => k.toLowerCase() === 'x-ivra-session-id');
  return h ? String(h[1]) : '';
}

export const login = (request, over = {}) =>
  request('POST', '/api/v1/room/login', {
    body: { username: 'alice', roomKey: 'lobby-cafe', clientId: 'c1', mode: 0, avatar: 3, ...over },
  });
