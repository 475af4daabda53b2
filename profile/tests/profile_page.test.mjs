// The profile page document in Chromium through the browser host's request table: the viewer,
// photo and editor renders, the messages they post, literal texts and pictures only as data URLs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPackPage } from '../../tests/pages/harness.mjs';

const pack = process.env.IVRA_PACK;
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const actions = (p) => p.messages.map((m) => JSON.parse(m)).filter((m) => m && m.action);

const viewer = (over = {}) => ({
  language: 'en', accent: '#206F69', name: '<img src=x onerror=alert(1)>Lina', portrait: PNG, premium: true, cover: PNG,
  message: 'Line one\r\nLine two', statusLine: 'Mobile mood',
  fields: { realName: 'Lina', gender: 'Female', birthDate: '', nationality: 'Syria', location: 'Homs', relationship: '', work: 'Dev' },
  stats: { views: '12', active: '25%', talking: '7', bans: '2', presenceLevel: '2' },
  social: [{ enabled: true, value: '/lina' }, { enabled: false, value: '/x' }, { enabled: true, value: 'watch?v=1' }, { enabled: true, value: '' }, { enabled: false, value: '' }],
  album: [], own: false, page: 0, gifts: [{ giftId: 'rose', count: 2 }], ...over,
});

async function page(entry = 'H:PROFILE_MOBILE') {
  const p = await openPackPage({ pack, pageEntry: entry });
  await p.page.waitForFunction(() => typeof window.ivraRender === 'function');
  return p;
}

test('viewer: tabs, stats, literal name, social buttons in their order, report and tab messages', async () => {
  const p = await page();
  try {
    await p.run(`window.ivraRender(${JSON.stringify(viewer())})`);
    assert.equal(await p.run("document.querySelector('.name').textContent"), '<img src=x onerror=alert(1)>Lina');
    assert.equal(await p.run("document.querySelectorAll('.name img').length"), 0);
    assert.deepEqual(await p.run("[...document.querySelectorAll('.stat b')].map((b) => b.firstChild.textContent)"), ['12', '25%', '7', '2']);
    assert.equal(await p.run("document.querySelectorAll('.bars i.on').length"), 2);
    assert.deepEqual(await p.run("[...document.querySelectorAll('.social button')].map((b) => b.textContent)"), ['Facebook', 'YouTube']);
    assert.equal(await p.run("document.querySelectorAll('.tabs button').length"), 3);
    await p.page.click('.social button:nth-child(2)');
    await p.page.click('.card-head .row button');
    await p.page.click('.tabs button:nth-child(2)');
    assert.deepEqual(await p.run("[...document.querySelectorAll('.field .value')].map((v) => v.textContent)"),
      ['Lina', 'Female', '—', 'Syria', 'Homs', '—', 'Dev']);
    await p.page.waitForFunction(() => true);
    assert.deepEqual(actions(p), [{ action: 'socialOpen', index: 2 }, { action: 'reportProfile' }, { action: 'page', page: 1 }]);
    // A page that is not an integer keeps the tab shown before.
    await p.run(`window.ivraRender(${JSON.stringify(viewer({ page: 'x' }))})`);
    assert.equal(await p.run("document.querySelector('.tabs .on').textContent"), 'Info');
    assert.ok(p.requests.every((u) => u.startsWith('https://app.ivra.invalid/')), p.requests.join(' '));
  } finally {
    await p.close();
  }
});

test('viewer: album grid, own upload, Arabic right to left, accent fallback, foreign pictures refused', async () => {
  const p = await page();
  try {
    await p.run(`window.ivraRender(${JSON.stringify(viewer({ language: 'ar', accent: 'red', own: true, page: 2,
      album: [{ dataUrl: PNG }, { dataUrl: 'https://evil.example/x.png' }, { dataUrl: '' }] }))})`);
    assert.equal(await p.run('document.documentElement.dir'), 'rtl');
    assert.equal(await p.run("getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()"), '#54545d');
    await p.run(`window.ivraRender(${JSON.stringify(viewer({ accent: '#F4F4F4' }))})`);
    assert.equal(await p.run("getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()"), '#54545d',
      'too light for white text');
    await p.run(`window.ivraRender(${JSON.stringify(viewer({ own: true, page: 2, album: [{ dataUrl: PNG }, { dataUrl: 'https://evil.example/x.png' }, { dataUrl: '' }] }))})`);
    assert.equal(await p.run("document.querySelectorAll('.grid button').length"), 3);
    assert.equal(await p.run("document.querySelectorAll('.grid img').length"), 1);
    assert.equal(await p.run("document.querySelectorAll('.card-head .row').length"), 0, 'no report on the own profile');
    await p.page.click('.grid button:nth-child(3)');
    await p.page.click('section .row button');
    assert.deepEqual(actions(p), [{ action: 'photoOpen', index: 2 }, { action: 'uploadPhoto' }]);
    await p.run(`window.ivraRender(${JSON.stringify(viewer({ page: 2 }))})`);
    assert.equal(await p.run("document.querySelector('.empty').textContent"), 'No photos yet');
  } finally {
    await p.close();
  }
});

