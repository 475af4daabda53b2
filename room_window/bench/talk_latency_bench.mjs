// Talk floor latencies between three Ivra.exe (see run-talk-bench.sh), each on a null sink and a
// pipe source of its own of a private PulseAudio daemon (tests/pulse_audio.mjs), with their real
// sound devices, at the raised priority of the three-program test (nice -10, as a desktop favours
// its sound); alice talks, bob and carol listen:
//   press-talk-to-first-packet: alice's automatic talk test presses Talk 8 times (2 s live, 2 s
//     pause); each time from her request to each listener's first packet of her new track; the
//     first press, which makes her publisher connection, also on its own;
//   mouth-to-ear: while alice is live, her source plays 8 bursts of a tone (1 s on, 1.5 s off);
//     each burst's onset in her pipe source to its onset in each listener's sink;
//   60 s of talk: then her source plays the tone for 60 s; the 20 ms blocks bob's sink played
//     without her tone between its first and its last (underruns and losses).
// Each figure is printed with the load average when it was taken.
//   node talk_latency_bench.mjs IVRA_EXE
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { MediaServerProcess, sleep } from '../../devserver/e2e/fixture.mjs';
import { startPulse } from '../../tests/pulse_audio.mjs';
import { median, pressToFirstPacket, startClient, toneStretch, until } from '../tests/room_talk_clients.mjs';

const [program] = process.argv.slice(2);
const dir = fs.mkdtempSync(path.join(process.env.IVRA_ARTIFACT_DIR || os.tmpdir(), 'talk-bench-'));
const PRESSES = 8;
const BURSTS = 8;
const PEAK = 8000;
const NICE = -10;
const LISTENERS = ['bob', 'carol'];
let failed = false;
const load = () => `load average ${os.loadavg().map((v) => v.toFixed(2)).join(' ')}`;

// The first sample at or after epoch time `from` whose magnitude reaches `threshold`, as the epoch
// time it was played into the sink (null within `windowMs` of none).
function onsetAfter(rec, from, threshold, windowMs = 1500) {
  const samples = rec.samples();
  const start = rec.indexAt(from);
  const end = Math.min(samples.length, start + windowMs * 48);
  for (let i = start; i < end; i++) if (Math.abs(samples[i]) >= threshold) return rec.timeOf(i);
  return null;
}

async function run(label, seconds, talkerEnv, measure) {
  const runDir = path.join(dir, label);
  fs.mkdirSync(runDir);
  const pulse = await startPulse(runDir, ['alice', ...LISTENERS]);
  const server = new MediaServerProcess({ pingInterval: 2 });
  await server.start();
  const env = (name, more) => ({ ...pulse.env(name), IVRA_VOICE_DEVICES: '1', ...more });
  const start = (name, more) => startClient({ program, server, dir: runDir, name, seconds, nice: NICE, env: env(name, more) });
  const talker = start('alice', talkerEnv);
  const listeners = LISTENERS.map((name) => start(name, {}));
  const all = [talker, ...listeners];
  try {
    await measure(talker, listeners, pulse);
  } catch (e) {
    failed = true;
    console.log(`${label}: ${e.message}\n${all.map((p) => `--- ${p.name}:\n${p.log().slice(-2000)}`).join('\n')}`);
  } finally {
    for (const p of all) if (p.child.exitCode === null) p.child.kill('SIGTERM');
    await Promise.all(all.map((p) => p.exited));
    await server.stop();
    for (const name of LISTENERS) pulse.recording(name).save(path.join(runDir, `${name}-sink.wav`));
    await pulse.stop();
  }
}

await run('presses', 50, { IVRA_AUTO_TALK: '3,2', IVRA_AUTO_REPEAT: `${PRESSES},2` }, async (alice, listeners, pulse) => {
  pulse.source('alice').tone(440, PEAK);
  await until(() => alice.count(/^talk: released/) >= PRESSES, 45000, `${PRESSES} presses`);
  const ms = [], first = [];
  for (const listener of listeners) {
    const own = [];
    for (let n = 0; n < PRESSES; n++) {
      const v = pressToFirstPacket(alice, listener, n);
      if (v !== null) own.push(v);
      if (v !== null && n === 0) first.push(v);
    }
    console.log(`press-talk-to-first-packet-ms ${listener.name}: ${own.join(' ')}`);
    ms.push(...own);
  }
  const heard = `${ms.length}/${PRESSES * listeners.length} heard`;
  console.log(`BENCH press-talk-to-first-packet-ms median ${median(ms)} (target 300, ${heard}; ${load()})`);
  console.log(`BENCH press-talk-to-first-packet-ms first press ${first.join(' ')} (a new publisher connection)`);
});

await run('talk', 105, { IVRA_AUTO_TALK: '2,95' }, async (alice, listeners, pulse) => {
  const source = pulse.source('alice');
  await until(() => alice.count(/^talk: live/) >= 1, 20000, 'alice live');
  await sleep(2500);  // past the listeners' entry tone
  const m2e = new Map(LISTENERS.map((name) => [name, []]));
  for (let n = 0; n < BURSTS; n++) {
    const before = source.onsets.length;
    source.tone(440, PEAK);
    await sleep(1000);
    source.silence();
    await sleep(1500);
    const sent = source.onsets[before];
    for (const name of LISTENERS) {
      const heard = sent ? onsetAfter(pulse.recording(name), sent.at, 1000) : null;
      if (heard !== null) m2e.get(name).push(Math.round(heard - sent.at));
    }
  }
  const all = [];
  for (const [name, values] of m2e) {
    console.log(`mouth-to-ear-ms ${name}: ${values.join(' ')}`);
    all.push(...values);
  }
  console.log(`BENCH mouth-to-ear-ms median ${median(all)} (target 150, ${all.length}/${BURSTS * LISTENERS.length} onsets found; ` +
    `${load()})`);

  const rec = pulse.recording('bob');
  const from = Date.now();
  source.tone(440, PEAK);
  await sleep(60000);
  source.silence();
  await sleep(1000);
  const samples = rec.samples().subarray(rec.indexAt(from), rec.indexAt(from + 60500));
  const stretch = toneStretch(samples, 3500);
  console.log(`BENCH sixty-seconds-of-talk heard ${stretch.seconds.toFixed(1)} s, silent 20 ms blocks ${stretch.gaps}`);
  if (!alice.log().includes('talk: live') || alice.count(/^talk: released/) > 0)
    console.log(`note: alice's floor ended early:\n${alice.log().slice(-1500)}`);
});
process.exit(failed ? 1 : 0);
