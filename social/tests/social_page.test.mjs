// The social page in Chromium through the browser host's request table, with a stand-in for the
// native side answering its commands: friends and messages lists, search, row actions, the chat
// with read receipts and stable operation ids, errors, gifts and the wallet.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPackPage } from '../../tests/pages/harness.mjs';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

const pack = process.env.IVRA_PACK;
const FRIEND = 'a'.repeat(64);
// Pictures of the views for the build's artefacts.
async function picture(p, name) {
  const dir = process.env.IVRA_ARTIFACT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await p.page.screenshot({ path: join(dir, name) });
}

// Answers every rpc the page posts with handler(command, data) (a value or a promise of one).
async function socialPage(handler) {
  const p = await openPackPage({ pack, pageEntry: 'H:SOCIAL' });
  await p.page.waitForFunction(() => typeof window.socialOpen === 'function');
  p.rpcs = [];
  p.actions = [];
  let seen = 0;
  const timer = setInterval(async () => {
    while (seen < p.messages.length) {
      let m;
      try { m = JSON.parse(p.messages[seen++]); } catch { continue; }
      if (!m || m.action !== 'rpc') { if (m && m.action) p.actions.push(m); continue; }
      p.rpcs.push(m);
      const reply = await handler(m.command, m.data);
      await p.run(`window.nativeReply(${m.id}, ${JSON.stringify(reply)})`).catch(() => {});
    }
  }, 10);
  const close = p.close;
  p.close = async () => { clearInterval(timer); await close(); };
  p.text = (s) => p.run(`[...document.querySelectorAll(${JSON.stringify(s)})].map((e) => e.textContent)`);
  p.open = (o) => p.run(`window.socialOpen(${JSON.stringify(o)})`);
  return p;
}

const state = {
  ok: true,
  friends: [{ id: FRIEND, username: 'Salma', unread: 1 }, { id: 'omar', username: 'Omar', unread: 0 }, { id: 'z', username: 'Zaïd' }],
  inbox: [{ id: 'old', username: 'Older', lastAt: 5, lastSeq: 3, unread: 0 }, { id: 'new', username: 'Latest', lastAt: 20, lastSeq: 9, unread: 2 }],
};

test('friends view: rows, unread marks, search with normalising, inbox order and inline actions', async () => {
  const p = await socialPage((command) => (command === 'state' ? state : command === 'locate'
    ? { ok: true, username: 'Salma', status: 'online', rooms: ['Cafe', 'Club'] } : { ok: true }));
  try {
    await p.open({ mode: 'friends', language: 'en', catalog: null });
    await p.page.waitForSelector('.row');
    assert.equal(await p.run("document.querySelector('#title').textContent"), 'My friends');
    assert.deepEqual(await p.text('.name'), ['Salma ●', 'Omar', 'Zaïd']);
    assert.equal(await p.run('document.documentElement.dir'), 'ltr');
    await p.page.fill('.search', 'ZAID');
    assert.deepEqual(await p.text('.name'), ['Zaïd'], 'search ignores case and marks');
    await p.page.fill('.search', 'nobody');
    assert.deepEqual(await p.text('.empty'), ['No results']);
    await p.page.fill('.search', '');
    await p.page.click('.toolbar button:nth-child(2)');
    assert.deepEqual(await p.text('.name'), ['Latest ●', 'Older'], 'newest conversation first');
    await p.page.click('.toolbar button:nth-child(1)');
    await p.page.click('.name');
    await picture(p, 'social_friends_en.png');
    assert.equal(await p.run("document.querySelectorAll('.row .actions').length"), 1);
    assert.deepEqual(await p.text('.row .actions button'), ['Message', 'Find', 'Remove friend', 'Report']);
    await p.page.click('.row .actions button:nth-child(2)');
    await p.page.waitForFunction(() => document.querySelector('#prompt').open);
    assert.equal(await p.run("document.querySelector('#prompt p').textContent"), 'Your friend: Salma\nNow in room: Cafe\nClub');
    assert.equal(await p.run("getComputedStyle(document.querySelector('#prompt .cancel')).display"), 'none');
    await p.page.click('#prompt .primary');
    assert.deepEqual(p.rpcs.map((r) => r.command), ['state', 'locate']);
    assert.deepEqual(p.rpcs[1].data, { peerId: FRIEND });
    assert.deepEqual(p.actions.filter((a) => a.action === 'chatView')[0], { action: 'chatView', view: 'friends' });
    assert.ok(p.requests.every((u) => u.startsWith('https://app.ivra.invalid/')), p.requests.join(' '));
  } finally {
    await p.close();
  }
});

