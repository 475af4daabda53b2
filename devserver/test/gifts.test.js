// Gifts: the catalogue, sending with its gems and events, the wallet's pages, linking a gift and
// the videos by id and digest.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { login, withServer } from './helpers.js';

// A small gifts folder of its own: two gifts with made-up video bytes.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ivra-gifts-'));
const videos = { cat_princess: Buffer.from('cat video bytes'), lion: Buffer.from('lion video bytes!') };
const catalog = Object.entries(videos).map(([id, bytes], i) => ({
  id, name: id, nameEn: id, price: i ? 100 : 10, durationMs: 7000, chroma: false, alphaPacked: true,
  sha256: crypto.createHash('sha256').update(bytes).digest('hex'), bytes: bytes.length,
}));
for (const [id, bytes] of Object.entries(videos)) fs.writeFileSync(path.join(dir, `${id}.mp4`), bytes);
fs.writeFileSync(path.join(dir, 'catalog.json'), JSON.stringify(catalog));
process.env.IVRA_GIFTS_DIR = dir;
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

async function member(request, over) {
  const r = await login(request, over);
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const c = { id: r.json.sessionId, token: r.json.privateMediaAuthToken, cursor: null };
  c.headers = { 'x-ivra-session-id': c.id, 'x-ivra-private-token': c.token };
  c.get = (p) => request('GET', p, { headers: c.headers });
  c.post = (p, body) => request('POST', p, { headers: c.headers, body });
  c.events = async () => {
    const q = c.cursor === null ? '' : `&after=${c.cursor}`;
    const s = (await c.get(`/api/v1/room/state?sessionId=${c.id}${q}`)).json;
    c.cursor = s.cursor;
    return s.events || [];
  };
  await c.events();
  return c;
}

const royalLogin = { username: 'Royal', mode: 2, password: 'royal-pass', password2: 'royal-pass' };

test('a gift moves gems, reaches the room as an event and shows in both wallets', async (t) => {
  const { request } = await withServer(t);
  const royal = await member(request, royalLogin);
  const guest = await member(request, { username: 'alice' });

  const cat = (await royal.get('/api/v1/room/gifts/catalog')).json;
  assert.equal(cat.ok, true);
  assert.deepEqual(cat.catalog.map((e) => e.id), ['cat_princess', 'lion']);
  const gems = cat.wallet.gems;

  const operationId = crypto.randomUUID();
  const send = { userId: guest.id, giftId: 'cat_princess', operationId, addFriend: false };
  const sent = (await royal.post('/api/v1/room/gifts/send', send)).json;
  assert.equal(sent.ok, true, JSON.stringify(sent));
  assert.equal(sent.wallet.gems, gems - 10);
  // The same operation again is the same send, not a second one.
  assert.deepEqual((await royal.post('/api/v1/room/gifts/send', send)).json, sent);
  assert.equal((await royal.get('/api/v1/room/gifts/catalog')).json.wallet.gems, gems - 10);

  const events = await guest.events();
  const gift = events.find((e) => e.type === 'gift');
  assert.ok(gift, JSON.stringify(events));
  assert.equal(gift.giftId, 'cat_princess');
  assert.equal(gift.transactionId, sent.transactionId);
  assert.equal(gift.fromName, 'Royal');
  assert.equal(gift.toName, 'alice');
  assert.ok(gift.endsAt > Date.now() + 7000);
  assert.ok(events.some((e) => e.type === 'giftWallet'));

  const wallet = (await royal.get('/api/v1/room/gifts/wallet')).json.wallet;
  assert.equal(wallet.gems, gems - 10);
  assert.deepEqual(wallet.history[0], { ...wallet.history[0], type: 'gift', direction: 'sent', to: 'alice', giftId: 'cat_princess' });
});

test('sending is checked on the server', async (t) => {
  const { request } = await withServer(t);
  const royal = await member(request, royalLogin);
  const guest = await member(request, { username: 'bob' });
  const send = (who, over) => who.post('/api/v1/room/gifts/send', { userId: guest.id, giftId: 'lion', operationId: crypto.randomUUID(), ...over });
  const cases = [
    [guest, { userId: royal.id }, 403, 'registered-account-required'],
    [royal, { giftId: 'unicorn' }, 404, 'gift-not-found'],
    [royal, { userId: 'nobody' }, 404, 'user-not-found'],
    [royal, { userId: royal.id }, 400, 'gift-to-self'],
    [royal, { operationId: 'x' }, 400, 'invalid-operation'],
    [royal, {}, 409, 'insufficient-gems'],  // 40 gems, the lion costs 100
  ];
  for (const [who, over, status, error] of cases) {
    const r = await send(who, over);
    assert.equal(r.status, status, `${error}: ${r.text}`);
    assert.equal(r.json.error, error);
  }
  const noSession = await request('POST', '/api/v1/room/gifts/send', { body: { userId: guest.id, giftId: 'lion' } });
  assert.equal(noSession.status, 401);
});

const club = { roomKey: 'members-club', mode: 2 };
const nadiaLogin = { ...club, username: 'Nadia', password: 'club-pass', password2: 'nadia-pass' };
const royalClub = { ...club, username: 'Royal', password: 'club-pass', password2: 'royal-pass', clientId: 'c2' };

