// A PulseAudio daemon of a test's own, for Windows programs under Wine (winepulse): one null sink
// and one pipe source per named client, each client pointed at its own pair through PULSE_SINK and
// PULSE_SOURCE. Its socket and runtime folder live in the test's folder, so runs beside each other
// (and beside other audio tests) do not meet. Each source is fed in real time (silence until told
// to play a tone); each sink's monitor is recorded from the start, with the arrival time of every
// chunk, so a sample can be placed in time.
//   const pulse = await startPulse(dir, ['alice', 'bob']);
//   spawn(..., { env: { ...process.env, ...pulse.env('alice') } });
//   pulse.source('alice').tone(440, 8000);  pulse.recording('bob').samples()
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const RATE = 48000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class Source {
  constructor(fifo) {
    this.onsets = [];  // { at: epoch ms, hz }
    this.child = spawn('python3', [path.join(here, 'pulse_tone_feeder.py'), fifo], { stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    this.child.stdout.on('data', (d) => {
      out += d;
      let nl;
      while ((nl = out.indexOf('\n')) >= 0) {
        const m = /^onset (\S+) (\S+)/.exec(out.slice(0, nl));
        out = out.slice(nl + 1);
        if (m) this.onsets.push({ at: Number(m[1]), hz: Number(m[2]) });
      }
    });
  }
  tone(hz, amplitude) { this.child.stdin.write(`tone ${hz} ${amplitude}\n`); }
  silence() { this.child.stdin.write('silence\n'); }
}

class Recording {
  constructor(env, sink) {
    this.chunks = [];
    this.anchors = [];  // { end: samples so far, at: epoch ms of their arrival }
    this.total = 0;
    this.child = spawn('parec', ['-d', `${sink}.monitor`, '--format=s16le', `--rate=${RATE}`, '--channels=1',
      '--latency-msec=10', '--raw'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    let odd = null;
    this.child.stdout.on('data', (d) => {
      const at = Date.now();
      if (odd) { d = Buffer.concat([odd, d]); odd = null; }
      if (d.length % 2) { odd = d.subarray(d.length - 1); d = d.subarray(0, d.length - 1); }
      this.chunks.push(d);
      this.total += d.length / 2;
      this.anchors.push({ end: this.total, at });
    });
  }
  samples() {
    const b = Buffer.concat(this.chunks);
    return new Int16Array(b.buffer.slice(b.byteOffset, b.byteOffset + b.length));
  }
  // The recording so far as a 48 kHz mono 16-bit WAV file.
  save(file) {
    const pcm = Buffer.concat(this.chunks);
    const h = Buffer.alloc(44);
    h.write('RIFF', 0); h.writeUInt32LE(36 + pcm.length, 4); h.write('WAVEfmt ', 8); h.writeUInt32LE(16, 16);
    h.writeUInt16LE(1, 20); h.writeUInt16LE(1, 22); h.writeUInt32LE(RATE, 24); h.writeUInt32LE(RATE * 2, 28);
    h.writeUInt16LE(2, 32); h.writeUInt16LE(16, 34); h.write('data', 36); h.writeUInt32LE(pcm.length, 40);
    fs.writeFileSync(file, Buffer.concat([h, pcm]));
  }
  // The epoch time at which sample i was played into the sink. The sink plays one sample after
  // another on its own clock, so each chunk's arrival, less the samples that followed i, places i;
  // a chunk read late (the recorder or this process waited for the processor) places it late, and
  // none places it early: the earliest placement by the chunks within a second of i is taken.
  timeOf(i) {
    if (!this.anchors.length) return NaN;
    const span = RATE;
    let lo = 0, hi = this.anchors.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.anchors[mid].end >= i - span) hi = mid; else lo = mid + 1;
    }
    let best = Infinity;
    for (let k = lo; k < this.anchors.length && this.anchors[k].end <= i + span; k++) {
      const a = this.anchors[k];
      best = Math.min(best, a.at - ((a.end - i) * 1000) / RATE);
    }
    return best === Infinity ? this.arrivalTimeOf(i) : best;
  }
  // The same placed by the arrival of the chunk that held sample i alone.
  arrivalTimeOf(i) {
    let lo = 0, hi = this.anchors.length - 1;
    if (hi < 0) return NaN;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.anchors[mid].end > i) hi = mid; else lo = mid + 1;
    }
    const a = this.anchors[lo];
    return a.at - ((a.end - i) * 1000) / RATE;
  }
  // The first sample played at or after the epoch time t.
  indexAt(t) {
    let i = this.anchors.findIndex((a) => a.at >= t);
    if (i < 0) return this.total;
    const a = this.anchors[i];
    return Math.max(0, Math.round(a.end - ((a.at - t) * RATE) / 1000));
  }
}

