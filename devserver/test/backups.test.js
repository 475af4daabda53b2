// Backups of a room's accounts: only the primary master, one a day, a restore that brings the
// saved accounts back and one refused by the rank limits.
import test from 'node:test';
import assert from 'node:assert/strict';

import { login, withServer } from './helpers.js';

const club = { roomKey: 'members-club', mode: 2, password: 'club-pass' };
const master = (request) => login(request, { ...club, username: 'rami', password2: 'rami-pass' });
const backups = (request, body) => request('POST', '/api/v1/room/manage/backups', { body });
const accounts = (request, body) => request('POST', '/api/v1/room/manage/accounts', { body });

test('create, list and restore a backup of the accounts', async (t) => {
  const { request } = await withServer(t);
  const sid = (await master(request)).json.sessionId;
  assert.deepEqual((await backups(request, { sessionId: sid, action: 'list' })).json, { ok: true, backups: [] });
  await accounts(request, { sessionId: sid, action: 'add', username: 'Mona', password: 'mona-pass', roleCode: 2, flags: '', machineLock: false });
  assert.deepEqual((await backups(request, { sessionId: sid, action: 'create', description: 'Before' })).json, { ok: true });
  assert.equal((await backups(request, { sessionId: sid, action: 'create', description: 'Again' })).json.error, 'backup-daily-limit');
  const list = (await backups(request, { sessionId: sid, action: 'list' })).json.backups;
  assert.equal(list.length, 1);
  assert.equal(list[0].description, 'Before');
  assert.equal(list[0].master, 'rami');
  assert.match(list[0].createdAt, /^\d{4}-\d\d-\d\dT/);

  // Mona is deleted, then comes back with the restore.
  await accounts(request, { sessionId: sid, action: 'delete', username: 'Mona' });
  assert.equal((await login(request, { ...club, username: 'Mona', password2: 'mona-pass' })).json.ok, false);
  assert.deepEqual((await backups(request, { sessionId: sid, action: 'restore', id: list[0].id })).json, { ok: true });
  assert.equal((await login(request, { ...club, username: 'Mona', password2: 'mona-pass' })).json.ok, true);
  assert.equal((await backups(request, { sessionId: sid, action: 'restore', id: '999' })).json.error, 'backup-not-found');
  assert.equal((await backups(request, { sessionId: sid, action: 'restore', id: "1 OR 1=1" })).json.error, 'backup-not-found');
});

test('only the primary master, and a 401 without a session', async (t) => {
  const { request } = await withServer(t);
  const sid = (await master(request)).json.sessionId;
  await accounts(request, { sessionId: sid, action: 'add', username: 'Mona', password: 'mona-pass', roleCode: 4, flags: '', machineLock: false });
  const mona = (await login(request, { ...club, username: 'Mona', password2: 'mona-pass' })).json.sessionId;
  assert.equal((await backups(request, { sessionId: mona, action: 'list' })).json.error, 'primary-master-only');
  assert.equal((await backups(request, { sessionId: 'nope', action: 'list' })).status, 401);
});
