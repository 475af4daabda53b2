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
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Checks, MediaServerProcess, ROOT, sleep } from '../../devserver/e2e/fixture.mjs';

const [program] = process.argv.slice(2);
const dir = fs.mkdtempSync(path.join(process.env.IVRA_ARTIFACT_DIR || os.tmpdir(), 'talk-three-'));
const win = (p) => 'Z:' + p.replaceAll('/', '\\');
const c = new Checks();
// What the talker sends: the capture's level control brings speech (here its synthetic 8000-peak
// tone) to an RMS of 3500.
const SENT_RMS = 3500;
const RUN_SECONDS = 75;

function client(name, env) {
  const data = path.join(dir, `data-${name}`);
  fs.mkdirSync(data, { recursive: true });
  const files = { voice: path.join(dir, `${name}-voice.log`), room: path.join(dir, `${name}-room.log`),
    dump: path.join(dir, `${name}.wav`), out: path.join(dir, `${name}-out.log`) };
  const out = fs.openSync(files.out, 'w');
  // The snapshot timer ends the run: the room is pictured, closed and the program exits.
  const child = spawn(path.join(ROOT, 'tools', 'wine-run.sh'), [program, '--server', server.base, '--room', 'lobby-cafe',
    '--user', name, '--room-snapshot', win(path.join(dir, `${name}.png`)), '--snap-delay', String(RUN_SECONDS * 1000)], {
    env: { ...process.env, IVRA_TEST_TIMEOUT: String(RUN_SECONDS + 40), IVRA_DATA_DIR: win(data),
      IVRA_ROOM_LOG: win(files.room), IVRA_VOICE_LOG: win(files.voice), IVRA_VOICE_DUMP: win(files.dump),
      IVRA_VOICE_TEST: '1', ...env },
    stdio: ['ignore', out, out],
  });
  fs.closeSync(out);
  const exited = new Promise((r) => child.once('exit', (code) => r(code)));
  const log = () => { try { return fs.readFileSync(files.voice, 'utf8'); } catch { return ''; } };
  // Lines of the voice log with their time of day in milliseconds.
  const lines = () => log().split(/\r?\n/).map((l) => /^(\d\d):(\d\d):(\d\d)\.(\d{3}) (.*)$/.exec(l)).filter(Boolean)
    .map((m) => ({ at: ((Number(m[1]) * 60 + Number(m[2])) * 60 + Number(m[3])) * 1000 + Number(m[4]), text: m[5] }));
  const count = (re) => lines().filter((l) => re.test(l.text)).length;
  return { name, files, exited, child, log, lines, count };
}

async function until(pred, ms, what) {
  const end = Date.now() + ms;
  while (!pred()) {
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(100);
  }
}

// The samples of a 48 kHz mono 16-bit recording (a copy taken while it is still being written has
// no final sizes in its header: everything after the header is read).
function samplesOf(file) {
  const b = fs.readFileSync(file);
  const n = Math.floor((b.length - 44) / 2);
  return new Int16Array(b.buffer.slice(b.byteOffset + 44, b.byteOffset + 44 + n * 2));
}

// The loudest second with a tone of `hz`: its RMS and the share of its energy at that frequency.
function toneLevel(samples, hz) {
  let best = { rms: 0, share: 0 };
  const w = (2 * Math.PI * hz) / 48000;
  for (let start = 0; start + 48000 <= samples.length; start += 12000) {
    let s1 = 0, s2 = 0, energy = 0;
    for (let i = start; i < start + 48000; i++) {
      const x = samples[i];
      const s0 = x + 2 * Math.cos(w) * s1 - s2;
      s2 = s1;
      s1 = s0;
      energy += x * x;
    }
    const power = s1 * s1 + s2 * s2 - 2 * Math.cos(w) * s1 * s2;
    const share = energy > 0 ? (2 * power) / (48000 * energy) : 0;
    const rms = Math.sqrt(energy / 48000);
    if (share > 0.5 && rms > best.rms) best = { rms, share };
  }
  return best;
}

function checkHeard(listener, samples, talker, hz) {
  const t = toneLevel(samples, hz);
  const db = t.rms > 0 ? 20 * Math.log10(t.rms / SENT_RMS) : -Infinity;
  console.log(`LEVEL ${listener} hears ${talker} ${hz} Hz: rms ${t.rms.toFixed(0)} (sent ${SENT_RMS.toFixed(0)}, ` +
    `${db.toFixed(1)} dB), tone share ${t.share.toFixed(2)}`);
  c.check(`${listener} records ${talker}'s ${hz} Hz tone at the level sent (within 2 dB)`, Math.abs(db) <= 2,
    `${db.toFixed(1)} dB`);
}

// Press Talk (the talker's request) to the listener's first received packet after it.
function pressToFirstPacket(talker, listener, from = 0) {
  const press = talker.lines().filter((l) => l.text === 'talk: requesting')[from];
  if (!press) return null;
  const heard = listener.lines().find((l) => l.text.startsWith('audio: first packet') && l.at >= press.at);
  return heard ? heard.at - press.at : null;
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
      try { console.log(`--- ${p.name} output:\n${fs.readFileSync(p.files.out, 'utf8').slice(-2000)}`); } catch { /* none */ }
    }
    if (server) console.log(`--- server log:\n${server.logs.join('').slice(-3000)}`);
  }
  for (const p of clients) if (p.child.exitCode === null) p.child.kill('SIGTERM');
  if (server) await server.stop();
}
console.log(`${c.passed} passed, ${c.failed} failed`);
process.exit(c.failed ? 1 : 0);
