// The talk floor end to end, natively: two room members against the stand-in over Janus, each a
// talk_probe (a talk floor on the real media-server client and voice engines, voice test mode).
// "talk": Alice's automatic talk test presses Talk after 1 s and stops after 4 s live; Bob records
// what he hears. Checks the floor's path on Alice's side, the tone at Bob's, and prints the time
// from pressing Talk to Bob's first audio packet. "recover": Alice's media-server connection is
// dropped while she talks and she gets her lease back on the new one; then the floor is given to
// Bob and Alice stops at the revoked permission.
//   node talk_e2e.mjs TALK_PROBE      (inside in_netns.sh: Janus needs its veth)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Checks, MediaServerProcess } from '../../devserver/e2e/fixture.mjs';

const [program] = process.argv.slice(2);
const dir = fs.mkdtempSync(path.join(process.env.IVRA_ARTIFACT_DIR || os.tmpdir(), 'talk-e2e-'));
let c;
let server;

async function login(username) {
  const r = await fetch(`${server.base}/api/v1/room/login`, {
    method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ username, roomKey: 'lobby-cafe', clientId: `c-${username}`, mode: 0, avatar: 1 }),
  });
  const j = await r.json();
  if (!j.ok) throw new Error(`login ${username}: ${JSON.stringify(j)}`);
  return j;
}

