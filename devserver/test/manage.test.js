// Room management: the snapshot, account actions with their rules, bans, the exit history, and
// an account added here logging in with its rights.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

const club = { roomKey: 'members-club', mode: 2, password: 'club-pass' };
const master = (request) => login(request, { ...club, username: 'rami', password2: 'rami-pass' });
const manage = (request, sid, query = '') => request('GET', `/api/v1/room/manage?sessionId=${encodeURIComponent(sid)}${query}`);
const accounts = (request, body) => request('POST', '/api/v1/room/manage/accounts', { body });

test('the snapshot of a master: capabilities, accounts, arrays and counts', async (t) => {
  const { request } = await withServer(t);
  const sid = (await master(request)).json.sessionId;
  const r = await manage(request, sid, '&loginPage=1&adminPage=1&logSearch=');
  assert.equal(r.json.ok, true);
  assert.equal(r.json.capabilities.canAccounts, true);
  assert.equal(r.json.capabilities.canClearLoginHistory, true);
  assert.deepEqual(r.json.capabilities.canManageRoles, { member: true, admin: true, superadmin: true, master: true });
  for (const k of ['bannedRecords', 'bannedClients', 'bannedUsers', 'bannedIps', 'bannedIpUsers', 'loginHistory', 'adminHistory'])
    assert.ok(Array.isArray(r.json[k]), k);
  assert.deepEqual(r.json.accounts.map((a) => a.username), ['rami']);  // root is never listed
  assert.equal(r.json.roleAccountCounts.master, 1);
  assert.equal(r.json.loginHistoryCount, 1);
  assert.deepEqual(r.json.activeUsers.map((u) => u.role), ['master']);
  assert.equal(r.json.activeUserCounts.master, 1);

  const guest = (await login(request, { username: 'visitor' })).json.sessionId;
  assert.equal((await manage(request, guest)).json.error, 'room-management-not-allowed');
  assert.equal((await manage(request, 'no-such-session')).status, 401);
});

test('a master adds a moderator account that logs in with its rights', async (t) => {
  const { request } = await withServer(t);
  const sid = (await master(request)).json.sessionId;
  const add = await accounts(request, {
    sessionId: sid, action: 'add', username: 'Mona', password: 'mona-pass', roleCode: 2, flags: 'b', machineLock: false,
  });
  assert.deepEqual(add.json, { ok: true });
  const mona = await login(request, { ...club, username: 'Mona', password2: 'mona-pass' });
  assert.equal(mona.json.ok, true);
  assert.equal(mona.json.role, 'admin');
  assert.equal(mona.json.permissions.manageRoom, true);
  const snap = await manage(request, mona.json.sessionId);
  assert.equal(snap.json.capabilities.canMute, false);  // "b" switched off
  assert.equal(snap.json.capabilities.canKick, true);
  assert.equal(snap.json.capabilities.canAccounts, false);
  // An admin cannot manage accounts.
  const refused = await accounts(request, { sessionId: mona.json.sessionId, action: 'delete', username: 'rami' });
  assert.equal(refused.json.error, 'account-management-not-allowed');
  const history = (await manage(request, sid)).json.adminHistory;
  assert.equal(history[0].action, 'add-account');
  assert.equal(history[0].actor, 'rami');
  // The account is in SQLite: a wrong password is refused.
  const wrong = await login(request, { ...club, username: 'Mona', password2: 'nope' });
  assert.equal(wrong.json.ok, false);
});

test('account rules are enforced by the server', async (t) => {
  const { request } = await withServer(t);
  const sid = (await master(request)).json.sessionId;
  const base = { sessionId: sid, action: 'add', password: 'pass1', roleCode: 1, flags: '', machineLock: false };
  const cases = [
    [{ username: 'x' }, 'invalid-username'],
    [{ username: 'n'.repeat(31) }, 'invalid-username'],
    [{ username: 'okname', password: 'abc' }, 'invalid-password'],
    [{ username: 'okname', roleCode: 9 }, 'invalid-role'],
    [{ username: 'okname', roleCode: '2' }, 'invalid-role'],
    [{ username: 'okname', flags: 'z' }, 'invalid-flags'],
    [{ username: 'Master' }, 'master-account-protected'],
    [{ username: 'rami' }, 'account-exists'],
    [{ username: 'okname', targetSessionId: 'nobody' }, 'target-session-not-found'],
    [{ username: 'okname', action: 'rename' }, 'invalid-action'],
    [{ username: 'ghost', action: 'edit' }, 'account-not-found'],
    [{ username: 'rami', action: 'edit', password: '' }, 'own-account-not-editable'],
    [{ username: 'ghost', action: 'delete' }, 'account-not-found'],
  ];
  for (const [over, error] of cases)
    assert.equal((await accounts(request, { ...base, ...over })).json.error, error, JSON.stringify(over));
  // Edit with an empty password keeps the password; delete removes the login.
  assert.equal((await accounts(request, { ...base, username: 'Sara' })).json.ok, true);
  assert.equal((await accounts(request, { ...base, action: 'edit', username: 'sara', password: '', roleCode: 3, flags: 'c' })).json.ok, true);
  const sara = await login(request, { ...club, username: 'Sara', password2: 'pass1' });
  assert.equal(sara.json.role, 'superadmin');
  const row = (await manage(request, sid)).json.accounts.find((a) => a.username === 'Sara');
  assert.deepEqual(row, { username: 'Sara', flags: 'c', clientId: '', roleCode: 3, machineLock: false, protected: false });
  assert.equal((await accounts(request, { sessionId: sid, action: 'delete', username: 'Sara' })).json.ok, true);
  assert.equal((await login(request, { ...club, username: 'Sara', password2: 'pass1' })).json.ok, false);
});