test('viewer: royal cover artwork, views medal and default portrait come from the host', async () => {
  const p = await page();
  try {
    await p.run(`window.ivraRender(${JSON.stringify(viewer({ portrait: '', cover: '' }))})`);
    await p.run('window.ivraRoyalArtwork()');
    // The artwork is drawn: the canvas has gold pixels where the crown sits.
    assert.ok(await p.run(`(() => { const c = document.querySelector('header.cover.royal canvas.royal-art');
      const x = c.getContext('2d'); const d = x.getImageData(Math.floor(c.width / 2) - 10, 0, 20, 40).data;
      return d.some((v, i) => i % 4 === 3 && v > 0); })()`));
    await p.run("Promise.all([...document.images].map((i) => i.decode().catch(() => {})))");
    assert.equal(await p.run("document.querySelector('.portrait img').src"), 'https://app.ivra.invalid/default-avatar.png');
    assert.equal(await p.run("document.querySelector('.stat .medal').src"), 'https://app.ivra.invalid/views-2.png');
    assert.ok(await p.run("[...document.images].every((i) => i.complete && i.naturalWidth > 0)"), 'every picture is served');
    await p.run(`window.ivraRender(${JSON.stringify(viewer({ premium: false, stats: { views: '20000' } }))})`);
    assert.equal(await p.run("document.querySelectorAll('header.cover.royal, canvas').length"), 0);
    assert.equal(await p.run("document.querySelector('.stat .medal').src"), 'https://app.ivra.invalid/views-5.png');
  } finally {
    await p.close();
  }
});

const photo = (over = {}) => ({
  language: 'en', accent: '#206F69', dataUrl: PNG, caption: 'At the sea', date: '2026-12-01', own: true, commentsAllowed: true,
  comments: [
    { id: 'comment-1', username: 'Writer', text: '<img src=x>hi', createdAt: '', parentId: '', portrait: 'https://api.ivra.app/uploads/w.jpg', avatar: 7, canReply: true, canDelete: true },
    { id: 'reply-1', username: 'Owner', text: 'Thread reply', createdAt: '', parentId: 'comment-1', portrait: '', avatar: 11, canReply: true, canDelete: false },
  ],
  busy: false, photoId: 'photo', focusCommentId: 'reply-1', resetDraft: false,
  capabilities: { deletePhoto: true, submitComment: true, legacyFlag: false }, ...over,
});