test('the wallet pages its history and a received gift is linked once, with a ticket', async (t) => {
  const { request } = await withServer(t);
  await request('POST', '/__control/login', {
    body: { accounts: [{ roomKey: 'members-club', username: 'Nadia', namePassword: 'nadia-pass', role: 'member', identityKind: 'registered' }] },
  });
  const nadia = await member(request, nadiaLogin);
  const royal = await member(request, royalClub);
  const gems = (await royal.get('/api/v1/room/gifts/wallet')).json.wallet.gems;
  const sends = Math.floor(gems / 10);
  for (let i = 0; i < sends; i++) {
    const r = await royal.post('/api/v1/room/gifts/send', { userId: nadia.id, giftId: 'cat_princess', operationId: crypto.randomUUID() });
    assert.equal(r.json.ok, true, r.text);
  }
  const w = (await royal.get('/api/v1/room/gifts/wallet')).json.wallet;
  assert.equal(w.gems, gems - 10 * sends);
  assert.equal(w.historyCount, sends);
  assert.equal(w.history.length, Math.min(50, sends));
  assert.equal((await royal.get(`/api/v1/room/gifts/wallet?offset=${sends - 1}`)).json.wallet.history.length, 1);
  assert.equal((await royal.get(`/api/v1/room/gifts/wallet?offset=${sends}`)).json.wallet.history.length, 0);
  assert.equal((await royal.post('/api/v1/room/gifts/link', { giftId: 'cat_princess' })).json.error, 'gift-not-owned');

  const got = (await nadia.get('/api/v1/room/gifts/wallet')).json.wallet;
  assert.deepEqual(got.inventory, [{ giftId: 'cat_princess', count: sends }]);
  assert.equal(got.history[0].direction, 'received');
  assert.equal(got.history[0].from, 'Royal');
  const link = (await nadia.post('/api/v1/room/gifts/link', { giftId: 'cat_princess' })).json;
  assert.equal(link.ok, true);
  assert.match(link.ticket, /^[A-Za-z0-9_-]{43}$/);
  const after = (await nadia.get('/api/v1/room/gifts/wallet')).json.wallet;
  assert.deepEqual(after.inventory, sends > 1 ? [{ giftId: 'cat_princess', count: sends - 1 }] : []);
  assert.equal(after.history[0].type, 'wallet-link');
});

test('videos are served by id and digest prefix only', async (t) => {
  const { request } = await withServer(t);
  const sha = catalog[0].sha256;
  const ok = await request('GET', `/api/v1/room/gifts/video/cat_princess-${sha.slice(0, 16)}.mp4`);
  assert.equal(ok.status, 200);
  assert.equal(ok.headers['content-type'], 'video/mp4');
  assert.equal(ok.text, videos.cat_princess.toString());
  for (const name of [`cat_princess-${'0'.repeat(16)}.mp4`, `unicorn-${sha.slice(0, 16)}.mp4`, `cat_princess-${sha.slice(0, 15)}.mp4`,
    `..%2Fcatalog-${sha.slice(0, 16)}.mp4`]) {
    assert.equal((await request('GET', `/api/v1/room/gifts/video/${name}`)).status, 404, name);
  }
});

test('a folder without gifts answers 503 at once and makes nothing', async (t) => {
  // Any program the server would start to make the videos leaves a mark.
  const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'ivra-no-gifts-'));
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'ivra-no-tools-'));
  const mark = path.join(bin, 'started');
  for (const tool of ['python3', 'ffmpeg'])
    fs.writeFileSync(path.join(bin, tool), `#!/bin/sh\necho "$0" >> '${mark}'\nexit 1\n`, { mode: 0o755 });
  const saved = { dir: process.env.IVRA_GIFTS_DIR, pathList: process.env.PATH };
  process.env.IVRA_GIFTS_DIR = empty;
  process.env.PATH = `${bin}:${saved.pathList}`;
  t.after(() => {
    process.env.IVRA_GIFTS_DIR = saved.dir;
    process.env.PATH = saved.pathList;
    fs.rmSync(empty, { recursive: true, force: true });
    fs.rmSync(bin, { recursive: true, force: true });
  });
  const { request } = await withServer(t);
  const royal = await member(request, royalLogin);
  const guest = await member(request, { username: 'carol' });
  const calls = [
    royal.get('/api/v1/room/gifts/catalog'),
    royal.post('/api/v1/room/gifts/send', { userId: guest.id, giftId: 'lion', operationId: crypto.randomUUID() }),
    royal.post('/api/v1/room/gifts/link', { giftId: 'lion' }),
    request('GET', '/api/v1/room/gifts/video/lion-0123456789abcdef.mp4'),
  ];
  for (const r of await Promise.all(calls)) assert.deepEqual([r.status, r.json], [503, { ok: false, error: 'gifts-unavailable' }]);
  assert.equal(fs.existsSync(mark), false, 'no tool was started');
  assert.deepEqual(fs.readdirSync(empty), []);
});
