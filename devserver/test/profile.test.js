// Profiles and albums: saving the own card and password, the wallet, photo upload, set and
// delete, comments and their rights, reports and the private-state report.
import test from 'node:test';
import assert from 'node:assert/strict';
import { login, withServer } from './helpers.js';

const JPEG = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4, 0xff, 0xd9]);

async function sessionOf(request, over) {
  const r = await login(request, over);
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  return { id: r.json.sessionId, token: r.json.privateMediaAuthToken };
}

const royalLogin = { username: 'Royal', mode: 2, password: 'royal-pass', password2: 'royal-pass' };

test('the own card is saved, read back by others and checked', async (t) => {
  const { request } = await withServer(t);
  const royal = await sessionOf(request, royalLogin);
  const guest = await sessionOf(request, { username: 'alice' });
  const get = (sid, uid) => request('GET', `/api/v1/room/user/profile?sessionId=${sid}&userId=${uid}`);

  const mine = (await get(royal.id, royal.id)).json;
  assert.equal(mine.own, true);
  assert.equal(mine.profileRevision, '0');
  assert.match(mine.expiresAt, /^\d{4}-\d\d-\d\dT/);
  assert.equal(typeof mine.profile.giftWallet.gems, 'number');

  const profile = {
    realName: 'Royal R', gender: 'Male', birthdate: '', birthPlace: 'Syria', livesIn: 'Homs', relationship: '', work: 'Dev',
    aboutMe: 'one\ntwo', mood: 'ignored', style: 9, hideFromFriends: true,
    social: [{ enabled: true, value: '/royal' }],
  };
  const saved = await request('POST', '/api/v1/room/profile', { body: { sessionId: royal.id, profileRevision: '0', profile } });
  assert.deepEqual(saved.json, { ok: true, profileRevision: '1' });
  // A save from a card that was read before the last one is refused.
  const stale = await request('POST', '/api/v1/room/profile', { body: { sessionId: royal.id, profileRevision: '0', profile } });
  assert.equal(stale.json.error, 'profile-revision-conflict');
  const long = await request('POST', '/api/v1/room/profile', { body: { sessionId: royal.id, profile: { ...profile, work: 'x'.repeat(26) } } });
  assert.equal(long.json.error, 'profile-too-long');

  const seen = (await get(guest.id, royal.id)).json;
  assert.equal(seen.own, false);
  assert.equal(seen.profile.realName, 'Royal R');
  assert.equal(seen.profile.aboutMe, 'one\ntwo');
  assert.equal(seen.profile.mood, '', 'a protected name is not premium');
  assert.equal(seen.profile.style, 0);
  assert.equal(seen.profile.giftWallet, undefined, 'the wallet is the owner\'s only');
  assert.equal(seen.profile.social.length, 5);
  assert.deepEqual(seen.profile.social[0], { enabled: true, value: '/royal' });
  assert.deepEqual(seen.profile.social[4], { enabled: false, value: '' });

  // A guest has no card to save.
  const refused = await request('POST', '/api/v1/room/profile', { body: { sessionId: guest.id, profile } });
  assert.equal(refused.json.error, 'registered-account-required');
  assert.equal((await request('GET', `/api/v1/room/gifts/wallet`, { headers: { 'x-ivra-session-id': guest.id } })).json.error, 'registered-account-required');
  const wallet = await request('GET', `/api/v1/room/gifts/wallet`, { headers: { 'x-ivra-session-id': royal.id, 'x-ivra-private-token': royal.token } });
  assert.equal(wallet.json.ok, true);
});

test('the password change checks and stores the new name password', async (t) => {
  const { request } = await withServer(t);
  const royal = await sessionOf(request, royalLogin);
  const change = (over) => request('POST', '/api/v1/room/profile/password', {
    body: { sessionId: royal.id, currentPassword: 'royal-pass', newPassword: 'crown-42', confirmPassword: 'crown-42', nameCode: 'C1', ...over },
  });
  assert.equal((await change({ nameCode: '' })).json.error, 'name-code-required');
  assert.equal((await change({ newPassword: '12345', confirmPassword: '12345' })).json.error, 'new-password-too-short');
  assert.equal((await change({ confirmPassword: 'crown-43' })).json.error, 'password-confirmation-mismatch');
  assert.equal((await change({ currentPassword: 'wrong' })).json.error, 'invalid-current-password');
  assert.equal((await change()).json.ok, true);
  const again = await login(request, { ...royalLogin, password: 'crown-42', password2: 'crown-42' });
  assert.equal(again.json.ok, true, JSON.stringify(again.json));
});

