// The chat page in Chromium: assembled as the program assembles it (its policy admits only the
// injected script by digest), then row batches, removal, follow-bottom, tabs, links, the lucky
// wheel on a fake clock, one voice note at a time and the private typing line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { openPackPage } from '../../../tests/pages/harness.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '../../..');
const pack = process.env.IVRA_BROWSER_FIXTURE_PACK;
const script = readFileSync(join(root, 'assets/pages/chat_script.js'), 'utf8');
const rules = readFileSync(join(root, 'assets/pages/chat_injected.css'), 'utf8').replace('@LUCKY_WHEEL_FRAME@', 'data:,');

function assemble(extraBody = '') {
  let html = readFileSync(join(root, 'assets/pages/chat.html'), 'utf8').replace('windows-1256', 'utf-8');
  const digest = createHash('sha256').update(script, 'utf8').digest('base64');
  const csp = `default-src 'none';script-src 'sha256-${digest}';script-src-attr 'none';style-src 'unsafe-inline';` +
    `img-src data: https://app.ivra.invalid;media-src data: https://app.ivra.invalid;connect-src 'none';frame-src 'none';` +
    `object-src 'none';base-uri 'none';form-action 'none';`;
  html = html.replace('<head>', `<head><meta http-equiv="Content-Security-Policy" content="${csp}">`);
  return html.replace('</body>', `${extraBody}<style>${rules}</style><script>${script}</script></body>`);
}

const row = (id, text) => ({ id: String(id), html: `<div class="Q0"><div class="n2"><span data-sender="${id}">S${id}</span></div><div class="t2">${text}</div></div>` });
const sync = (p, tab, rows, removed = []) => p.run(`ivraChatSync(${JSON.stringify(tab)}, ${JSON.stringify(rows)}, "Tahoma", 10, ${JSON.stringify(removed)})`);
const texts = (p) => p.run(`[...document.querySelectorAll('body>div:not([hidden])>div')].map((d) => d.getAttribute('data-id') + ':' + d.textContent)`);

test('the policy admits only the injected script; batches add, replace in place and remove', async () => {
  const p = await openPackPage({ pack, html: assemble('<script>window.intruder = 1</script><img src="x" onerror="window.intruder = 2">') });
  try {
    assert.equal(await p.run('typeof ivraChatSync'), 'function');
    assert.equal(await p.run('window.intruder'), undefined);
    await sync(p, '1', [row(1, 'one'), row(2, 'two'), row(3, 'three')]);
    await p.waitForMessage((m) => m.includes('"chat-rendered"') && m.includes('"1"'));
    assert.deepEqual(await texts(p), ['1:S1one', '2:S2two', '3:S3three']);
    const node = await p.page.evaluateHandle(() => document.querySelector('div[data-id="2"]'));
    await sync(p, '1', [row(2, 'TWO'), row(4, 'four')], ['1']);
    assert.deepEqual(await texts(p), ['2:S2TWO', '3:S3three', '4:S4four'], 'a new row goes after the existing ones');
    assert.equal(await p.page.evaluate((n) => n === document.querySelector('div[data-id="2"]'), node), true);
    assert.equal(await p.run('document.body.style.fontSize'), '10pt');
  } finally {
    await p.close();
  }
});

test('follows the bottom only when the reader was there and nothing is selected', async () => {
  const p = await openPackPage({ pack, html: assemble(), height: 300 });
  try {
    const many = Array.from({ length: 40 }, (_, i) => row(i + 1, `line ${i + 1}`));
    await sync(p, '1', many);
    await p.run('ivraChatBottom()');
    await p.waitForMessage((m) => m.includes('"chat-state"') && m.includes('"bottom":true'));
    await sync(p, '1', [row(41, 'new at bottom')]);
    await p.page.waitForTimeout(100);
    assert.equal(await p.run('window.scrollY + innerHeight >= document.documentElement.scrollHeight - 2'), true);
    // Scrolled up: a new row leaves the position alone.
    await p.run('window.scrollTo(0, 0)');
    await p.page.waitForTimeout(50);
    await sync(p, '1', [row(42, 'while reading')]);
    await p.page.waitForTimeout(100);
    assert.equal(await p.run('window.scrollY'), 0);
    // At the bottom with a selection: no scroll either.
    await p.run('ivraChatBottom()');
    await p.page.waitForTimeout(100);
    await p.run(`const r = document.createRange(); r.selectNodeContents(document.querySelector('div[data-id="41"] .t2'));
      getSelection().removeAllRanges(); getSelection().addRange(r)`);
    const y = await p.run('window.scrollY');
    await sync(p, '1', Array.from({ length: 5 }, (_, i) => row(50 + i, 'more')));
    await p.page.waitForTimeout(100);
    assert.equal(await p.run('window.scrollY'), y);
    assert.equal(await p.run('getSelection().toString()'), 'new at bottom');
  } finally {
    await p.close();
  }
});