test('photo: comments literal and threaded, reply, delete, trimmed send, portraits by URL', async () => {
  const p = await page('H:PHOTO_MOBILE');
  try {
    await p.run(`window.ivraImageRender(${JSON.stringify(photo())})`);
    assert.equal(await p.run("document.querySelector('.bubble .text').textContent"), '<img src=x>hi');
    assert.equal(await p.run("document.querySelectorAll('.bubble img').length"), 0);
    assert.equal(await p.run("document.querySelector('.comment.reply .bubble').dataset.id"), 'reply-1');
    assert.ok(await p.run("document.querySelector('.comment.reply .bubble').classList.contains('focus')"));
    assert.ok((await p.run("document.querySelector('.comment .av').src")).endsWith('avatar-7.png'));
    await p.waitForMessage((m) => m.includes('loadCommentPortrait'));
    await p.page.click('.delete-btn');
    await p.page.fill('.composer textarea', '  A real comment  ');
    await p.page.click('.composer button');
    await p.page.click('.reply-btn');
    await p.page.fill('.composer textarea', 'A reply');
    await p.page.click('.composer button');
    await p.page.click('.toolbar button:nth-child(3)');
    await p.page.click('.toolbar .tool-delete');
    await p.page.click('.toolbar button:first-child');
    assert.deepEqual(actions(p), [
      { action: 'loadCommentPortrait', url: 'https://api.ivra.app/uploads/w.jpg' },
      { action: 'deleteComment', commentId: 'comment-1' },
      { action: 'submitComment', text: 'A real comment' },
      { action: 'submitComment', text: 'A reply', parentId: 'comment-1' },
      { action: 'setProfilePhoto' }, { action: 'deletePhoto' }, { action: 'back' },
    ]);
    // Portraits: only picture data URLs are taken.
    await p.run("window.ivraCommentPortrait('https://api.ivra.app/uploads/w.jpg', 'https://evil.example/p.png')");
    assert.ok((await p.run("document.querySelector('.comment .av').src")).endsWith('avatar-7.png'));
    await p.run(`window.ivraCommentPortrait('https://api.ivra.app/uploads/w.jpg', '${PNG}')`);
    assert.equal(await p.run("document.querySelector('.comment .av').src"), PNG);
    // The draft survives a render of the same photo and goes with resetDraft.
    await p.page.fill('.composer textarea', 'draft');
    await p.run(`window.ivraImageRender(${JSON.stringify(photo())})`);
    assert.equal(await p.run("document.querySelector('.composer textarea').value"), 'draft');
    await p.run(`window.ivraImageRender(${JSON.stringify(photo({ resetDraft: true }))})`);
    assert.equal(await p.run("document.querySelector('.composer textarea').value"), '');
    // Busy: nothing is sent.
    await p.run(`window.ivraImageRender(${JSON.stringify(photo({ busy: true }))})`);
    const before = actions(p).length;
    await p.page.fill('.composer textarea', 'x');
    await p.page.click('.composer button', { force: true });
    assert.equal(actions(p).length, before);
  } finally {
    await p.close();
  }
});

test('photo: another user\'s photo without comment rights has no form and no delete', async () => {
  const p = await page('H:PHOTO_MOBILE');
  try {
    await p.run(`window.ivraImageRender(${JSON.stringify(photo({ own: false, commentsAllowed: false,
      comments: [], capabilities: { deletePhoto: false, submitComment: true, legacyFlag: true } }))})`);
    assert.equal(await p.run("document.querySelectorAll('.composer').length"), 0);
    assert.equal(await p.run("document.querySelectorAll('.tool-delete').length"), 0);
    await p.page.click('.toolbar button:nth-child(3)');
    assert.deepEqual(actions(p), [{ action: 'legacyFlag' }]);
  } finally {
    await p.close();
  }
});

test('editor: fields, limits, save with the typed values, password form with Show Characters', async () => {
  const p = await page('H:PROFILE_EDITOR_MOBILE');
  try {
    const model = {
      profile: { realName: 'Fixture', gender: '', birthDate: '', nationality: '', location: '', relationship: '', work: '', aboutMe: 'a\r\nb', mood: 'm',
        style: 4, social: [{ enabled: true, value: 'https://www.facebook.com/f' }, {}, {}, {}, {}], hideFromFriends: false },
      premium: true, language: 'en', accent: '#206F69', expiry: '3 days', passwordMode: false, giftWallet: { gems: 5, purchaseCents: 1999 },
    };
    await p.run(`window.ivraEditorRender(${JSON.stringify(model)})`);
    assert.equal(await p.run("document.querySelectorAll('.form [data-key]:not([type=checkbox])').length"), 9);
    assert.ok((await p.run('document.body.textContent')).includes('3 days'));
    assert.ok((await p.run('document.body.textContent')).includes('19.99'));
    await p.page.fill('[data-key=work]', 'x'.repeat(26));
    await p.page.click('footer button:last-child');
    assert.equal(await p.run("document.querySelector('.warn').textContent"), 'Please shorten the highlighted field.');
    assert.equal(actions(p).length, 0);
    await p.page.fill('[data-key=work]', 'Dev');
    await p.page.fill('[data-key=realName]', 'Edited name');
    await p.page.click('footer button:last-child');
    const [save] = actions(p);
    assert.equal(save.action, 'saveProfile');
    assert.equal(save.profile.realName, 'Edited name');
    assert.equal(save.profile.work, 'Dev');
    assert.equal(save.profile.aboutMe, 'a\nb');
    assert.equal(save.profile.social.length, 5);
    assert.deepEqual(save.profile.social[0], { enabled: true, value: 'https://www.facebook.com/f' });
    assert.equal(save.profile.currentPassword, undefined);

    await p.run(`window.ivraEditorRender(${JSON.stringify({ ...model, passwordMode: true })})`);
    const values = ['current-pass', 'new-password', 'new-password', 'CODE-12345'];
    const inputs = await p.page.$$('[data-pw]');
    assert.equal(inputs.length, 4);
    for (let i = 0; i < 4; i++) await inputs[i].fill(values[i]);
    await p.page.check('.show');
    assert.deepEqual(await p.run("[...document.querySelectorAll('[data-pw]')].map((e) => e.type)"), ['text', 'text', 'text', 'text']);
    await p.page.click('footer button:last-child');
    assert.deepEqual(actions(p)[1], { action: 'savePassword', currentPassword: 'current-pass', newPassword: 'new-password', confirmPassword: 'new-password', nameCode: 'CODE-12345' });
  } finally {
    await p.close();
  }
});

