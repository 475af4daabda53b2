// Benchmark of the media-server client against the stand-in on loopback: join time (connect call
// to the join response) and time to the first received audio packet (connect call to the first
// RTP packet of a participant already publishing), each the median of 20 connections.
//   node lk_bench.mjs PROBE [TREE] [RUNS]
import { MediaServerProcess, Probe, ProbeHub } from './fixture.mjs';

const [program, tree = 'native', runsArg = '20'] = process.argv.slice(2);
const runs = Number(runsArg);
const hub = new ProbeHub();
await hub.start();
const server = new MediaServerProcess();
await server.start();
const median = (v) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
let code = 0;
const pub = await Probe.start(hub, program, tree, 'publisher');
const sub = await Probe.start(hub, program, tree, 'listener', process.env.IVRA_LK_BENCH_LOG ? { IVRA_LK_PROBE_LOG: '1' } : {});
try {
  pub.send({ cmd: 'connect', url: server.wsUrl, token: await server.token('bench', 'publisher') });
  await pub.waitFor((m) => m.ev === 'joined', 15000, 'publisher joined');
  pub.send({ cmd: 'publishAudio' });
  await pub.waitFor((m) => m.ev === 'trackOpen', 15000, 'publisher track');
  const joins = [], firsts = [];
  for (let i = 0; i < runs; i++) {
    const token = await server.token('bench', `listener${i}`);
    const from = sub.events.length;
    sub.send({ cmd: 'connect', url: server.wsUrl, token });
    const j = await sub.waitFor((m) => m.ev === 'joined', 15000, 'joined', from);
    const f = await sub.waitFor((m) => m.ev === 'media' && m.kind === 0, 15000, 'first audio packet', from);
    joins.push(j.ms);
    firsts.push(f.ms);
    sub.send({ cmd: 'disconnect' });
    await sub.waitFor((m) => m.ev === 'disconnectDone', 15000, 'disconnected', from);
  }
  if (process.env.IVRA_LK_BENCH_LOG) console.log(sub.stderr());
  console.log(`join time: median ${median(joins)} ms (min ${Math.min(...joins)}, max ${Math.max(...joins)}) over ${runs}`);
  console.log(`first audio packet: median ${median(firsts)} ms (min ${Math.min(...firsts)}, max ${Math.max(...firsts)}) over ${runs}`);
} catch (e) {
  console.log(`benchmark failed: ${e.stack}`);
  code = 1;
} finally {
  await pub.quit();
  await sub.quit();
  pub.cleanup();
  sub.cleanup();
  await server.stop();
  hub.close();
}
process.exit(code);