test('tabs keep their rows and scroll positions; a forgotten tab leaves the page', async () => {
  const p = await openPackPage({ pack, html: assemble(), height: 200 });
  try {
    await sync(p, '1', Array.from({ length: 30 }, (_, i) => row(i + 1, `public ${i}`)));
    await p.run('window.scrollTo(0, 120)');
    await p.page.waitForTimeout(50);
    await sync(p, '2', [row(100, 'private')]);
    assert.deepEqual(await texts(p), ['100:S100private']);
    await sync(p, '1', []);
    assert.equal(await p.run('window.scrollY'), 120);
    await p.run('ivraChatForget("2")');
    assert.equal(await p.run('document.querySelectorAll("body>div").length'), 1);
  } finally {
    await p.close();
  }
});

test('clicks become host messages: links, senders, pictures, context menu', async () => {
  const p = await openPackPage({ pack, html: assemble() });
  try {
    await sync(p, '1', [{ id: '7', html: '<div class="Q0"><div class="n2"><span data-sender="7">Sam</span></div><div class="t2"><a data-ivra-link="1" href="https://example.org/x">link</a> <img class="room-picture" src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=" style="width:20px;height:20px"></div></div>' }]);
    await p.page.click('a[data-ivra-link]');
    await p.waitForMessage('{"action":"chat-link","url":"https://example.org/x"}');
    assert.equal(p.refusedNavigations.length, 0, 'the page itself never navigates');
    await p.page.click('[data-sender]');
    await p.waitForMessage('{"action":"chat-sender","id":"7"}');
    await p.page.click('.room-picture');
    await p.waitForMessage('{"action":"chat-picture","id":"7"}');
    await p.page.click('.t2', { button: 'right' });
    await p.waitForMessage((m) => m.startsWith('{"action":"chat-context"'));
    assert.ok(p.messages.includes('{"action":"chat-click"}'));
  } finally {
    await p.close();
  }
});

const wheelRow = (id, start, result) => ({
  id: String(id),
  html: `<bdi class="ivra-wheel" role="img" dir="ltr" aria-label="Lucky Wheel" data-result="${String(result).padStart(2, '0')}" data-start="${start}"><bdi class="wheel-window"><b></b><b></b></bdi><i></i><i></i></bdi>`,
});

test('the lucky wheel spins on the clock, ticks, reveals once and settles; late and sixth wheels settle at once', async () => {
  const p = await openPackPage({ pack, html: assemble() });
  try {
    await p.page.clock.install({ time: 1_000_000 });
    const now = 1_000_000;
    await sync(p, '1', [wheelRow(1, now, 42), wheelRow(2, now - 4000, 7)]);
    await p.page.clock.runFor(100);
    assert.equal(await p.run(`document.querySelector('div[data-id="2"] .wheel-window b').textContent`), '07', 'a late wheel is settled');
    assert.equal(await p.run(`document.querySelector('div[data-id="2"] .ivra-wheel').hasAttribute('data-start')`), false);
    await p.page.clock.runFor(2000);
    assert.ok(p.messages.some((m) => m === '{"action":"wheel-sound","reveal":false}'), 'ticks while spinning');
    assert.equal(await p.run(`document.querySelector('div[data-id="1"] .ivra-wheel').hasAttribute('data-start')`), true);
    await p.page.clock.runFor(2600);
    assert.equal(p.messages.filter((m) => m === '{"action":"wheel-sound","reveal":true}').length, 1);
    assert.equal(await p.run(`document.querySelector('div[data-id="1"] .wheel-window b').textContent`), '42');
    assert.equal(await p.run(`document.querySelector('div[data-id="1"] .ivra-wheel').getAttribute('aria-label')`), 'Lucky Wheel 42');
    // Six at once: five spin, the sixth shows its result.
    const six = Array.from({ length: 6 }, (_, i) => wheelRow(10 + i, now + 4800, 50 + i));
    await sync(p, '1', six);
    await p.page.clock.runFor(50);
    const started = await p.run(`[...document.querySelectorAll('.ivra-wheel')].filter((w) => w.hasAttribute('data-start')).length`);
    assert.equal(started, 5);
    assert.equal(await p.run(`document.querySelector('div[data-id="15"] .wheel-window b').textContent`), '55');
  } finally {
    await p.close();
  }
});

