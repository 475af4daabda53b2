// Saving the room settings: the master's new theme reaches every member with the next state, the
// management snapshot shows it, and the rules are the server's: rank and capability, the primary
// master's switches, the private token for the warnings switch, and every value's type and range.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

const club = { roomKey: 'members-club', password: 'club-pass' };
const theme = ['#112233', '#445566', '#778899', '#AABBCC', '#DDEEFF'];

async function member(request, over) {
  const r = await login(request, { ...club, clientId: `client-${over.username}`, ...over });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const m = { id: r.json.sessionId, token: r.json.privateMediaAuthToken, cursor: null };
  m.poll = async () => {
    let path = `/api/v1/room/state?sessionId=${encodeURIComponent(m.id)}&waitMs=0`;
    if (m.cursor !== null) path += `&after=${m.cursor}`;
    const res = await request('GET', path);
    if (res.json?.cursor !== undefined) m.cursor = res.json.cursor;
    return res.json;
  };
  await m.poll();
  return m;
}

const save = (request, who, settings, extra = {}) =>
  request('POST', '/api/v1/room/settings', { body: { sessionId: who.id, ...extra, settings } });

test('a saved theme reaches every member with its next state and the management snapshot', async (t) => {
  const { request } = await withServer(t);
  const rami = await member(request, { username: 'rami', mode: 2, password2: 'rami-pass' });
  const mona = await member(request, { username: 'mona', mode: 0 });
  const r = await save(request, rami, { title: 'Evening club', welcome: 'Hi\r\nthere', desktopTheme: theme,
    desktopThemeFlat: true, whoCanTalk: 'members', guestDuration: 12 }, { color: '#e2a944' });
  assert.equal(r.json.ok, true, JSON.stringify(r.json));
  const seen = await mona.poll();
  assert.equal(seen.delta, false, 'a structural change sends a full state');
  assert.deepEqual(seen.room.settings.desktopTheme, theme);
  assert.equal(seen.room.settings.desktopThemeFlat, true);
  assert.equal(seen.room.settings.title, 'Evening club');
  assert.equal(seen.room.settings.welcome, 'Hi\nthere');
  assert.equal(seen.room.color, '#E2A944');
  const snap = await request('GET', `/api/v1/room/manage?sessionId=${encodeURIComponent(rami.id)}`);
  assert.equal(snap.json.room.settings.whoCanTalk, 'members');
  assert.equal(snap.json.room.settings.guestDuration, 12);
  assert.ok(snap.json.room.settings.roleAccountLimits);
});

test('the server refuses what the page may not send', async (t) => {
  const { request } = await withServer(t);
  const rami = await member(request, { username: 'rami', mode: 2, password2: 'rami-pass' });
  const mona = await member(request, { username: 'mona', mode: 0 });
  assert.equal((await save(request, mona, { title: 'Mine' })).status, 403);
  const cases = [
    [{ title: '   ' }, 'invalid-title'],
    [{ title: 'x'.repeat(101) }, 'invalid-title'],
    [{ title: 'T', welcome: 'w'.repeat(301) }, 'invalid-welcome'],
    [{ title: 'T', desktopTheme: theme.slice(0, 4) }, 'invalid-theme'],
    [{ title: 'T', desktopTheme: [...theme.slice(0, 4), 'red'] }, 'invalid-theme'],
    [{ title: 'T', guestDuration: '0012' }, 'invalid-duration'],
    [{ title: 'T', masterDuration: 10000 }, 'invalid-duration'],
    [{ title: 'T', designTheme: '15' }, 'invalid-theme'],
    [{ title: 'T', whoCanTalk: 'everyone' }, 'invalid-request'],
  ];
  for (const [settings, error] of cases)
    assert.equal((await save(request, rami, settings)).json.error, error, JSON.stringify(settings));
  // The warnings switch needs the session's private token; with it, it is saved.
  assert.equal((await save(request, rami, { title: 'T', warningsDisabled: true })).status, 401);
  assert.equal((await save(request, rami, { title: 'T', warningsDisabled: true }, { authToken: 'wrong' })).status, 401);
  const ok = await save(request, rami, { title: 'T', warningsDisabled: true }, { authToken: rami.token });
  assert.equal(ok.json.ok, true, JSON.stringify(ok.json));
  assert.equal(ok.json.settings.warningsDisabled, true);
});
