// The peer fixture of the private-groups network self-test: one plain-HTTP server on loopback
// that plays two other members of a private group ("a", a phone, and "b", an independent client)
// for the desktop session "c". It answers the private-media requests of that session itself, so
// the program under test uses it as its API server. Both members seal a voice note to "c" as soon
// as "c" has published its group key; after "/signal?name=windowsReceived" the phone leaves the
// group, which "/status" reports as flags.phoneLeft.
//   GET /fixture?actor=c     {ok, token, groupId}
//   GET /signal?name=NAME    sets flags[NAME]
//   GET /status              {ok, flags}
import crypto from 'node:crypto';
import http from 'node:http';

import { MediaError, MediaStore } from './media_store.js';

export const DEFAULT_GROUP_FIXTURE_PORT = 19891;
const PEOPLE = { a: 'هاتف أمل', b: 'Node Bea', c: 'Windows peer' };
const PHONE_LEAVES_AFTER_MS = 300;

function send(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json; charset=utf-8', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size <= 1048576) chunks.push(c);
    });
    req.on('end', () => {
      try {
        const v = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
        resolve(v && typeof v === 'object' && !Array.isArray(v) ? v : {});
      } catch {
        resolve({});
      }
    });
  });
}

export function createGroupFixture() {
  const store = new MediaStore();
  const tokens = { c: crypto.randomBytes(32).toString('base64url') };
  const me = { id: 'c', username: PEOPLE.c };
  for (const id of ['a', 'b']) store.sim(id, PEOPLE[id]);
  const { groupId } = store.createGroup({ id: 'a', username: PEOPLE.a }, { id: 'b', username: PEOPLE.b });
  const g = store.groups.get(groupId);
  g.members.push({ ...me });
  store.notice(g, 'joined', me);
  store.changed();
  const flags = {};
  const timers = new Set();

  const ops = {
    state: async (b) => {
      if (Number.isInteger(b.stateVersion) && Number.isInteger(b.waitMs)) await store.wait(b.stateVersion, b.waitMs);
      return store.stateFor(me);
    },
    'group/key': async (b) => {
      const r = store.setGroupKey(me, b.groupId, b.publicKey);
      store.simulateGroupNotes(groupId, 2000);
      return r;
    },
    'group/note/fetch': async (b) => store.fetchNote(me, String(b.noteId || ''), true),
    'note/fetch': async (b) => store.fetchNote(me, String(b.clipId || ''), false),
    'group/leave': async (b) => {
      const r = store.leave(me, b.groupId);
      flags.windowsLeft = true;
      return r;
    },
    'group/message': async (b) => store.groupMessage(me, b.groupId, { text: b.text, textColor: b.textColor, textBold: b.textBold }),
    'conversation/close': async () => ({ ok: true }),
    key: async () => {
      throw new MediaError('user-not-in-room', 404);
    },
  };

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'GET' && url.pathname === '/fixture') {
      const actor = url.searchParams.get('actor');
      if (actor !== 'c') return send(res, 404, { ok: false, error: 'unknown-actor' });
      return send(res, 200, { ok: true, token: tokens.c, groupId });
    }
    if (req.method === 'GET' && url.pathname === '/signal') {
      const name = url.searchParams.get('name') || '';
      if (!/^[A-Za-z]{1,40}$/.test(name)) return send(res, 400, { ok: false, error: 'bad-name' });
      flags[name] = true;
      if (name === 'windowsReceived' && !flags.phoneLeft) {
        const t = setTimeout(() => {
          timers.delete(t);
          if (store.groups.has(groupId)) store.leave({ id: 'a', username: PEOPLE.a }, groupId);
          flags.phoneLeft = true;
        }, PHONE_LEAVES_AFTER_MS);
        timers.add(t);
      }
      return send(res, 200, { ok: true });
    }
    if (req.method === 'GET' && url.pathname === '/status') return send(res, 200, { ok: true, flags: { ...flags } });
    const prefix = '/api/v1/room/private-media/';
    if (req.method === 'POST' && url.pathname.startsWith(prefix) && ops[url.pathname.slice(prefix.length)]) {
      const b = await readBody(req);
      if (b.sessionId !== 'c' || b.authToken !== tokens.c) return send(res, 401, { ok: false, error: 'room-session-expired' });
      try {
        return send(res, 200, await ops[url.pathname.slice(prefix.length)](b));
      } catch (e) {
        if (!(e instanceof MediaError)) return send(res, 500, { ok: false, error: 'internal' });
        return send(res, e.status, { ok: false, error: e.code });
      }
    }
    return send(res, 404, { ok: false, error: 'not-found' });
  });

  return {
    server, store, flags, groupId, token: tokens.c,
    listen(port = DEFAULT_GROUP_FIXTURE_PORT) {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => resolve(server.address().port));
      });
    },
    close() {
      for (const t of timers) clearTimeout(t);
      store.changed();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
