// The lobby's room list: the seeded catalogue and the scripted changes and failures tests use.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { login, withServer } from './helpers.js';

test('seeded catalogue spans countries, categories, featured rooms and every access mode', async (t) => {
  const { request } = await withServer(t);
  const r = await request('GET', '/api/v1/rooms');
  assert.equal(r.status, 200);
  const rooms = r.json.rooms;
  assert.ok(rooms.length >= 40, `only ${rooms.length} rooms`);
  assert.equal(new Set(rooms.map((x) => x.rkey)).size, rooms.length, 'keys are unique');
  assert.ok(new Set(rooms.map((x) => x.nat)).size >= 25);
  assert.ok(rooms.filter((x) => x.featured).length >= 5);
  for (const mode of [0, 1, -1]) assert.ok(rooms.some((x) => x.accessMode === mode), `access mode ${mode}`);
  for (const c of ['1', '2', '3']) assert.ok(rooms.some((x) => x.category === c), `category ${c}`);
  assert.ok(rooms.some((x) => x.users > 100) && rooms.some((x) => x.users === 0));
  // The fixtures other tests log in to are still there, empty until someone logs in.
  assert.equal(rooms.find((x) => x.rkey === 'lobby-cafe').users, 0);
  assert.equal(r.json.countries['1'], 'Syria');
  assert.equal(r.json.countries['31'], 'China');
});

test('catalogue rooms accept logins by their access mode', async (t) => {
  const { request } = await withServer(t);
  assert.equal((await login(request, { roomKey: 'RK125' })).json.ok, true);
  const member = await login(request, { roomKey: 'RK101', mode: 1, password: 'ahiba-pass', username: 'bob' });
  assert.equal(member.json.ok, true);
  const registered = await login(request, { roomKey: 'RK150', mode: 0, username: 'carol' });
  assert.equal(registered.json.error, 'room-member-login-required');
  const rooms = (await request('GET', '/api/v1/rooms')).json.rooms;
  assert.equal(rooms.find((x) => x.rkey === 'RK125').users, 173, 'seeded occupants plus the live session');
});

test('control script changes occupants, adds and removes rooms, and resets', async (t) => {
  const { request } = await withServer(t);
  const changed = await request('POST', '/__control/rooms', {
    body: { users: { RK102: 5 }, add: [{ rkey: 'RK900', rid: 900, name: 'Added', nat: 8, users: 3 }], remove: ['RK103'] },
  });
  assert.equal(changed.json.ok, true);
  let rooms = (await request('GET', '/api/v1/rooms')).json.rooms;
  assert.equal(rooms.find((x) => x.rkey === 'RK102').users, 5);
  assert.deepEqual(rooms.find((x) => x.rkey === 'RK900'), { rkey: 'RK900', rid: 900, name: 'Added', nat: 8, users: 3 });
  assert.equal(rooms.find((x) => x.rkey === 'RK103'), undefined);
  await request('POST', '/__control/rooms', { body: { reset: true } });
  rooms = (await request('GET', '/api/v1/rooms')).json.rooms;
  assert.equal(rooms.find((x) => x.rkey === 'RK102').users, 87);
  assert.ok(rooms.find((x) => x.rkey === 'RK103'));
  assert.equal(rooms.find((x) => x.rkey === 'RK900'), undefined);
  const bad = await request('POST', '/__control/rooms', { body: { add: [{ name: 'no key' }] } });
  assert.equal(bad.status, 400);
});

test('scripted failures of the room list', async (t) => {
  const { request } = await withServer(t);
  const cases = [
    [{ mode: 'status', status: 502 }, (r) => r.status === 502 && r.json.ok === false && r.json.error === 'room-list-unavailable'],
    [{ mode: 'ok-false', error: 'maintenance' }, (r) => r.status === 200 && r.json.ok === false && r.json.error === 'maintenance'],
    [{ mode: 'no-rooms' }, (r) => r.status === 200 && r.json.ok === true && !('rooms' in r.json)],
    [{ mode: 'not-json' }, (r) => r.status === 200 && r.json === null],
  ];
  for (const [failure, check] of cases) {
    await request('POST', '/__control/rooms', { body: { failure: { ...failure, times: 1 } } });
    const r = await request('GET', '/api/v1/rooms');
    assert.ok(check(r), `${failure.mode}: ${r.status} ${r.text.slice(0, 80)}`);
    assert.ok((await request('GET', '/api/v1/rooms')).json.rooms, `${failure.mode} used up after one reply`);
  }
  await request('POST', '/__control/rooms', { body: { failure: { mode: 'status' } } });
  assert.equal((await request('GET', '/api/v1/rooms')).status, 503);
  assert.equal((await request('GET', '/api/v1/rooms')).status, 503, 'without times it lasts');
  await request('POST', '/__control/rooms', { body: { failure: null } });
  assert.equal((await request('GET', '/api/v1/rooms')).status, 200);
  assert.equal((await request('POST', '/__control/rooms', { body: { failure: { mode: 'boom' } } })).status, 400);
});