// streamLatencyMs (PULSE_LATENCY_MSEC of the clients): Wine's streams otherwise keep little in the
// daemon, which a loaded machine underruns. 40-60 ms keeps most of a listener's sink whole when
// loaded 40-60, but mouth-to-ear then grows by hundreds of milliseconds (the latency benchmark
// leaves it unset); it must stay below what a program queues (its speaker's 60 ms: at 150 the
// daemon waits for more than ever comes and plays in bursts).
export async function startPulse(dir, names, { streamLatencyMs } = {}) {
  const latency = streamLatencyMs ? { PULSE_LATENCY_MSEC: String(streamLatencyMs) } : {};
  const run = fs.mkdtempSync(path.join(dir, 'pulse-'));
  const socket = path.join(run, 'native');
  const env = { ...process.env, HOME: run, XDG_RUNTIME_DIR: run, PULSE_SERVER: `unix:${socket}` };
  // Real-time sink and source threads, as a desktop session's daemon has them (where the system
  // refuses, the daemon runs without).
  const args = ['--system=false', '--high-priority=yes', '--realtime=yes', '-n', '--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes', '--use-pid-file=no',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`];
  for (const n of names) {
    args.push('-L', `module-null-sink sink_name=${n}_sink rate=${RATE} channels=1`,
      '-L', `module-pipe-source source_name=${n}_src file=${path.join(run, `${n}.fifo`)} format=s16le rate=${RATE} channels=1`);
  }
  // The daemon ends when this process closes its end of the pipe, even when killed (a daemon that
  // never idles out would otherwise outlive a test stopped at its time limit); the feeders end the
  // same way and parec with the daemon.
  const log = fs.openSync(path.join(run, 'pulse.log'), 'w');
  const daemon = spawn('sh', ['-c', 'pulseaudio "$@" </dev/null & p=$!; read _; kill $p; wait $p', 'sh', ...args],
    { env, stdio: ['pipe', log, log] });
  fs.closeSync(log);
  const up = () => spawnSync('pactl', ['info'], { env, stdio: 'ignore' }).status === 0;
  for (let i = 0; i < 200 && !up(); i++) await sleep(50);
  if (!up()) {
    daemon.stdin.end();
    throw new Error(`PulseAudio did not start: ${fs.readFileSync(path.join(run, 'pulse.log'), 'utf8')}`);
  }
  const sources = new Map(names.map((n) => [n, new Source(path.join(run, `${n}.fifo`))]));
  const recordings = new Map(names.map((n) => [n, new Recording(env, `${n}_sink`)]));
  return {
    env: (n) => ({ PULSE_SERVER: `unix:${socket}`, ...latency, PULSE_SINK: `${n}_sink`, PULSE_SOURCE: `${n}_src` }),
    source: (n) => sources.get(n),
    recording: (n) => recordings.get(n),
    async stop() {
      const ended = (children) => Promise.all(children.map((c) => (c.exitCode !== null || c.signalCode ? null :
        Promise.race([new Promise((r) => c.once('exit', r)), sleep(3000).then(() => c.kill('SIGKILL'))]))));
      for (const s of sources.values()) s.child.stdin.end();
      for (const r of recordings.values()) r.child.kill('SIGTERM');
      await ended([...sources.values(), ...recordings.values()].map((x) => x.child));
      daemon.stdin.end();
      await ended([daemon]);
      fs.rmSync(run, { recursive: true, force: true });
    },
  };
}