test('messages list clears one conversation through its last sequence; remove asks first', async () => {
  let cleared = false;
  const p = await socialPage((command, data) => {
    if (command === 'clear') cleared = data.peerId === 'new' && data.through === 9;
    if (command === 'state') return cleared ? { ...state, inbox: [state.inbox[0]] } : state;
    return { ok: true };
  });
  try {
    await p.open({ mode: 'friends', language: 'ar' });
    await p.page.waitForSelector('.row');
    assert.equal(await p.run('document.documentElement.dir'), 'rtl');
    assert.equal(await p.run("document.querySelector('#title').textContent"), 'أصدقائي');
    await p.page.click('.toolbar button:nth-child(2)');
    await picture(p, 'social_messages_ar.png');
    await p.page.click('.row button[aria-label]');
    assert.equal(await p.run("document.querySelector('#prompt p').textContent"), 'مسح المحادثة من طرفك فقط؟');
    await p.page.click('#prompt .primary');
    await p.page.waitForFunction(() => document.querySelectorAll('.name').length === 1);
    assert.ok(cleared);
    assert.deepEqual(await p.text('.name'), ['Older']);

    await p.page.click('.toolbar button:nth-child(1)');
    await p.page.click('.name');
    await p.page.click('.row .actions button:nth-child(3)');
    assert.match(await p.run("document.querySelector('#prompt p').textContent"), /^هل تريد إلغاء صداقتك مع Salma؟/);
    await p.page.click('#prompt .cancel');
    assert.ok(!p.rpcs.some((r) => r.command === 'remove'), 'cancel sends nothing');
  } finally {
    await p.close();
  }
});

test('chat: bubbles with receipts, read reported once, send with a stable operation id, limits and errors', async () => {
  let sends = 0;
  let messages = [{ id: '1', seq: 1, text: 'Hello <b>x</b>', own: true, read: true, at: 0 },
    { id: '2', seq: 2, text: 'Hi', own: false, read: false, at: 0 }];
  const p = await socialPage((command, data) => {
    if (command === 'conversation') return { ok: true, peer: { username: 'Salma S' }, messages };
    if (command === 'send') {
      sends += 1;
      if (sends === 1) return { ok: false, error: 'friends-rate-limit' };
      messages = [...messages, { id: '3', seq: 3, text: data.text, own: true, read: false, at: 0 }];
    }
    return { ok: true };
  });
  try {
    await p.page.bringToFront();
    await p.open({ mode: 'chat', peer: FRIEND, name: 'Salma', language: 'en' });
    await p.page.waitForSelector('.bubble');
    assert.equal(await p.run("document.querySelector('#title').textContent"), 'Salma S');
    assert.deepEqual(await p.text('.bubble'), ['Hello <b>x</b>00:00'.replace('00:00', await p.run("document.querySelector('.stamp').textContent")), 'Hi' + await p.run("document.querySelectorAll('.stamp')[1].textContent")]);
    assert.equal(await p.run("document.querySelectorAll('.bubble b').length"), 0, 'message text is literal');
    assert.equal(await p.run("document.querySelectorAll('.stamp .read').length"), 1);
    assert.deepEqual(p.actions.find((a) => a.action === 'chatView'), { action: 'chatView', view: 'chat', peer: FRIEND, name: 'Salma' });

    await p.page.fill('textarea', '   ');
    await p.page.click('.composer button');
    await p.page.fill('textarea', 'ب'.repeat(351));
    await p.page.click('.composer button');
    assert.equal(await p.run("document.querySelector('#prompt p').textContent"), 'Messages are limited to 350 characters');
    await p.page.click('#prompt .primary');
    assert.ok(!p.rpcs.some((r) => r.command === 'send'), 'blank and long drafts are not sent');

    await p.page.fill('textarea', 'Cross room');
    await p.page.click('.composer button');
    await p.page.waitForFunction(() => document.querySelector('#prompt').open);
    assert.equal(await p.run("document.querySelector('#prompt p').textContent"), 'Please wait before sending another message');
    await p.page.click('#prompt .primary');
    await p.page.press('textarea', 'Enter');
    await p.page.waitForFunction(() => document.querySelectorAll('.bubble').length === 3);
    const sent = p.rpcs.filter((r) => r.command === 'send');
    assert.equal(sent.length, 2);
    assert.equal(sent[0].data.operationId.length, 36);
    assert.equal(sent[0].data.operationId, sent[1].data.operationId, 'the retry reuses the operation id');
    assert.deepEqual({ ...sent[1].data, operationId: '' }, { peerId: FRIEND, text: 'Cross room', operationId: '' });
    assert.equal(await p.run("document.querySelector('textarea').value"), '');
    const reads = p.rpcs.filter((r) => r.command === 'read').map((r) => r.data.through);
    assert.deepEqual([...new Set(reads)], reads, 'each sequence is reported once');
    assert.ok(reads.includes(2) || reads.length === 0);
  } finally {
    await p.close();
  }
});

