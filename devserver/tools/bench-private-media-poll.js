#!/usr/bin/env node
// Measures how soon held private-media state polls answer after a group text is stored.
import http from 'node:http';

import { startDevServer } from '../src/server.js';

const server = await startDevServer({});
const port = server.ports.http;
const post = (path, body, token) => new Promise((resolve, reject) => {
  const data = JSON.stringify(body);
  const req = http.request({ host: '127.0.0.1', port, method: 'POST', path, agent: false,
    headers: { 'content-type': 'application/json', ...(token ? { 'x-ivra-private-token': token } : {}) } }, (res) => {
    const chunks = [];
    res.on('data', (c) => chunks.push(c));
    res.on('end', () => resolve(JSON.parse(Buffer.concat(chunks).toString('utf8'))));
  });
  req.on('error', reject);
  req.end(data);
});
const member = async (name) => {
  const r = await post('/api/v1/room/login', { username: name, roomKey: 'lobby-cafe', clientId: 'bench', mode: 0, avatar: 1 });
  return { id: r.sessionId, token: r.privateMediaAuthToken };
};
const pm = (m, op, extra) => post(`/api/v1/room/private-media/${op}`, { sessionId: m.id, authToken: m.token, ...extra }, m.token);

const [a, b, c] = [await member('bench-a'), await member('bench-b'), await member('bench-c')];
const { groupId } = await pm(a, 'group/create', { peerId: b.id });
const { invitationId } = await pm(a, 'group/invite', { groupId, peerId: c.id });
await pm(c, 'group/answer', { invitationId, accept: true });

const times = [];
for (let i = 0; i < 30; i++) {
  const held = await Promise.all([b, c].map(async (m) => (await pm(m, 'state', {})).stateVersion));
  const polls = [b, c].map((m, k) => pm(m, 'state', { stateVersion: held[k], waitMs: 15000 }).then(() => performance.now()));
  await new Promise((r) => setTimeout(r, 20));
  const sent = performance.now();
  await pm(a, 'group/message', { groupId, text: `bench ${i}` });
  const done = await Promise.all(polls);
  times.push(Math.max(...done) - sent);
}
times.sort((x, y) => x - y);
const median = times[Math.floor(times.length / 2)];
console.log(`private-media group message to held polls: median ${median.toFixed(1)} ms, worst ${times.at(-1).toFixed(1)} ms, ` +
  `ratio to 100 ms ${(median / 100).toFixed(3)}`);
await server.close();
process.exit(0);
