// Benchmark of gifts and games in Chromium against the stand-in, medians of five runs:
//   gift cached:   player start -> "gift-started" with the video already in the cache
//   gift uncached: download from the stand-in, size and SHA-256 check, cache write, then the same
//   game move:     a move posted by one player -> shown on the other player's page
// Needs IVRA_PAGE_SERVER and IVRA_PACK (see run-games-bench.sh).
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPackPage, PAGE_ORIGIN } from '../../tests/pages/harness.mjs';
import { startDevServer } from '../../devserver/src/server.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const player = fs.readFileSync(path.join(here, '../../assets/pages/gifts/gift_player.js'), 'utf8');
const gifts = process.env.IVRA_GIFTS_DIR || path.join(here, '../../build/gifts');
const catalog = JSON.parse(fs.readFileSync(path.join(gifts, 'catalog.json'), 'utf8'));
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

function get(port, p, headers = {}, method = 'GET', body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: p, method, headers: { ...headers, ...(body ? { 'content-type': 'application/json' } : {}) } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

const server = await startDevServer();
const port = server.ports.http;
const cacheDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ivra-gift-cache-'));
const lion = catalog.find((g) => g.id === 'lion');
const cached = path.join(cacheDir, `lion-${lion.sha256}.mp4`);
const page = await openPackPage({ pack: process.env.IVRA_PACK, html: '<!doctype html><body><p>chat</p></body>',
  localFiles: { [`${PAGE_ORIGIN}/gift-video.mp4`]: cached } });
await page.run(player);

async function playOnce() {
  const startedCount = () => page.messages.filter((m) => JSON.parse(m).action === 'gift-started').length;
  const before = startedCount();
  const t0 = performance.now();
  await page.run(`window.ivraGift.play(${JSON.stringify({ gift: lion, url: `${PAGE_ORIGIN}/gift-video.mp4`, preview: true, language: 'en', muted: true, fromName: 'a', toName: 'b' })})`);
  while (startedCount() === before) {
    if (performance.now() - t0 > 10000) throw new Error('the gift did not start');
    await new Promise((r) => setTimeout(r, 2));
  }
  const ms = performance.now() - t0;
  await page.run('window.ivraGift.stop()');
  return ms;
}

const uncached = [];
const warm = [];
for (let i = 0; i < 5; i++) {
  fs.rmSync(cached, { force: true });
  const t0 = performance.now();
  const r = await get(port, `/api/v1/room/gifts/video/lion-${lion.sha256.slice(0, 16)}.mp4`);
  if (r.status !== 200 || r.body.length !== lion.bytes || crypto.createHash('sha256').update(r.body).digest('hex') !== lion.sha256)
    throw new Error('the stand-in served another video');
  fs.writeFileSync(`${cached}.tmp`, r.body);
  fs.renameSync(`${cached}.tmp`, cached);
  const fetchMs = performance.now() - t0;
  uncached.push(fetchMs + (await playOnce()));
  // A cached play reads and hashes the file first, as the program does.
  const t1 = performance.now();
  crypto.createHash('sha256').update(fs.readFileSync(cached)).digest('hex');
  const hashMs = performance.now() - t1;
  warm.push(hashMs + (await playOnce()));
}
await page.close();

// A game move: a chess table of two sessions; B holds its match poll while A moves.
async function session(name) {
  const r = JSON.parse((await get(port, '/api/v1/room/login', {}, 'POST', JSON.stringify({ username: name, roomKey: 'lobby-cafe', clientId: name, mode: 0 }))).body);
  return { 'x-ivra-session-id': r.sessionId, 'x-ivra-private-token': r.privateMediaAuthToken };
}
const a = await session('benchA');
const b = await session('benchB');
const moves = [];
for (let i = 0; i < 5; i++) {
  const created = JSON.parse((await get(port, '/api/v1/room/games/create', a, 'POST', JSON.stringify({ game: 'chess' }))).body).match;
  await get(port, '/api/v1/room/games/join', b, 'POST', JSON.stringify({ id: created.id }));
  const m = JSON.parse((await get(port, '/api/v1/room/games/start', a, 'POST', JSON.stringify({ id: created.id }))).body).match;
  const held = get(port, `/api/v1/room/games/match?id=${m.id}&after=${m.revision}&waitMs=10000`, b);
  await new Promise((r) => setTimeout(r, 100));
  const t0 = performance.now();
  await get(port, '/api/v1/room/games/action', a, 'POST', JSON.stringify({ id: m.id, revision: m.revision, operationId: crypto.randomUUID(), move: { san: 'e4' } }));
  await held;
  moves.push(performance.now() - t0);
}
await server.close();
fs.rmSync(cacheDir, { recursive: true, force: true });
console.log(`gift event to video playing, cached: ${median(warm).toFixed(0)} ms (limit 500)`);
console.log(`gift event to video playing, uncached: ${median(uncached).toFixed(0)} ms (limit 1500)`);
console.log(`game move to the other player's poll: ${median(moves).toFixed(1)} ms (limit 150)`);
