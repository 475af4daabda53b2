// Example page test: the browser fixture page of browser/tests/pages through the harness, with
// messages both ways, a pack picture, a range request and a refused navigation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPackPage, PAGE_URL } from './harness.mjs';

const pack = process.env.IVRA_BROWSER_FIXTURE_PACK;

test('fixture page: messages both ways, pack resources, nothing from outside', async () => {
  const p = await openPackPage({ pack, pageEntry: 'H:BROWSER_FIXTURE' });
  try {
    await p.waitForMessage('hello');
    assert.ok(!p.messages.some((m) => m.includes('json')), 'JSON values are not taken from the page');
    await p.waitForMessage('pic:48');
    await p.waitForMessage('range:206:bytes 0-99/1000:100');
    await p.waitForMessage('outside:blocked');
    await p.postString('ping');
    await p.waitForMessage('echo:ping');
    await p.post({ n: [1, 'two'] });
    await p.waitForMessage('echo:{"n":[1,"two"]}');
    assert.equal(await p.run('document.title'), 'Browser fixture');
    await p.page.click('#b');
    await p.waitForMessage('clicked:1');
  } finally {
    await p.close();
  }
});

test('navigation away is refused and the page stays', async () => {
  const p = await openPackPage({ pack, pageEntry: 'H:BROWSER_FIXTURE' });
  try {
    await p.waitForMessage('hello');
    await p.run("location.href = 'https://example.com/'");
    await p.page.waitForTimeout(300);
    assert.equal(p.page.url(), PAGE_URL);
    assert.deepEqual(p.refusedNavigations, ['https://example.com/']);
    assert.ok(p.requests.every((u) => u.startsWith('https://app.ivra.invalid/')), p.requests.join(' '));
  } finally {
    await p.close();
  }
});

test('a page of its own, with a message over the size limit dropped', async () => {
  const html = `<!doctype html><meta charset="utf-8"><script>
    chrome.webview.postMessage('x'.repeat(262145)); chrome.webview.postMessage('x'.repeat(262144).length + '');
  </script>`;
  const p = await openPackPage({ pack, html });
  try {
    await p.waitForMessage('262144');
    assert.equal(p.messages.length, 1);
  } finally {
    await p.close();
  }
});
