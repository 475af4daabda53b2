// Gifts between room members:
//   GET  /api/v1/room/gifts/catalog                         {catalog, wallet: {gems}}
//   GET  /api/v1/room/gifts/wallet?offset=N                 gems, purchase credit, owned gifts and
//        50 history items from offset N (newest first) with historyCount
//   POST /api/v1/room/gifts/send {userId, giftId, operationId, addFriend}   gems move to a gift of
//        the receiver; every member of the room gets a "gift" event, giver and receiver a
//        "giftWallet" event; a repeated operationId answers the first send again
//   POST /api/v1/room/gifts/link {giftId}                   one owned gift is moved to the account's
//        web wallet; the answer's ticket (43 characters) opens it there
//   GET  /api/v1/room/gifts/video/<id>-<first 16 of sha256>.mp4   the gift's video, no session
// The videos and the catalogue come from tools/gifts/make_gifts.py (the folder IVRA_GIFTS_DIR, else
// build/gifts of the checkout), so they are the ones the program's pack names. The setup and the
// build make them; the server only reads them, and answers 503 "gifts-unavailable" without them.
// Wallets live in memory, per room and member name.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { hubOf } from '../room_hub.js';
import { requireSession } from '../sessions.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const HISTORY_PAGE = 50;
const VIDEO_NAME = /^([a-z_]{1,40})-([0-9a-f]{16})\.mp4$/;
// A gift event stays playable for its video, the player's countdown and some delivery time.
const GIFT_EVENT_SLACK_MS = 15000;

export function giftsDir() {
  return process.env.IVRA_GIFTS_DIR || path.join(ROOT, 'build', 'gifts');
}

// The catalogue of the gifts folder, or null while the folder has none.
export function loadGiftCatalog(dir = giftsDir()) {
  let text;
  try {
    text = fs.readFileSync(path.join(dir, 'catalog.json'), 'utf8');
  } catch {
    return null;
  }
  return JSON.parse(text);
}

const text = (v) => (typeof v === 'string' ? v : '');
function bodyOf(request) {
  const b = request.body;
  return b && typeof b === 'object' && !Buffer.isBuffer(b) ? b : {};
}

