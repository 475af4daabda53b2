// Three Ivra.exe under Wine in one room of the stand-in over Janus, each with a null sink and a
// pipe source of its own on one PulseAudio daemon of the test's (tests/pulse_audio.mjs); the
// programs use their real sound devices (the voice test mode keeps only its automatic talk test):
//   1. alice's source plays a 440 Hz tone; her automatic talk test takes the floor 2 s after
//      joining for 3 s; bob and carol record it from their sinks, at the level it was sent;
//   2. alice releases, bob (660 Hz) takes the floor and keeps it; alice and carol hear him;
//   3. the room control frees the floor: bob loses it and stops;
//   4. the stand-in with its media server restarts: every client logs in again silently, gets a
//      new talk floor, and alice talks again; bob and carol hear her on the new connections.
// Prints the levels and frequencies heard and the time from pressing Talk to the first packet.
// The programs run at a raised priority (nice -10, as a desktop favours its sound): on a machine
// loaded 40-60 the sound path under Wine otherwise leaves gaps of tens of milliseconds in the sink.
//   room_window/tests/run-talk-three-pulse.sh   (or: node room_talk_three_clients_pulse.mjs IVRA_EXE inside in_netns.sh, under a display)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Checks, MediaServerProcess, sleep } from '../../devserver/e2e/fixture.mjs';
import { startPulse } from '../../tests/pulse_audio.mjs';
import { MAX_BROKEN_SHARE, pressToFirstPacket, SENT_RMS, startClient, toneBlocks, toneLevel, until } from './room_talk_clients.mjs';

const [program] = process.argv.slice(2);
const dir = fs.mkdtempSync(path.join(process.env.IVRA_ARTIFACT_DIR || os.tmpdir(), 'talk-three-'));
const c = new Checks();
const RUN_SECONDS = 40;
const FED_PEAK = 8000;
const started = Date.now();
const stamp = (what) => console.log(`[${((Date.now() - started) / 1000).toFixed(1)} s] ${what}`);

let server;
let pulse;
const clients = [];
const client = (name, env) =>
  startClient({ program, server, dir, name, seconds: RUN_SECONDS, nice: -10, env: { ...pulse.env(name), IVRA_VOICE_DEVICES: '1', ...env } });

// The listener's sink from epoch time `from` on: the talker's tone, its level against the level
// sent and its measured frequency, over the 20 ms blocks that carry it whole. A loaded machine makes
// the sound output under Wine leave short gaps; they are counted and printed, at least a second of
// the tone must come through whole, and no more than MAX_BROKEN_SHARE of the stretch may be broken.
// Each tone is measured within its first seconds of capture: a steady tone held for about twenty
// seconds becomes the capture's noise floor, and its level then rises to the level fed (the gain
// stage does so by design; voice/tests/capture_chain_test.cpp).
function checkHeard(listener, talker, hz, from) {
  const rec = pulse.recording(listener);
  const t = toneBlocks(rec.samples().subarray(rec.indexAt(from)), hz);
  const db = t.rms > 0 ? 20 * Math.log10(t.rms / SENT_RMS) : -Infinity;
  console.log(`LEVEL ${listener} hears ${talker} ${hz} Hz: measured ${t.hz.toFixed(1)} Hz, rms ${t.rms.toFixed(0)} ` +
    `(fed ${(FED_PEAK / Math.SQRT2).toFixed(0)}, sent ${SENT_RMS}, ${db.toFixed(1)} dB), ${t.blocks} blocks of 20 ms, ` +
    `${(t.missed * 100).toFixed(0)}% of the stretch broken`);
  c.check(`${listener} records a second or more of ${talker}'s ${hz} Hz tone`, t.blocks >= 50, `${t.blocks} blocks`);
  c.check(`${listener} hears ${talker}'s ${hz} Hz tone with at most ${MAX_BROKEN_SHARE * 100}% of it broken`,
    t.missed <= MAX_BROKEN_SHARE, `${(t.missed * 100).toFixed(0)}%`);
  c.check(`${listener} records ${talker}'s ${hz} Hz tone at the level sent (within 2 dB)`, Math.abs(db) <= 2, `${db.toFixed(1)} dB`);
  c.check(`${listener} records ${talker}'s tone at ${hz} Hz (within 1%)`, Math.abs(t.hz - hz) <= hz / 100, `${t.hz.toFixed(1)} Hz`);
}