test('photos: upload, album, comments, set, delete and reports', async (t) => {
  const { request } = await withServer(t);
  const royal = await sessionOf(request, royalLogin);
  const root = await sessionOf(request, { username: 'root', roomKey: 'members-club', mode: 2, password: 'club-pass', password2: 'root-pass' });
  const other = await sessionOf(request, { ...royalLogin, roomKey: 'members-club', password: 'club-pass' });
  const upload = (sid, body, caption) => request('POST', '/api/v1/room/profile/photo', {
    body, headers: { 'content-type': 'image/jpeg', 'x-ivra-session-id': sid, ...(caption ? { 'x-ivra-photo-caption': caption } : {}) },
  });
  assert.equal((await upload(root.id, Buffer.from('not a picture'))).json.error, 'invalid-image');
  const up = (await upload(root.id, JPEG, '%D8%B5%D9%88%D8%B1%D8%A9%201')).json;
  assert.equal(up.ok, true);
  assert.equal(up.photo.caption, 'صورة 1');
  const photoId = up.photo.id;
  const media = new URL(up.photo.mediaUrl);
  assert.equal(media.hostname, '127.0.0.1');
  const picture = await request('GET', media.pathname);
  assert.equal(picture.status, 200);
  assert.equal(picture.headers['content-type'], 'image/jpeg');

  const album = (await request('GET', `/api/v1/room/user/album?sessionId=${other.id}&userId=${root.id}`)).json;
  assert.equal(album.own, false);
  assert.deepEqual(album.album.map((p) => p.id), [photoId]);
  // A member of another room does not see it.
  assert.equal((await request('GET', `/api/v1/room/user/album?sessionId=${royal.id}&userId=${root.id}`)).status, 404);

  const comments = (sid) => request('GET', `/api/v1/room/profile/photo/comments?sessionId=${sid}&username=root&photoId=${photoId}`);
  const post = (sid, over) => request('POST', '/api/v1/room/profile/photo/comments', {
    body: { sessionId: sid, username: 'root', photoId, text: 'Nice!', commentId: '', parentId: '', ...over },
  });
  const c1 = (await post(other.id)).json.comment;
  assert.equal(c1.username, 'Royal');
  assert.equal((await post(other.id, { text: '  ' })).json.error, 'invalid-comment');
  assert.equal((await post(other.id, { parentId: 'nope' })).json.error, 'comment-not-found');
  const reply = (await post(root.id, { text: 'Thanks', parentId: c1.id })).json.comment;
  let list = (await comments(root.id)).json;
  assert.equal(list.own, true);
  assert.equal(list.canComment, true);
  assert.equal(list.photo.id, photoId);
  assert.deepEqual(list.comments.map((c) => [c.text, c.parentId, c.canDelete]), [['Nice!', '', true], ['Thanks', c1.id, true]]);
  list = (await comments(other.id)).json;
  assert.deepEqual(list.comments.map((c) => c.canDelete), [true, false], 'others delete only their own');
  const del = (sid, commentId) => request('POST', '/api/v1/room/profile/photo/comments/delete', {
    body: { sessionId: sid, username: 'root', photoId, text: '', commentId, parentId: '' },
  });
  assert.equal((await del(other.id, reply.id)).json.error, 'not-allowed');
  assert.equal((await del(root.id, c1.id)).json.ok, true);
  assert.deepEqual((await comments(root.id)).json.comments, [], 'replies go with their comment');

  // Only the owner sets or deletes a photo.
  assert.equal((await request('POST', '/api/v1/room/profile/photo/set', { body: { sessionId: other.id, photoId } })).json.error, 'photo-not-found');
  assert.equal((await request('POST', '/api/v1/room/profile/photo/set', { body: { sessionId: root.id, photoId } })).json.ok, true);
  const card = (await request('GET', `/api/v1/room/user/profile?sessionId=${other.id}&userId=${root.id}`)).json;
  assert.equal(card.user.profilePhotoUrl, up.photo.mediaUrl);

  const report = await request('POST', '/api/v1/room/report', {
    body: { sessionId: other.id, type: 'photo', targetUserId: root.id, targetUsername: 'root', description: 'spam', photoId },
  });
  assert.equal(report.json.ok, true);
  assert.equal((await request('POST', '/api/v1/room/report', { body: { sessionId: other.id, type: 'x', targetUserId: root.id } })).json.error, 'invalid-report');

  assert.equal((await request('POST', '/api/v1/room/profile/photo/delete', { body: { sessionId: root.id, photoId } })).json.ok, true);
  assert.equal((await request('GET', media.pathname)).status, 404);
  assert.deepEqual((await request('GET', `/api/v1/room/user/album?sessionId=${other.id}&userId=${root.id}`)).json.album, []);
});

test('simulated members bring photos with comments; the private state is kept per session', async (t) => {
  const { request, server } = await withServer(t);
  const me = await sessionOf(request, royalLogin);
  const layla = (await request('POST', '/__control/room/join', {
    body: { username: 'Layla', identityKind: 'premium', profile: { realName: 'Layla' } },
  })).json.id;
  const album = (await request('GET', `/api/v1/room/user/album?sessionId=${me.id}&userId=${layla}`)).json.album;
  assert.equal(album.length, 3);
  const first = (await request('GET', `/api/v1/room/profile/photo/comments?sessionId=${me.id}&username=Layla&photoId=${album[0].id}`)).json;
  assert.equal(first.comments.length, 2);
  assert.equal(first.comments[1].parentId, first.comments[0].id);
  const png = await request('GET', new URL(album[0].mediaUrl).pathname);
  assert.equal(png.headers['content-type'], 'image/png');

  const body = { sessionId: me.id, mode: 0, tabs: ['a'], rejectWarnings: false, authToken: me.token };
  assert.equal((await request('POST', '/api/v1/room/private-state', { body })).json.ok, true);
  assert.deepEqual(server.state.privateStates.get(me.id), body);
  assert.equal((await request('POST', '/api/v1/room/private-state', { body: { sessionId: 'nobody' } })).status, 401);
});
