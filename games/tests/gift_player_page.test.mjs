// The gift player script in Chromium over a chat page: a real gift video plays in a transparent
// overlay that leaves the chat usable, through WebGL and through the 2D fallback; the heading
// shows names as text; stop, mute, the end and a broken video.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPackPage, PAGE_ORIGIN } from '../../tests/pages/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const player = readFileSync(join(here, '../../assets/pages/gifts/gift_player.js'), 'utf8');
const gifts = process.env.IVRA_GIFTS_DIR;
const catalog = JSON.parse(readFileSync(join(gifts, 'catalog.json'), 'utf8'));
const entry = (id) => catalog.find((g) => g.id === id);
const actions = (p) => p.messages.map((m) => JSON.parse(m)).map((m) => m.action);

const CHAT = `<!doctype html><html><head><meta http-equiv="Content-Security-Policy" content="default-src 'none';style-src 'unsafe-inline';media-src ${PAGE_ORIGIN}"></head>
<body style="background:#fff"><div id="rows"><p>Background chat stays visible</p><button id="b" onclick="">row button</button></div></body></html>`;

async function chat(videoFile, { noWebgl = false } = {}) {
  const p = await openPackPage({ pack: process.env.IVRA_PACK, html: CHAT, localFiles: { [`${PAGE_ORIGIN}/gift-video.mp4`]: videoFile } });
  if (noWebgl) {
    await p.run(`(() => { const g = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (k, o) { return k === 'webgl' ? null : g.call(this, k, o); }; })()`);
  }
  await p.run(player);
  return p;
}

const payload = (id, over = {}) => ({
  gift: entry(id), url: `${PAGE_ORIGIN}/gift-video.mp4`, preview: true, language: 'en', muted: true,
  fromName: '<b>Ali</b>', toName: 'Mona', ...over,
});

async function playsPast(p, seconds) {
  await p.page.waitForFunction((s) => {
    const v = document.querySelector('#ivra-gift-overlay video');
    return v && v.currentTime > s;
  }, seconds, { timeout: 15000 });
}

for (const noWebgl of [false, true]) {
  test(`an alpha-packed gift plays over the chat (${noWebgl ? '2D fallback' : 'WebGL'})`, async () => {
    const lion = entry('lion');
    assert.equal(statSync(join(gifts, 'lion.mp4')).size, lion.bytes);
    const p = await chat(join(gifts, 'lion.mp4'), { noWebgl });
    try {
      // A received gift (after its countdown), named in English with WebGL and in Arabic in 2D.
      await p.run(`window.ivraGift.play(${JSON.stringify(payload('lion', { preview: false, language: noWebgl ? 'ar' : 'en' }))})`);
      await p.waitForMessage((m) => JSON.parse(m).action === 'gift-started', 8000);
      await playsPast(p, 1.2);
      await p.page.screenshot({ path: `${process.env.IVRA_ARTIFACT_DIR || '/tmp'}/gift_playing_${noWebgl ? 'ar' : 'en'}.png` });
      const o = await p.run(`(() => { const o = document.getElementById('ivra-gift-overlay'); const c = o.querySelector('canvas');
        const s = getComputedStyle(o); return { bg: s.backgroundColor, pe: s.pointerEvents, label: o.getAttribute('aria-label'),
          w: c.width, h: c.height, chat: document.body.innerText.includes('Background chat stays visible') }; })()`);
      assert.deepEqual({ bg: o.bg, pe: o.pe, label: o.label, chat: o.chat }, { bg: 'rgba(0, 0, 0, 0)', pe: 'none', label: 'Ivra gift', chat: true });
      // The canvas shows the colour half only.
      if (noWebgl) assert.ok(o.w <= 512 && o.w > 0);
      else assert.equal(o.w, 240);
      // The chat under the overlay still takes clicks.
      await p.run("document.getElementById('b').onclick = () => { window.clicked = true; }");
      await p.page.click('#b');
      assert.equal(await p.run('window.clicked'), true);
      await p.run('window.ivraGift.stop()');
      assert.equal(await p.run("document.getElementById('ivra-gift-overlay')"), null);
      assert.ok(!actions(p).includes('gift-ended'), 'stop() posts nothing');
    } finally {
      await p.close();
    }
  });
}

test('a received gift names giver and receiver as text after a countdown; the close button ends it', async () => {
  const p = await chat(join(gifts, 'car.mp4'));
  try {
    await p.run(`window.ivraGift.play(${JSON.stringify(payload('car', { preview: false }))})`);
    const heading = await p.run("document.querySelector('#ivra-gift-overlay div').textContent");
    assert.equal(heading, 'Gift from <b>Ali</b> to Mona');
    assert.equal(await p.run("document.querySelectorAll('#ivra-gift-overlay b').length"), 0);
    // Each language reads in its own direction on a left-to-right chat page.
    const direction = "getComputedStyle(document.querySelector('#ivra-gift-overlay div')).direction";
    assert.equal(await p.run(direction), 'ltr');
    await p.run(`window.ivraGift.play(${JSON.stringify(payload('car', { preview: false, language: 'ar', fromName: 'Royal', toName: 'root' }))})`);
    assert.equal(await p.run("document.querySelector('#ivra-gift-overlay div').textContent"), 'هدية من Royal إلى root');
    assert.equal(await p.run(direction), 'rtl');
    await p.run(`window.ivraGift.play(${JSON.stringify(payload('car', { preview: false }))})`);
    assert.equal(await p.run("document.querySelectorAll('#ivra-gift-overlay div')[1].textContent"), '3');
    await p.waitForMessage((m) => JSON.parse(m).action === 'gift-started', 8000);
    await p.run(`window.ivraGift.play(${JSON.stringify(payload('car', { preview: true, language: 'ar' }))})`);
    assert.equal(await p.run("document.querySelectorAll('#ivra-gift-overlay').length"), 1, 'a new play replaces the old one');
    await p.run('window.ivraGift.mute(false)');
    await p.page.click('#ivra-gift-overlay button');
    await p.waitForMessage((m) => JSON.parse(m).action === 'gift-ended');
    assert.equal(await p.run("document.getElementById('ivra-gift-overlay')"), null);
  } finally {
    await p.close();
  }
});

test('a video that does not decode reports its failure and ends', async () => {
  const p = await chat(join(gifts, 'catalog.json'));
  try {
    await p.run(`window.ivraGift.play(${JSON.stringify(payload('lion'))})`);
    const failed = JSON.parse(await p.waitForMessage((m) => JSON.parse(m).action === 'gift-failed'));
    assert.ok(['decode', 'playback'].includes(failed.stage), JSON.stringify(failed));
    await p.waitForMessage((m) => JSON.parse(m).action === 'gift-ended');
  } finally {
    await p.close();
  }
});