test('an actor without a right leaves that letter as someone else set it', async (t) => {
  const { request } = await withServer(t);
  const sid = (await master(request)).json.sessionId;
  // A master without "c" (kick) who may manage accounts and admins.
  await accounts(request, { sessionId: sid, action: 'add', username: 'Boss2', password: 'boss-pass', roleCode: 4, flags: 'c', machineLock: false });
  await accounts(request, { sessionId: sid, action: 'add', username: 'Adm', password: 'adm-pass', roleCode: 2, flags: '', machineLock: false });
  const boss = (await login(request, { ...club, username: 'Boss2', password2: 'boss-pass' })).json.sessionId;
  // Boss2 sends "c" as denied (its box was disabled): the server keeps "c" granted.
  assert.equal((await accounts(request, { sessionId: boss, action: 'edit', username: 'Adm', roleCode: 2, flags: 'bc', machineLock: false })).json.ok, true);
  const adm = (await manage(request, sid)).json.accounts.find((a) => a.username === 'Adm');
  assert.equal(adm.flags, 'b');
  // A new account never gets a right its creator lacks.
  await accounts(request, { sessionId: boss, action: 'add', username: 'Adm2', password: 'adm-pass', roleCode: 2, flags: '', machineLock: false });
  assert.equal((await manage(request, sid)).json.accounts.find((a) => a.username === 'Adm2').flags, 'c');
});

test('bans reach the login, the snapshot lists them, unban lifts them', async (t) => {
  const { request } = await withServer(t);
  const sid = (await master(request)).json.sessionId;
  const ban = (body) => request('POST', '/api/v1/room/manage/ban', { body: { sessionId: sid, ...body } });
  assert.equal((await ban({ action: 'ban', kind: 'pc', value: 'dev-77', username: 'Pest', source: 'login-history' })).json.ok, true);
  assert.equal((await ban({ action: 'ban', kind: 'ip', value: '10.1.2.3', username: 'Pest' })).json.ok, true);
  assert.equal((await ban({ action: 'ban', kind: 'xx', value: 'v' })).json.error, 'invalid-request');
  assert.equal((await ban({ action: 'ban', kind: 'user', value: 'rami' })).json.error, 'target-protected');
  const snap = (await manage(request, sid)).json;
  assert.deepEqual(snap.bannedClients, ['dev-77']);
  assert.equal(snap.bannedRecords[0].by, 'rami');
  assert.deepEqual(snap.bannedIps, ['10.1.2.3']);
  assert.equal(snap.bannedIpUsers[0].ipDisplay, '0A010203');
  const pest = { roomKey: 'members-club', mode: 1, password: 'club-pass', username: 'Pest', clientId: 'dev-77' };
  const refused = await login(request, pest);
  assert.equal(refused.json.error, 'client-banned-from-room');
  assert.equal((await ban({ action: 'unban', kind: 'pc', value: 'dev-77' })).json.ok, true);
  assert.equal((await ban({ action: 'unban', kind: 'pc', value: 'dev-77' })).json.error, 'ban-not-found');
  assert.equal((await login(request, pest)).json.ok, true);
});

test('exit history: paging, search and clearing', async (t) => {
  const { request } = await withServer(t);
  const sid = (await master(request)).json.sessionId;
  for (let i = 0; i < 3; ++i) await login(request, { roomKey: 'members-club', mode: 1, password: 'club-pass', username: `Walker${i}` });
  let snap = (await manage(request, sid, '&logSearch=WALK')).json;
  assert.equal(snap.loginHistoryCount, 3);
  assert.ok(snap.loginHistory.every((r) => r.username.startsWith('Walker')));
  assert.equal((await manage(request, sid, '&loginPage=abc')).json.ok, true);  // a bad page reads as 1
  const clear = await request('POST', '/api/v1/room/manage/logs', { body: { sessionId: sid, action: 'clear' } });
  assert.equal(clear.json.ok, true);
  snap = (await manage(request, sid)).json;
  assert.equal(snap.loginHistoryCount, 0);
  assert.equal(snap.adminHistory[0].action, 'clear-login-history');
});

test('faults script 401s, errors and delays on the management paths', async (t) => {
  const { request } = await withServer(t);
  const sid = (await master(request)).json.sessionId;
  await request('POST', '/__control/faults', { body: { path: '/api/v1/room/manage', status: 401, body: { ok: false, error: 'room-session-expired' }, times: 1 } });
  assert.equal((await manage(request, sid)).status, 401);
  await request('POST', '/__control/faults', { body: { path: '/api/v1/room/manage/ban', action: 'ok-false', error: 'server-busy', times: 1 } });
  const busy = await request('POST', '/api/v1/room/manage/ban', { body: { sessionId: sid, action: 'ban', kind: 'pc', value: 'v' } });
  assert.equal(busy.json.error, 'server-busy');
  await request('POST', '/__control/faults', { body: { path: '/api/v1/room/manage', delayMs: 300, times: 1 } });
  const started = Date.now();
  assert.equal((await manage(request, sid)).json.ok, true);
  assert.ok(Date.now() - started >= 290);
});