test('one voice note plays at a time; the host hears only changes of the playing state', async () => {
  const p = await openPackPage({ pack, html: assemble() });
  try {
    // A second of silence as WAV, built in the page.
    await sync(p, '1', [{ id: '1', html: '<div class="ivra-voice-note"><audio controls preload="metadata"></audio></div>' },
      { id: '2', html: '<div class="ivra-voice-note"><audio controls preload="metadata"></audio></div>' }]);
    await p.run(`(() => { const rate = 8000, n = rate * 2, b = new DataView(new ArrayBuffer(44 + n));
      const s = (o, t) => [...t].forEach((c, i) => b.setUint8(o + i, c.charCodeAt(0)));
      s(0, 'RIFF'); b.setUint32(4, 36 + n, true); s(8, 'WAVEfmt '); b.setUint32(16, 16, true); b.setUint16(20, 1, true);
      b.setUint16(22, 1, true); b.setUint32(24, rate, true); b.setUint32(28, rate, true); b.setUint16(32, 1, true);
      b.setUint16(34, 8, true); s(36, 'data'); b.setUint32(40, n, true); for (let i = 0; i < n; i++) b.setUint8(44 + i, 128);
      let bin = ''; new Uint8Array(b.buffer).forEach((x) => bin += String.fromCharCode(x));
      for (const a of document.querySelectorAll('audio')) { a.src = 'data:audio/wav;base64,' + btoa(bin); a.muted = true; } })()`);
    await p.run(`document.querySelectorAll('audio')[0].play()`);
    await p.waitForMessage('{"action":"chat-audio","playing":true}');
    await p.run(`document.querySelectorAll('audio')[1].play()`);
    await p.page.waitForTimeout(300);
    assert.deepEqual(await p.run(`[...document.querySelectorAll('audio')].map((a) => a.paused)`), [true, false]);
    assert.equal(p.messages.filter((m) => m === '{"action":"chat-audio","playing":true}').length, 1, 'no message while one still plays');
    assert.ok(!p.messages.includes('{"action":"chat-audio","playing":false}') ||
      p.messages.indexOf('{"action":"chat-audio","playing":false}') < p.messages.indexOf('{"action":"chat-audio","playing":true}'));
    await p.run(`document.querySelectorAll('audio')[1].pause()`);
    await p.waitForMessage('{"action":"chat-audio","playing":false}');
  } finally {
    await p.close();
  }
});

test('the private typing line shows its text above the rows and hides when empty', async () => {
  const p = await openPackPage({ pack, html: assemble() });
  try {
    await p.run('ivraPrivateTyping("Sam is typing privately…")');
    const box = await p.run(`(() => { const e = document.getElementById('ivra-private-typing'); const r = e.getBoundingClientRect();
      return { hidden: e.hidden, h: r.height, bottom: innerHeight - r.bottom, z: getComputedStyle(e).zIndex, text: e.textContent }; })()`);
    assert.equal(box.hidden, false);
    assert.ok(box.h <= 28 && box.bottom <= 8, JSON.stringify(box));
    assert.equal(box.z, '2147483647');
    await p.run('ivraPrivateTyping("")');
    assert.equal(await p.run(`document.getElementById('ivra-private-typing').hidden`), true);
  } finally {
    await p.close();
  }
});
