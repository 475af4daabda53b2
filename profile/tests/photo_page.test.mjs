// The desktop photo page in Chromium through the browser host's request table: owner and viewer
// tools, literal texts, the comment box and its messages, comment threads and portraits, embedded fonts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPackPage } from '../../tests/pages/harness.mjs';

const pack = process.env.IVRA_PACK;
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const actions = (p) => p.messages.map((m) => JSON.parse(m)).filter((m) => m && m.action);

const photo = (over = {}) => ({
  language: 'ar', accent: '#206F69', dataUrl: PNG, caption: 'Fixture <img src=x>', date: '2000-01-02T03:04:05Z', own: true,
  commentsAllowed: false, comments: [], busy: false, photoId: 'p1', focusCommentId: '', resetDraft: false,
  capabilities: { deletePhoto: true, submitComment: true, legacyFlag: false }, ...over,
});
const comment = (id, parentId, over = {}) => ({ id, username: `u-${id}`, text: `text ${id}`, createdAt: '', parentId,
  portrait: '', avatar: 0, canReply: true, canDelete: false, ...over });

async function open() {
  const p = await openPackPage({ pack, pageEntry: 'H:PHOTO' });
  await p.page.waitForFunction(() => typeof window.ivraImageRender === 'function');
  return p;
}
const visible = (p, sel) => p.run(`!document.querySelector(${JSON.stringify(sel)}).hidden`);

test('owner and viewer tools, literal caption, disabled draft, embedded fonts and no outside address', async () => {
  const p = await open();
  try {
    await p.run(`window.ivraImageRender(${JSON.stringify(photo())})`);
    assert.equal(await p.run("document.querySelector('[data-slot=caption]').textContent"), 'Fixture <img src=x>');
    assert.equal(await p.run("document.querySelectorAll('img[src=x]').length"), 0);
    assert.equal(await p.run("document.querySelector('[data-slot=date]').textContent"), '2000-01-02T03:04:05Z');
    assert.deepEqual([await visible(p, '#delete'), await visible(p, '#flag'), await visible(p, '#setPhoto')], [true, false, true]);
    assert.deepEqual(await p.run("[document.querySelector('#text').disabled, document.querySelector('#send').disabled]"), [true, true]);
    for (const label of ['حذف', 'إضافة', 'التعليقات', 'رجوع', 'No comments'])
      assert.ok((await p.run('document.body.textContent')).includes(label), label);
    assert.equal(await p.run("document.querySelector('#text').placeholder"), 'أضف تعليقاً');
    await p.run("document.querySelector('#flag').click(); document.querySelector('#delete').click(); document.querySelector('#setPhoto').click()");
    assert.deepEqual(actions(p), [{ action: 'deletePhoto' }, { action: 'setProfilePhoto' }]);
    await p.run("document.fonts.load('18px \"Noto Kufi Arabic\"')");
    await p.run("document.fonts.load('900 14px \"Font Awesome 6 Free\"')");
    assert.ok(await p.run("document.fonts.check('18px \"Noto Kufi Arabic\"') && document.fonts.check('900 14px \"Font Awesome 6 Free\"')"));
    assert.ok(await p.run("document.documentElement.outerHTML.includes('Font Awesome Free 6.2.1')"));

    p.messages.length = 0;
    await p.run(`window.ivraImageRender(${JSON.stringify(photo({ own: false, language: 'en', accent: 'red',
      capabilities: { deletePhoto: false, submitComment: false, legacyFlag: true } }))})`);
    assert.deepEqual([await visible(p, '#delete'), await visible(p, '#flag'), await visible(p, '#setPhoto')], [false, true, false]);
    assert.equal(await p.run('document.documentElement.dir'), 'ltr');
    assert.equal(await p.run("getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()"), '#54545d');
    await p.run("document.querySelector('#delete').click(); document.querySelector('#flag').click();" +
      "document.querySelector('#text').value = 'x'; document.querySelector('#draft').dispatchEvent(new Event('submit', { cancelable: true }));" +
      "document.querySelector('#back').click()");
    assert.deepEqual(actions(p), [{ action: 'legacyFlag', sourceDiscriminator: 'DLC:' }, { action: 'back' }]);
    // A picture that is not a base64 data URL of an image is not shown.
    await p.run(`window.ivraImageRender(${JSON.stringify(photo({ dataUrl: 'https://evil.example/x.png' }))})`);
    assert.equal(await p.run("document.querySelector('#photo').getAttribute('src')"), null);
    assert.ok(p.requests.every((u) => u.startsWith('https://app.ivra.invalid/')), p.requests.join(' '));
  } finally {
    await p.close();
  }
});

test('comments: threads, trimmed submit with reply target, delete, busy, draft reset, portraits', async () => {
  const p = await open();
  try {
    const url = 'https://app.ivra.invalid/uploads/a.png';
    const comments = [comment('c1', '', { portrait: url, canDelete: true }), comment('r1', 'c1'), comment('c2', '', { text: '<b>bold</b>' })];
    await p.run(`window.ivraImageRender(${JSON.stringify(photo({ commentsAllowed: true, comments, focusCommentId: 'r1' }))})`);
    assert.deepEqual(await p.run("[...document.querySelectorAll('.comment')].map((c) => (c.classList.contains('reply') ? '>' : '') + c.querySelector('.bubble div').textContent)"),
      ['text c1', '>text r1', '<b>bold</b>']);
    assert.equal(await p.run("document.querySelectorAll('.comment.focus').length"), 1);
    assert.equal(await p.run("document.querySelector('#text').maxLength"), 500);
    await p.page.waitForFunction(() => true);
    await p.run("document.querySelector('.comment .tools button').click(); document.querySelector('#text').value = '  hi  ';" +
      "document.querySelector('#send').click(); document.querySelector('.delete-comment').click()");
    await p.run("document.querySelector('#text').value = '   '; document.querySelector('#send').click()");
    const got = actions(p);
    assert.deepEqual(got.filter((m) => m.action !== 'loadCommentPortrait'),
      [{ action: 'submitComment', text: 'hi', parentId: 'c1' }, { action: 'deleteComment', commentId: 'c1' }]);
    assert.deepEqual(got.filter((m) => m.action === 'loadCommentPortrait'), [{ action: 'loadCommentPortrait', url }]);
    // Portraits: only picture data URLs are taken, for every portrait of that address.
    await p.run(`window.ivraCommentPortrait(${JSON.stringify(url)}, 'data:text/html;base64,PGI+')`);
    assert.equal(await p.run("document.querySelector('.comment img').getAttribute('src')"), null);
    await p.run(`window.ivraCommentPortrait(${JSON.stringify(url)}, ${JSON.stringify(PNG)})`);
    assert.equal(await p.run("document.querySelector('.comment img').getAttribute('src')"), PNG);
    // Busy disables the box; a reset clears the draft and the reply target.
    await p.run(`window.ivraImageRender(${JSON.stringify(photo({ commentsAllowed: true, comments, busy: true }))})`);
    assert.equal(await p.run("document.querySelector('#send').disabled"), true);
    await p.run("document.querySelector('#text').value = 'draft'");
    await p.run(`window.ivraImageRender(${JSON.stringify(photo({ commentsAllowed: true, comments, resetDraft: true }))})`);
    assert.deepEqual(await p.run("[document.querySelector('#text').value, document.querySelector('.replying').hidden]"), ['', true]);
  } finally {
    await p.close();
  }
});