export default async function gifts(app, { db, state }) {
  const hub = hubOf(db, state);
  // Shared by the HTTP and HTTPS apps.
  const g = (state.gifts ??= { wallets: new Map(), sends: new Map(), catalog: null });
  const catalog = () => (g.catalog ??= loadGiftCatalog());
  const findGift = (id) => (catalog() || []).find((e) => e.id === id) || null;
  const unavailable = (reply) => reply.code(503).send({ ok: false, error: 'gifts-unavailable' });

  const walletKey = (room, m) => `${room.rid}\n${m.username.toLowerCase()}`;
  function walletOf(room, m) {
    const key = walletKey(room, m);
    let w = g.wallets.get(key);
    if (!w) {
      const premium = m.identityKind === 'premium';
      w = { gems: premium ? 1250 : 40, purchaseCents: premium ? 1999 : 0, inventory: new Map(), history: [] };
      if (premium) w.history.push({ type: 'grant', kind: 'gems', amount: 1250, at: new Date().toISOString() });
      g.wallets.set(key, w);
    }
    return w;
  }
  const walletReply = (w, offset) => ({
    gems: w.gems,
    purchaseCents: w.purchaseCents,
    inventory: [...w.inventory].filter(([, n]) => n > 0).map(([giftId, count]) => ({ giftId, count })),
    history: w.history.slice(offset, offset + HISTORY_PAGE),
    historyCount: w.history.length,
  });
  // The profile card shows the same wallet.
  state.giftWalletOf = (room, m, offset = 0) => walletReply(walletOf(room, m), offset);

  function own(request, reply) {
    const s = requireSession(db, request, reply);
    if (!s) return null;
    const room = hub.room(s.room_id);
    const me = hub.members(room).find((m) => m.id === s.session_id);
    if (!me) {
      reply.code(401).send({ ok: false, error: 'room-session-expired' });
      return null;
    }
    return { s, room, me };
  }

  app.get('/api/v1/room/gifts/catalog', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    if (!catalog()) return unavailable(reply);
    const gems = c.me.identityKind ? walletOf(c.room, c.me).gems : 0;
    return { ok: true, catalog: catalog(), wallet: { gems } };
  });

  app.post('/api/v1/room/gifts/send', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    const b = bodyOf(request);
    if (!c.me.identityKind) return reply.code(403).send({ ok: false, error: 'registered-account-required' });
    const operationId = text(b.operationId);
    if (!/^[0-9A-Za-z-]{8,64}$/.test(operationId)) return reply.code(400).send({ ok: false, error: 'invalid-operation' });
    const opKey = `${walletKey(c.room, c.me)}\n${operationId}`;
    const earlier = g.sends.get(opKey);
    if (earlier) return earlier;
    if (!catalog()) return unavailable(reply);
    const gift = findGift(text(b.giftId));
    if (!gift) return reply.code(404).send({ ok: false, error: 'gift-not-found' });
    const to = hub.members(c.room).find((m) => m.id === text(b.userId));
    if (!to) return reply.code(404).send({ ok: false, error: 'user-not-found' });
    if (to.id === c.me.id) return reply.code(400).send({ ok: false, error: 'gift-to-self' });
    const from = walletOf(c.room, c.me);
    if (from.gems < gift.price) return reply.code(409).send({ ok: false, error: 'insufficient-gems' });
    from.gems -= gift.price;
    const at = new Date().toISOString();
    const transactionId = crypto.randomUUID();
    from.history.unshift({ type: 'gift', direction: 'sent', to: to.username, giftId: gift.id, at });
    if (to.identityKind || to.sim) {
      const dest = walletOf(c.room, to);
      dest.inventory.set(gift.id, (dest.inventory.get(gift.id) || 0) + 1);
      dest.history.unshift({ type: 'gift', direction: 'received', from: c.me.username, giftId: gift.id, at });
    }
    hub.publish(c.room, {
      type: 'gift', giftId: gift.id, transactionId, endsAt: Date.now() + gift.durationMs + GIFT_EVENT_SLACK_MS,
      fromName: c.me.username, toName: to.username, fromUserId: c.me.id, toUserId: to.id,
    });
    hub.publish(c.room, { type: 'giftWallet' }, { only: [c.me.id, to.id] });
    const answer = { ok: true, transactionId, wallet: { gems: from.gems }, addFriend: b.addFriend === true };
    g.sends.set(opKey, answer);
    return answer;
  });

  app.post('/api/v1/room/gifts/link', async (request, reply) => {
    const c = own(request, reply);
    if (!c) return reply;
    if (!c.me.identityKind) return reply.code(403).send({ ok: false, error: 'registered-account-required' });
    if (!catalog()) return unavailable(reply);
    const gift = findGift(text(bodyOf(request).giftId));
    if (!gift) return reply.code(404).send({ ok: false, error: 'gift-not-found' });
    const w = walletOf(c.room, c.me);
    const n = w.inventory.get(gift.id) || 0;
    if (n < 1) return reply.code(409).send({ ok: false, error: 'gift-not-owned' });
    w.inventory.set(gift.id, n - 1);
    w.history.unshift({ type: 'wallet-link', giftId: gift.id, at: new Date().toISOString() });
    hub.publish(c.room, { type: 'giftWallet' }, { only: [c.me.id] });
    return { ok: true, ticket: crypto.randomBytes(32).toString('base64url') };
  });

  app.get('/api/v1/room/gifts/video/:name', async (request, reply) => {
    const m = VIDEO_NAME.exec(String(request.params.name));
    if (!catalog()) return unavailable(reply);
    const gift = m && findGift(m[1]);
    if (!gift || !gift.sha256.startsWith(m[2])) return reply.code(404).send({ ok: false, error: 'video-not-found' });
    let bytes;
    try {
      bytes = await fs.promises.readFile(path.join(giftsDir(), `${gift.id}.mp4`));
    } catch {
      return unavailable(reply);
    }
    return reply.type('video/mp4').send(bytes);
  });
}