// Pictures of the three renders in both languages, at the viewer's size, for review.
test('snapshots of the viewer, photo and editor pages in English and Arabic', async () => {
  const dir = process.env.IVRA_ARTIFACT_DIR;
  if (!dir) return;
  const { mkdirSync } = await import('node:fs');
  mkdirSync(dir, { recursive: true });
  const sample = (lang) => viewer({
    language: lang, accent: '#206F69', name: lang === 'ar' ? 'ليلى' : 'Layla',
    statusLine: lang === 'ar' ? 'قهوة أولاً ☕' : 'Coffee first ☕',
    message: lang === 'ar' ? 'شعر وقهوة وصحبة طيبة.' : 'Poetry, coffee and good company.',
    fields: { realName: lang === 'ar' ? 'ليلى' : 'Layla', gender: 'Female', birthDate: '1994', nationality: 'Jordan', location: 'Amman', relationship: '', work: 'Architect' },
    stats: { views: '128', active: '74%', talking: '310', bans: '0', presenceLevel: '3' },
  });
  const comments = (lang) => photo({
    language: lang, own: false, capabilities: { deletePhoto: false, submitComment: true, legacyFlag: true },
    caption: lang === 'ar' ? 'على الشاطئ' : 'At the sea', focusCommentId: '',
    comments: [
      { id: 'c1', username: 'Hana', text: lang === 'ar' ? 'منظر رائع!' : 'What a view!', createdAt: '2026-12-26 18:04', parentId: '', portrait: '', avatar: 27, canReply: true, canDelete: false },
      { id: 'c2', username: 'Layla', text: lang === 'ar' ? 'شكراً ❤' : 'Thank you ❤', createdAt: '2026-12-26 18:30', parentId: 'c1', portrait: '', avatar: 12, canReply: true, canDelete: false },
    ],
  });
  const editor = (lang) => ({
    profile: { realName: 'Layla', gender: 'Female', birthDate: '1994', nationality: 'Jordan', location: 'Amman', relationship: '', work: 'Architect',
      aboutMe: 'Poetry, coffee and good company.', mood: 'Coffee first', style: 37, social: [{ enabled: true, value: 'https://www.facebook.com/layla' }, {}, {}, {}, {}], hideFromFriends: false },
    premium: true, language: lang, accent: '#206F69', expiry: '27/12/2027', passwordMode: false, giftWallet: { gems: 1250, purchaseCents: 1999 },
  });
  for (const lang of ['en', 'ar']) {
    for (const [name, entry, call, model] of [
      ['viewer', 'H:PROFILE_MOBILE', 'ivraRender', sample(lang)],
      ['photo', 'H:PHOTO_MOBILE', 'ivraImageRender', comments(lang)],
      ['editor', 'H:PROFILE_EDITOR_MOBILE', 'ivraEditorRender', editor(lang)],
    ]) {
      const p = await page(entry);
      try {
        await p.page.setViewportSize({ width: 513, height: 640 });
        await p.run(`window.${call}(${JSON.stringify(model)})`);
        await p.page.waitForTimeout(100);
        await p.page.screenshot({ path: `${dir}/profile_${name}_${lang}.png` });
      } finally {
        await p.close();
      }
    }
  }
});
