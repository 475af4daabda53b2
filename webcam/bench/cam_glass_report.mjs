// The figures of run-cam-glass-bench.sh from the two camera logs, over the measured window (the
// byte ranges of each log written during it).
// Usage: node cam_glass_report.mjs MODE PUBLISHER_LOG A0 A1 VIEWER_LOG B0 B1 SECONDS
//          [PID TICKS0 TICKS1 CLK_TCK [PUB_THREADS0 PUB_THREADS1 VIEW_THREADS0 VIEW_THREADS1]]
// (the publisher's process ticks, and both programs' thread ticks at the start and end)
import fs from 'node:fs';

const [mode, aliceLog, a0, a1, bobLog, b0, b1, seconds, pid, ticks0, ticks1, clkTck, ...threadFiles] =
  process.argv.slice(2);
const slice = (file, from, to) => fs.readFileSync(file).subarray(Number(from), Number(to)).toString('latin1').split(/\r?\n/);
// Milliseconds of the day from the log's "hh:mm:ss.mmm" prefix.
const lineMs = (line) => {
  const m = /^(\d\d):(\d\d):(\d\d)\.(\d{3}) /.exec(line);
  return m ? ((Number(m[1]) * 60 + Number(m[2])) * 60 + Number(m[3])) * 1000 + Number(m[4]) : NaN;
};
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
const fmt = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : 'n/a');

const shown = new Map(); // sequence -> { latency, at }
const paints = [];
let unreadable = 0;
// The measured camera is the one of the first stamp in the window (the viewer may watch others).
let measured = null;
for (const line of slice(bobLog, b0, b1)) {
  const pub = (/ pub=(\S+)/.exec(line) || [])[1] ?? '';
  const m = /stamp shown #(\d+) latency=(-?\d+)(?: paint_us=(\d+))?/.exec(line);
  if (m && measured === null) measured = pub;
  if ((m || /stamp unreadable/.test(line)) && pub !== measured && measured !== null) continue;
  if (m && m[3]) paints.push(Number(m[3]) / 1000);
  if (m && !shown.has(Number(m[1]))) shown.set(Number(m[1]), { latency: Number(m[2]), at: lineMs(line) });
  else if (/stamp unreadable/.test(line)) unreadable += 1;
}
const cpu = []; // { seq, thread, process, at }
for (const line of slice(aliceLog, a0, a1)) {
  const m = /stamp cpu #(\d+) thread=([\d.]+) process=([\d.]+)/.exec(line);
  if (m) cpu.push({ seq: Number(m[1]), thread: Number(m[2]), process: Number(m[3]), at: lineMs(line) });
}
if (shown.size === 0 || cpu.length < 2) {
  console.error('cam-glass: no stamped pictures in the window');
  process.exit(1);
}
const seqs = [...shown.keys()].sort((x, y) => x - y);
const first = seqs[0], last = seqs[seqs.length - 1];
const dropped = last - first + 1 - seqs.length;
const lat = [...shown.values()].map((v) => v.latency).sort((x, y) => x - y);
// Every picture captured from the first shown to the last shown should have been shown.
const captured = last - first + 1;
const spanMs = cpu[cpu.length - 1].at - cpu[0].at;
const fps = ((cpu[cpu.length - 1].seq - cpu[0].seq) * 1000) / spanMs;
const threadShare = (100 * (cpu[cpu.length - 1].thread - cpu[0].thread)) / spanMs;
const processShare = (100 * (cpu[cpu.length - 1].process - cpu[0].process)) / spanMs;
// Cross-check of the shared steady clock by the time of day both logs carry: alice logs every 15th
// picture right after sending it, bob logs each painted picture.
const cross = cpu.filter((c) => shown.has(c.seq)).map((c) => shown.get(c.seq).at - c.at).sort((x, y) => x - y);
const osShare = ticks0 && ticks1 ? (100 * ((Number(ticks1) - Number(ticks0)) / Number(clkTck))) / Number(seconds) : NaN;

const goal = (ok) => (ok ? 'met' : 'MISSED');
console.log(`== camera glass to glass under Wine through the media server, ${mode}, 320x240, ${seconds} s`);
console.log(`capture to painted: median ${lat[Math.floor((lat.length - 1) / 2)]} ms, p95 ${pct(lat, 95)} ms, ` +
  `min ${lat[0]} ms, max ${lat[lat.length - 1]} ms (goal median <= 150 ms: ${goal(lat[Math.floor((lat.length - 1) / 2)] <= 150)})`);
console.log(`pictures: captured at ${fmt(fps)} fps; of the ${captured} from #${first} to #${last} shown ${seqs.length}, ` +
  `dropped ${dropped}, unreadable ${unreadable} (goal no drop: ${goal(dropped === 0 && unreadable === 0)})`);
console.log(`owner CPU, capture thread (capture + encode + encrypt + send, GetThreadTimes): ${fmt(threadShare)} % of one core ` +
  `(goal <= 10 %: ${goal(threadShare <= 10)})`);
console.log(`owner CPU, whole process (GetProcessTimes): ${fmt(processShare)} %; as Linux counts it (/proc/${pid || '?'}/stat ` +
  `utime+stime): ${fmt(osShare)} %`);
paints.sort((x, y) => x - y);
if (paints.length) console.log(`viewer painting (fit and draw of one picture): median ${fmt(pct(paints, 50), 2)} ms, p95 ${fmt(pct(paints, 95), 2)} ms`);
if (cross.length) console.log(`clock check: time-of-day gap send-logged to painted, median ${pct(cross, 50)} ms over ${cross.length} pictures`);

// Both programs' busiest threads over the window (Linux thread ids and names; the first is the UI).
const [pub0, pub1, view0, view1] = threadFiles;
const readTicks = (f) => new Map(fs.readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => {
  const [tid, name, t] = l.split(' ');
  return [tid, { name, t: Number(t) }];
}));
for (const [who, f0, f1] of [['publisher', pub0, pub1], ['viewer', view0, view1]]) {
  if (!f0 || !f1 || !fs.existsSync(f0) || !fs.existsSync(f1)) continue;
  const before = readTicks(f0), after = readTicks(f1);
  const busy = [...after].map(([tid, v]) => ({ tid, name: v.name, d: v.t - (before.get(tid)?.t ?? 0) }))
    .filter((x) => x.d > 0).sort((x, y) => y.d - x.d).slice(0, 5);
  console.log(`${who} threads by CPU: ` + busy.map((x) => `${x.name}/${x.tid} ${fmt((100 * x.d) / Number(clkTck) / Number(seconds))} %`).join(', '));
}
