// Talk floor latencies between two Ivra.exe (see run-talk-bench.sh):
//   press-talk-to-first-packet: alice's automatic talk test presses Talk 8 times (2 s live, 2 s
//     pause); each time from her request to bob's first packet of her new track;
//   60 s of talk: alice talks for 60 s; the 20 ms blocks bob's speaker played without her tone
//     between its first and its last (underruns and losses).
//   node talk_latency_bench.mjs IVRA_EXE
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { MediaServerProcess } from '../../devserver/e2e/fixture.mjs';
import { median, pressToFirstPacket, samplesOf, SENT_RMS, startClient, toneStretch, until } from '../tests/room_talk_clients.mjs';

const [program] = process.argv.slice(2);
const dir = fs.mkdtempSync(path.join(process.env.IVRA_ARTIFACT_DIR || os.tmpdir(), 'talk-bench-'));
const PRESSES = 8;
let server;
let failed = false;

async function run(label, seconds, talkerEnv, measure) {
  server = new MediaServerProcess({ pingInterval: 2 });
  await server.start();
  const runDir = path.join(dir, label);
  fs.mkdirSync(runDir);
  const talker = startClient({ program, server, dir: runDir, name: 'alice', seconds, env: { IVRA_TEST_TONE: '440', ...talkerEnv } });
  const listener = startClient({ program, server, dir: runDir, name: 'bob', seconds, env: { IVRA_TEST_TONE: '0' } });
  try {
    await measure(talker, listener);
  } catch (e) {
    failed = true;
    console.log(`${label}: ${e.message}\n--- alice:\n${talker.log().slice(-2000)}\n--- bob:\n${listener.log().slice(-2000)}`);
  } finally {
    for (const p of [talker, listener]) if (p.child.exitCode === null) p.child.kill('SIGTERM');
    await Promise.all([talker.exited, listener.exited]);
    await server.stop();
  }
}

await run('presses', 60, { IVRA_AUTO_TALK: '3,2', IVRA_AUTO_REPEAT: `${PRESSES},2` }, async (alice, bob) => {
  await until(() => alice.count(/^talk: released/) >= PRESSES, 55000, `${PRESSES} presses`);
  const ms = [];
  for (let n = 0; n < PRESSES; n++) {
    const v = pressToFirstPacket(alice, bob, n);
    if (v !== null) ms.push(v);
  }
  console.log(`press-talk-to-first-packet-ms: ${ms.join(' ')}`);
  console.log(`BENCH press-talk-to-first-packet-ms median ${median(ms)} (target 300, ${ms.length}/${PRESSES} presses heard)`);
});

await run('sixty-seconds', 80, { IVRA_AUTO_TALK: '2,60' }, async (alice, bob) => {
  await until(() => alice.count(/^talk: released/) >= 1, 75000, 'alice talks 60 s');
  const stretch = toneStretch(samplesOf(bob.files.dump), SENT_RMS);
  console.log(`BENCH sixty-seconds-of-talk heard ${stretch.seconds.toFixed(1)} s, silent 20 ms blocks ${stretch.gaps}`);
});
process.exit(failed ? 1 : 0);