// The host's answer can come before the close event of the question it answers: the notice that
// follows is shown again by then and must stay open.
test('a notice after a question stays open when the close event of the question comes late', async () => {
  const catalog = [{ id: 'lion', nameEn: 'Lion', price: 50 }];
  const p = await socialPage((command) => (command === 'state' ? state : { ok: true }));
  try {
    await p.open({ mode: 'gifts', peer: 'salma', name: 'Salma', language: 'en', catalog });
    await p.page.waitForFunction(() => document.querySelectorAll('.gift').length === 1);
    await p.run(`window.addEventListener('close', (e) => {
      if (e.late) return;
      e.stopImmediatePropagation();
      setTimeout(() => { const late = new Event('close'); late.late = true; e.target.dispatchEvent(late); }, 300);
    }, true)`);
    await p.page.click('.gift button');
    await p.page.click('#prompt .primary');
    await p.page.waitForFunction(() => document.querySelector('#prompt p').textContent === 'Gift sent');
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(await p.run("document.querySelector('#prompt').open"), 'the notice is still shown');
    await p.page.click('#prompt .primary');
    assert.ok(!(await p.run("document.querySelector('#prompt').open")));
  } finally {
    await p.close();
  }
});

test('chat: a former friend returns to the friends view; gifts and wallet', async () => {
  const catalog = [{ id: 'lion', name: 'أسد', nameEn: 'Lion', price: 50 }, { id: 'rose', nameEn: 'Rose', price: 5 }];
  const p = await socialPage((command, data) => {
    if (command === 'conversation') return { ok: false, error: 'friends-not-friends' };
    if (command === 'state') return state;
    if (command === 'wallet') return { ok: true, wallet: { gems: 290, purchaseCents: 1000, inventory: [{ giftId: 'lion', count: 1 }],
      history: [{ type: 'admin-adjustment', kind: 'gems', amount: 250, at: 12345 }], historyCount: 1 } };
    return { ok: true };
  });
  try {
    await p.open({ mode: 'chat', peer: 'gone', name: 'Gone', language: 'en', catalog });
    await p.page.waitForFunction(() => document.querySelector('#title').textContent === 'My friends');

    await p.open({ mode: 'gifts', peer: 'salma', name: 'Salma', language: 'en' });
    await p.page.waitForFunction(() => document.querySelectorAll('.gift').length === 2);
    assert.equal(await p.run("document.querySelector('#title').textContent"), 'Send a gift to Salma');
    await picture(p, 'social_gifts_en.png');
    await p.page.click('.gift button');
    await p.page.check('#prompt input');
    await p.page.click('#prompt .primary');
    await p.page.waitForFunction(() => true);
    await new Promise((r) => setTimeout(r, 100));
    const gift = p.rpcs.find((r) => r.command === 'giftSend');
    assert.equal(gift.data.operationId.length, 36);
    assert.deepEqual({ ...gift.data, operationId: '' }, { userId: 'salma', giftId: 'lion', operationId: '', addFriend: true });
    assert.deepEqual(await p.text('.gift > div:first-of-type'), ['Lion', 'Rose']);
    assert.deepEqual(await p.text('.gift .price'), ['💎 50', '💎 5']);
    assert.ok(p.actions.some((a) => a.action === 'giftSent'));
    assert.equal(await p.run("document.querySelector('#prompt p').textContent"), 'Gift sent');
    await p.page.click('#prompt .primary');
    // A second send from the same tile is the same operation (the server sends one gift).
    await p.page.click('.gift button');
    assert.equal(await p.run("document.querySelector('#prompt p').textContent"), 'Send Lion to Salma\n50 gems');
    await p.page.click('#prompt .primary');
    await new Promise((r) => setTimeout(r, 100));
    const sends = p.rpcs.filter((r) => r.command === 'giftSend');
    assert.equal(sends.length, 2);
    assert.equal(sends[1].data.operationId, gift.data.operationId);
    await p.page.click('#prompt .primary');
    // The pictures come from the host by gift id; a click previews the gift.
    assert.deepEqual(await p.run("[...document.querySelectorAll('.gift img')].map((i) => i.getAttribute('src'))"),
      ['https://app.ivra.invalid/gift-lion.webp', 'https://app.ivra.invalid/gift-rose.webp']);
    await p.page.click('.gift img');
    await new Promise((r) => setTimeout(r, 50));
    assert.ok(p.actions.some((a) => a.action === 'preview' && a.giftId === 'lion'));

    await p.open({ mode: 'wallet', language: 'en' });
    await p.page.waitForSelector('.history');
    const text = await p.run('document.body.textContent');
    assert.ok(text.includes('My gems: 290') && text.includes('Purchase credit: 10.00 $'), text);
    assert.deepEqual(await p.text('.history span'), ['Provided by Ivra: 250 gems']);
    assert.deepEqual(await p.text('.gift .price'), ['× 1']);
    assert.ok(await p.run("document.querySelector('.older').classList.contains('hidden')"), 'one page of history');
    await picture(p, 'social_wallet_en.png');
    await p.page.click('.gift button');
    assert.equal(await p.run("document.querySelectorAll('#prompt button:not(.hidden)').length"), 2);
    await p.page.click('#prompt .primary');
    await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(p.rpcs.find((r) => r.command === 'giftLink').data, { giftId: 'lion' });
    assert.deepEqual(p.rpcs.find((r) => r.command === 'wallet').data, { offset: 0 });
  } finally {
    await p.close();
  }
});