function probe(name, session, env, seconds = 9) {
  const lines = [];
  const child = spawn(program, ['--api', server.base, '--session', session.sessionId, '--room', 'lobby-cafe',
    '--token', session.privateMediaAuthToken, '--seconds', String(seconds)], {
    env: { ...process.env, IVRA_VOICE_TEST: '1', IVRA_VOICE_LOG: path.join(dir, `${c.name}-${name}.log`),
      IVRA_VOICE_DUMP: path.join(dir, `${c.name}-${name}.wav`), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  child.stdout.on('data', (d) => {
    out += d;
    let i;
    while ((i = out.indexOf('\n')) >= 0) {
      const m = /^talk-probe (\d+) (.*)$/.exec(out.slice(0, i));
      if (m) lines.push({ at: Number(m[1]), text: m[2] });
      out = out.slice(i + 1);
    }
  });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((r) => child.once('exit', (code) => r(code)));
  return { name, lines, exited, stderr: () => err, find: (re) => lines.find((l) => re.test(l.text)) };
}

// Level of a frequency in a 48 kHz mono 16-bit WAV (Goertzel over the loudest second) against the
// whole signal's level.
function toneShare(file, hz) {
  const b = fs.readFileSync(file);
  const samples = new Int16Array(b.buffer.slice(b.byteOffset + 44, b.byteOffset + b.length - ((b.length - 44) % 2)));
  let best = { rms: 0, start: 0 };
  for (let start = 0; start + 48000 <= samples.length; start += 4800) {
    let sum = 0;
    for (let i = start; i < start + 48000; i += 4) sum += samples[i] * samples[i];
    const rms = Math.sqrt(sum / 12000);
    if (rms > best.rms) best = { rms, start };
  }
  const w = (2 * Math.PI * hz) / 48000;
  let s1 = 0, s2 = 0, energy = 0;
  for (let i = best.start; i < best.start + 48000 && i < samples.length; i++) {
    const x = samples[i] / 32768;
    const s0 = x + 2 * Math.cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += x * x;
  }
  const power = s1 * s1 + s2 * s2 - 2 * Math.cos(w) * s1 * s2;
  return { rms: best.rms, share: energy > 0 ? (2 * power) / (48000 * energy) : 0 };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const control = async (pathname, body) => (await fetch(server.base + pathname, {
  method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) })).json();

async function talk(alice, bob) {
  const [codeA, codeB] = await Promise.all([alice.exited, bob.exited]);
  c.check('both probes end with their teardowns done', codeA === 0 && codeB === 0, `${codeA} ${codeB}`);
  const log = fs.readFileSync(path.join(dir, `${c.name}-alice.log`), 'utf8');
  for (const step of ['joined sid=PA_', 'auto-talk start', 'talk: requesting', 'talk: granted', 'permission granted',
    'talk: publishing', 'talk: live', 'auto-talk stop', 'talk: released'])
    c.check(`alice's log shows "${step}"`, log.includes(step), log.slice(-2000));
  c.check('alice reaches the local media server over ws:', /connecting to ws:\/\/127\.0\.0\.1:/.test(log));
  const pressed = alice.find(/^talk 1$/);
  const heard = bob.find(/^first-audio /);
  c.check('bob receives alice\'s audio', Boolean(pressed && heard), JSON.stringify(bob.lines));
  if (pressed && heard) {
    const ms = heard.at - pressed.at;
    console.log(`BENCH press-talk-to-first-packet-ms ${ms}`);
    c.check('the first packet arrives within 2 s of pressing Talk', ms >= 0 && ms < 2000, `${ms} ms`);
  }
  const tone = toneShare(path.join(dir, `${c.name}-bob.wav`), 440);
  console.log(`bob's recording: rms ${tone.rms.toFixed(0)}, 440 Hz share ${tone.share.toFixed(2)}`);
  c.check('bob hears the 440 Hz tone', tone.rms > 300 && tone.share > 0.5, JSON.stringify(tone));
  c.check('bob never held the floor', !bob.find(/^talk [1-6]$/));
}

async function recover(alice, bob, sa, sb) {
  const live = (n) => alice.lines.filter((l) => l.text === 'talk 5').length >= n;
  const until = async (pred, ms, what) => {
    const end = Date.now() + ms;
    while (!pred()) {
      if (Date.now() > end) throw new Error(`timed out: ${what}`);
      await sleep(50);
    }
  };
  await until(() => live(1), 6000, 'alice live');
  // The media server drops her (shutdown, reconnect): she recovers her lease on the new connection.
  await control('/__control/rtc/leave', { room: 'lobby-cafe', identity: sa.sessionId, reason: 3, action: 2 });
  await until(() => alice.find(/^talk 6$/), 3000, 'alice recovering');
  await until(() => live(2), 12000, 'alice live again');
  // The floor goes to Bob: Alice's permission is revoked and she stops.
  await control('/__control/room/floor', { holder: sb.sessionId });
  await until(() => alice.lines.filter((l) => l.text === 'talk 0').length >= 2, 3000, 'alice released');
  await Promise.all([alice.exited, bob.exited]);
  const log = fs.readFileSync(path.join(dir, `${c.name}-alice.log`), 'utf8');
  for (const step of ['reason=server-leave:3:', 'talk: lease-recovered sid=PA_', 'reason=server-permission-revoked'])
    c.check(`alice's log shows "${step}"`, log.includes(step), log.slice(-3000));
  c.check('alice went live twice on two connections', (log.match(/talk: live/g) || []).length === 2 &&
    (log.match(/\.\d{3} joined sid=/g) || []).length === 2, log.slice(-3000));
}

const scenarios = { talk, recover };
let failed = 0, passed = 0;
for (const name of Object.keys(scenarios)) {
  c = new Checks(`${name}: `);
  c.name = name;
  server = new MediaServerProcess({ pingInterval: 2 });
  let alice, bob;
  try {
    await server.start();
    const sa = await login('alice');
    const sb = await login('bob');
    const seconds = name === 'talk' ? 9 : 20;
    bob = probe('bob', sb, {}, seconds);
    alice = probe('alice', sa, { IVRA_TEST_TONE: '440', IVRA_AUTO_TALK: name === 'talk' ? '1,4' : '1,0' }, seconds);
    await scenarios[name](alice, bob, sa, sb);
  } catch (e) {
    c.check('the run completed', false, e.stack);
  } finally {
    if (c.failed) {
      for (const p of [alice, bob].filter(Boolean)) console.log(`--- ${p.name}:\n${p.lines.map((l) => `${l.at} ${l.text}`).join('\n')}\n${p.stderr().slice(-3000)}`);
      console.log(`--- server log:\n${server.logs.join('').slice(-4000)}`);
    }
    await server.stop();
  }
  passed += c.passed;
  failed += c.failed;
}
// A passing run leaves nothing behind (its logs and recordings are kept on failure).
if (!failed) fs.rmSync(dir, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