try {
  pulse = await startPulse(dir, ['alice', 'bob', 'carol'], { streamLatencyMs: 40 });
  pulse.source('alice').tone(440, FED_PEAK);
  pulse.source('bob').tone(660, FED_PEAK);
  server = new MediaServerProcess({ pingInterval: 2 });
  await server.start();
  const alice = client('alice', { IVRA_AUTO_TALK: '2,3' });
  const bob = client('bob', { IVRA_AUTO_TALK: '9,0' });
  const carol = client('carol', {});
  clients.push(alice, bob, carol);
  for (const p of clients) await until(() => p.count(/^joined sid=/) >= 1, 60000, `${p.name} joins the voice room`);
  stamp('the three clients joined');
  c.check('the three clients join the voice room', true);

  // 1. alice talks; bob and carol hear her.
  const phase1 = Date.now();
  await until(() => alice.count(/^talk: released/) >= 1, 20000, 'alice talks and releases');
  stamp('alice released');
  for (const step of ['auto-talk start', 'talk: requesting', 'talk: granted', 'permission granted', 'talk: publishing',
    'talk: live', 'auto-talk stop', 'talk: released'])
    c.check(`alice's floor goes through "${step}"`, alice.log().includes(step));
  // Her window: the Talk button goes down, the level bar shows while she is live, then both go back
  // (the window logs the hidden bar just after the release the voice log shows).
  const aliceRoomLog = () => { try { return fs.readFileSync(alice.files.room, 'utf8'); } catch { return ''; } };
  await until(() => aliceRoomLog().includes('talk level hidden'), 3000, 'alice\'s level bar hidden').catch(() => {});
  const roomLog = aliceRoomLog();
  const order = ['talk button down', 'talk live', 'talk button up', 'talk level hidden'].map((l) => roomLog.indexOf(l));
  c.check('alice\'s Talk button and level bar follow her floor', order.every((at, i) => at >= 0 && (i === 0 || at >= order[i - 1])),
    roomLog.split('\n').filter((l) => l.includes('talk')).join(' | '));
  for (const listener of [bob, carol]) {
    const ms = pressToFirstPacket(alice, listener);
    c.check(`${listener.name} receives alice's audio`, ms !== null);
    if (ms !== null) console.log(`BENCH press-talk-to-first-packet-ms ${listener.name} ${ms}`);
  }
  checkHeard('bob', 'alice', 440, phase1);
  checkHeard('carol', 'alice', 440, phase1);

  // 2. bob takes the floor after her; alice and carol hear him.
  await until(() => bob.count(/^talk: live/) >= 1, 15000, 'bob live');
  const phase2 = Date.now();
  // Her own voice never comes back to her speaker (each client on its own sink and source).
  const own = pulse.recording('alice');
  const ownPart = own.samples().subarray(own.indexAt(phase1), own.indexAt(phase2));
  const self = toneLevel(ownPart, 440);
  c.check('alice does not hear herself', ownPart.length >= 2 * 48000 && self.rms === 0,
    `${(ownPart.length / 48000).toFixed(1)} s recorded, rms ${self.rms.toFixed(0)}, share ${self.share.toFixed(2)}`);
  stamp('bob live');
  c.check('bob takes the floor after alice released it', true);
  await sleep(2500);
  checkHeard('alice', 'bob', 660, phase2);
  checkHeard('carol', 'bob', 660, phase2);
  c.check('carol never asked for the floor', !carol.log().includes('talk: requesting'));

  // 3. The floor is taken from bob.
  await server.control('/__control/room/floor', { roomKey: 'lobby-cafe', holder: null });
  await until(() => bob.count(/^talk: released/) >= 1, 8000, 'bob loses the floor');
  stamp('bob lost the floor');
  c.check('bob stops when the floor is taken from him',
    /reason=(server-floor-lost|server-permission-revoked)/.test(bob.log()), bob.log().slice(-1500));

  // 4. The stand-in and its media server restart: everyone comes back and alice talks again.
  await server.stop();
  await sleep(1000);
  await server.start();
  const phase4 = Date.now();
  await until(() => alice.count(/^talk: live/) >= 2, 25000, 'alice live again after the restart');
  stamp('alice live again after the restart');
  c.check('alice talks again after the media server restarted', true);
  for (const listener of [bob, carol]) {
    await until(() => listener.count(/^audio: first packet/) >= 2, 10000, `${listener.name} hears alice again`)
      .then(() => c.check(`${listener.name} hears alice on the new connection`, true))
      .catch((e) => c.check(`${listener.name} hears alice on the new connection`, false, e.message));
    const ms = pressToFirstPacket(alice, listener, 1);
    if (ms !== null) console.log(`BENCH press-talk-to-first-packet-ms-after-restart ${listener.name} ${ms}`);
  }
  await until(() => alice.count(/^talk: released/) >= 2, 8000, 'alice releases again');
  checkHeard('bob', 'alice', 440, phase4);
  checkHeard('carol', 'alice', 440, phase4);
  const codes = await Promise.all(clients.map((p) => p.exited));
  stamp('the programs ended');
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
  if (pulse) {
    // The sinks' recordings are kept when a check failed (about 4 MB each).
    if (c.failed) for (const p of ['alice', 'bob', 'carol']) pulse.recording(p).save(path.join(dir, `${p}-sink.wav`));
    await pulse.stop();
  }
  // A passing run leaves nothing behind (its data folders, logs and pictures are kept on failure).
  if (!c.failed) fs.rmSync(dir, { recursive: true, force: true });
}
console.log(`${c.passed} passed, ${c.failed} failed`);
process.exit(c.failed ? 1 : 0);
