// Three Ivra.exe under Wine in one room of the stand-in over Janus, in the voice test mode (each
// client's microphone is a synthetic tone, its speaker output is recorded to a WAV file):
//   1. alice's automatic talk test takes the floor 2 s after joining and talks a 440 Hz tone for
//      4 s; bob and carol record it, at the level it was sent;
//   2. alice releases, bob's test takes the floor (660 Hz) and keeps it; alice and carol hear him;
//   3. the room control frees the floor: bob loses it and stops;
//   4. the stand-in with its media server restarts: every client logs in again silently, gets a
//      new talk floor, and alice talks again; bob and carol hear her on the new connections.
// Prints the levels, the 440/660 Hz shares and the time from pressing Talk to the first packet.
//   node room_talk_three_clients.mjs IVRA_EXE   (inside in_netns.sh, under a display)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Checks, MediaServerProcess, sleep } from '../../devserver/e2e/fixture.mjs';
import { pressToFirstPacket, samplesOf, SENT_RMS, startClient, toneLevel, until } from './room_talk_clients.mjs';

const [program] = process.argv.slice(2);
const dir = fs.mkdtempSync(path.join(process.env.IVRA_ARTIFACT_DIR || os.tmpdir(), 'talk-three-'));
const c = new Checks();
const RUN_SECONDS = 75;
const client = (name, env) => startClient({ program, server, dir, name, seconds: RUN_SECONDS, env });

function checkHeard(listener, samples, talker, hz) {
  const t = toneLevel(samples, hz);
  const db = t.rms > 0 ? 20 * Math.log10(t.rms / SENT_RMS) : -Infinity;
  console.log(`LEVEL ${listener} hears ${talker} ${hz} Hz: rms ${t.rms.toFixed(0)} (sent ${SENT_RMS.toFixed(0)}, ` +
    `${db.toFixed(1)} dB), tone share ${t.share.toFixed(2)}`);
  c.check(`${listener} records ${talker}'s ${hz} Hz tone at the level sent (within 2 dB)`, Math.abs(db) <= 2,
    `${db.toFixed(1)} dB`);
}

let server;
const clients = [];
try {
  server = new MediaServerProcess({ pingInterval: 2 });
  await server.start();
  const alice = client('alice', { IVRA_TEST_TONE: '440', IVRA_AUTO_TALK: '2,4' });
  clients.push(alice);
  const bob = client('bob', { IVRA_TEST_TONE: '660', IVRA_AUTO_TALK: '12,0' });
  clients.push(bob);
  const carol = client('carol', { IVRA_TEST_TONE: '0' });
  clients.push(carol);
  for (const p of clients) await until(() => p.count(/^joined sid=/) >= 1, 60000, `${p.name} joins the voice room`);
  c.check('the three clients join the voice room', true);

  // 1. alice talks; bob and carol hear her.
  await until(() => alice.count(/^talk: released/) >= 1, 20000, 'alice talks and releases');
  for (const step of ['auto-talk start', 'talk: requesting', 'talk: granted', 'permission granted', 'talk: publishing',
    'talk: live', 'auto-talk stop', 'talk: released'])
    c.check(`alice's floor goes through "${step}"`, alice.log().includes(step));
  // Her window: the Talk button goes down, the level bar shows while she is live, then both go back.
  const roomLog = fs.readFileSync(alice.files.room, 'utf8');
  const order = ['talk button down', 'talk live', 'talk button up', 'talk level hidden'].map((l) => roomLog.indexOf(l));
  c.check('alice\'s Talk button and level bar follow her floor', order.every((at, i) => at >= 0 && (i === 0 || at >= order[i - 1])),
    roomLog.split('\n').filter((l) => l.includes('talk')).join(' | '));
  for (const listener of [bob, carol]) {
    const ms = pressToFirstPacket(alice, listener);
    c.check(`${listener.name} receives alice's audio`, ms !== null);
    if (ms !== null) console.log(`BENCH press-talk-to-first-packet-ms ${listener.name} ${ms}`);
  }

  // 2. bob takes the floor after her; alice and carol hear him.
  await until(() => bob.count(/^talk: live/) >= 1, 20000, 'bob live');
  c.check('bob takes the floor after alice released it', true);
  await sleep(3000);
  const phase1 = {};
  for (const p of clients) {
    fs.copyFileSync(p.files.dump, `${p.files.dump}.phase1`);
    phase1[p.name] = samplesOf(`${p.files.dump}.phase1`);
  }
  checkHeard('bob', phase1.bob, 'alice', 440);
  checkHeard('carol', phase1.carol, 'alice', 440);
  checkHeard('alice', phase1.alice, 'bob', 660);
  checkHeard('carol', phase1.carol, 'bob', 660);
  c.check('carol never asked for the floor', !carol.log().includes('talk: requesting'));

  // 3. The floor is taken from bob.
  await server.control('/__control/room/floor', { roomKey: 'lobby-cafe', holder: null });
  await until(() => bob.count(/^talk: released/) >= 1, 8000, 'bob loses the floor');
  c.check('bob stops when the floor is taken from him',
    /reason=(server-floor-lost|server-permission-revoked)/.test(bob.log()), bob.log().slice(-1500));

  // 4. The stand-in and its media server restart: everyone comes back and alice talks again.
  await server.stop();
  await sleep(1000);
  await server.start();
  await until(() => alice.count(/^talk: live/) >= 2, 40000, 'alice live again after the restart');
  c.check('alice talks again after the media server restarted', true);
  for (const listener of [bob, carol]) {
    await until(() => listener.count(/^audio: first packet/) >= 2, 10000, `${listener.name} hears alice again`)
      .then(() => c.check(`${listener.name} hears alice on the new connection`, true))
      .catch((e) => c.check(`${listener.name} hears alice on the new connection`, false, e.message));
    const ms = pressToFirstPacket(alice, listener, 1);
    if (ms !== null) console.log(`BENCH press-talk-to-first-packet-ms-after-restart ${listener.name} ${ms}`);
  }
  const codes = await Promise.all(clients.map((p) => p.exited));
  c.check('the three programs end normally', codes.every((code) => code === 0), JSON.stringify(codes));
} catch (e) {
  c.check('the run completed', false, e.stack);
} finally {
  if (c.failed) {
    for (const p of clients) {
      console.log(`--- ${p.name} voice log:\n${p.log().slice(-3000)}`);
      console.log(`--- ${p.name} output:\n${p.output().slice(-2000)}`);
    }
    if (server) console.log(`--- server log:\n${server.logs.join('').slice(-3000)}`);
  }
  for (const p of clients) if (p.child.exitCode === null) p.child.kill('SIGTERM');
  if (server) await server.stop();
}
console.log(`${c.passed} passed, ${c.failed} failed`);
process.exit(c.failed ? 1 : 0);
