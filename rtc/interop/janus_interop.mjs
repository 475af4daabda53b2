// Publish and subscribe through a real SFU: Debian's Janus with its VideoRoom plugin, configured by
// this test (loopback only). One probe publishes Opus and VP8, a second subscribes and decodes them;
// the subscriber's PLI reaches the publisher through Janus. Loopback only.
//   node janus_interop.mjs PROBE TREE
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, existsSync, readdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Checks, Probe, sleep } from './probe.mjs';

const [program, tree = 'native'] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const c = new Checks();

async function freeTcpPort() {
  const s = createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const p = s.address().port;
  await new Promise((r) => s.close(r));
  return p;
}

function janusLibDir() {
  for (const base of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']) {
    if (existsSync(join(base, 'janus', 'plugins'))) return join(base, 'janus');
  }
  const multi = readdirSync('/usr/lib').find((d) => existsSync(join('/usr/lib', d, 'janus', 'plugins')));
  if (multi) return join('/usr/lib', multi, 'janus');
  throw new Error('janus plugins not found');
}

// The namespace's own Wine prefix is made (once) before any time limit runs.
if (tree === 'win32') execFileSync(join(process.env.IVRA_SOURCE_ROOT, 'tools', 'setup-wine.sh'), { stdio: 'inherit' });

const bind = process.env.IVRA_JANUS_BIND || '127.0.0.1';
const iface = process.env.IVRA_JANUS_IFACE || 'lo';
const httpPort = await freeTcpPort();
const dir = mkdtempSync(join(tmpdir(), 'ivra-janus-'));
const lib = janusLibDir();
const rtpBase = 30000 + (process.pid % 100) * 50;
const vars = { '@CONFIG@': dir, '@PLUGINS@': join(lib, 'plugins'), '@TRANSPORTS@': join(lib, 'transports'),
  '@EVENTS@': join(lib, 'events'), '@LOGGERS@': join(lib, 'loggers'), '@RTP_RANGE@': `${rtpBase}-${rtpBase + 49}`,
  '@HTTP_PORT@': String(httpPort), '@IFACE@': iface };
for (const f of ['janus.jcfg', 'janus.transport.http.jcfg', 'janus.plugin.videoroom.jcfg']) {
  let text = readFileSync(join(here, 'janus', `${f}.in`), 'utf8');
  for (const [k, v] of Object.entries(vars)) text = text.replaceAll(k, v);
  writeFileSync(join(dir, f), text);
}
const janus = spawn('janus', ['-C', join(dir, 'janus.jcfg'), '-F', dir, '-N', '-L', join(dir, 'janus.log')],
  { stdio: ['ignore', 'ignore', 'pipe'] });
const janusExit = new Promise((r) => janus.on('close', r));
const base = `http://127.0.0.1:${httpPort}/janus`;

async function api(path, body) {
  const r = await fetch(base + path, { method: 'POST', body: JSON.stringify({ transaction: Math.random().toString(36).slice(2), ...body }) });
  return r.json();
}
async function poll(session) {
  const r = await fetch(`${base}/${session}?maxev=5&rid=${Date.now()}`);
  return r.json();
}

// Collects asynchronous events of a session until a predicate matches.
class Session {
  constructor(id) { this.id = id; this.events = []; this.stopped = false; this.loop(); }
  async loop() {
    while (!this.stopped) {
      try {
        const ev = await poll(this.id);
        for (const e of Array.isArray(ev) ? ev : [ev]) if (e.janus !== 'keepalive') this.events.push(e);
      } catch { await sleep(100); }
    }
  }
  async wait(pred, ms, what) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const i = this.events.findIndex(pred);
      if (i >= 0) return this.events.splice(i, 1)[0];
      await sleep(20);
    }
    throw new Error(`timed out waiting for ${what}`);
  }
}

function bridgeCandidates(probe, session, handle) {
  probe.on((m) => {
    if (m.type === 'candidate') api(`/${session}/${handle}`, { janus: 'trickle', candidate: { candidate: m.candidate, sdpMid: m.mid, sdpMLineIndex: 0 } });
  });
}

let ready = false;
for (let i = 0; i < 100 && !ready; i++) {
  try { ready = (await fetch(`${base}/info`)).ok; } catch { await sleep(100); }
}
c.check('janus started', ready);
let pub, sub, session;
try {
  const created = await api('', { janus: 'create' });
  session = new Session(created.data.id);
  const pubHandle = (await api(`/${session.id}`, { janus: 'attach', plugin: 'janus.plugin.videoroom' })).data.id;
  await api(`/${session.id}/${pubHandle}`, { janus: 'message', body: { request: 'join', ptype: 'publisher', room: 1234, display: 'ivra' } });
  const joined = await session.wait((e) => e.plugindata?.data?.videoroom === 'joined', 5000, 'joined');
  const publisherId = joined.plugindata.data.id;

  pub = new Probe(program, ['--role', 'offer', '--drop-every', '50', '--bind', bind], tree, 'publisher');
  bridgeCandidates(pub, session.id, pubHandle);
  const offer = await pub.waitFor((m) => m.type === 'offer', 10000, 'offer');
  await api(`/${session.id}/${pubHandle}`, { janus: 'message', body: { request: 'publish', audio: true, video: true },
    jsep: { type: 'offer', sdp: offer.sdp } });
  const answered = await session.wait((e) => e.sender === pubHandle && e.jsep?.type === 'answer', 8000, 'publisher answer');
  if (process.env.IVRA_RTC_PROBE_LOG) console.log(answered.jsep.sdp);
  pub.send({ type: 'answer', sdp: answered.jsep.sdp });
  await pub.waitFor((m) => m.type === 'pair', 10000, 'publisher connected');
  c.check('publisher connected to janus', true);
  // Janus offers a feed to subscribers only once its own side of the publisher's DTLS is done.
  await session.wait((e) => e.janus === 'webrtcup' && e.sender === pubHandle, 10000, 'publisher media up in janus');

  const subHandle = (await api(`/${session.id}`, { janus: 'attach', plugin: 'janus.plugin.videoroom' })).data.id;
  await api(`/${session.id}/${subHandle}`, { janus: 'message', body: { request: 'join', ptype: 'subscriber', room: 1234,
    streams: [{ feed: publisherId }] } });
  const attached = await session.wait((e) => e.sender === subHandle && e.jsep?.type === 'offer', 8000, 'subscriber offer');
  sub = new Probe(program, ['--role', 'answer', '--bind', bind], tree, 'subscriber');
  bridgeCandidates(sub, session.id, subHandle);
  sub.send({ type: 'offer', sdp: attached.jsep.sdp });
  const answer = await sub.waitFor((m) => m.type === 'answer', 8000, 'subscriber answer');
  await api(`/${session.id}/${subHandle}`, { janus: 'message', body: { request: 'start' }, jsep: { type: 'answer', sdp: answer.sdp } });
  await sub.waitFor((m) => m.type === 'pair', 10000, 'subscriber connected');
  c.check('subscriber connected to janus', true);
  console.log(`publisher ${pub.pair}; subscriber ${sub.pair}`);
  // The counts are awaited, not a fixed time: on a loaded machine the subscriber's media can start
  // seconds after its pair (DTLS on both sides, Janus's first key frame request), and a fixed wait
  // then finds no frame decoded yet. Each wait ends as soon as its counts are reached.
  const connectedAt = Date.now();
  const statsUntil = async (probe, reached, ms) => {
    const end = Date.now() + ms;
    for (;;) {
      const st = await probe.stats();
      if (reached(st) || Date.now() >= end) return st;
      await sleep(200);
    }
  };
  let ss = await statsUntil(sub, (st) => st.framesDecoded > 20 && st.audioDecoded > 100, 30000);
  console.log(`subscriber media after ${Date.now() - connectedAt} ms`);
  const plisBefore = (await pub.stats()).plisReceived;
  sub.send({ type: 'pli' });
  const ps = await statsUntil(pub, (st) => st.plisReceived > plisBefore && st.keyframesSent > 1 && st.retransmitted > 0,
    30000);
  ss = await sub.stats();
  console.log(`publisher ${JSON.stringify(ps)}`);
  console.log(`subscriber ${JSON.stringify(ss)}`);
  c.check('subscriber decodes the published VP8 through janus', ss.framesDecoded > 20, JSON.stringify(ss));
  c.check('subscriber decodes the published Opus through janus', ss.audioDecoded > 100, JSON.stringify(ss));
  c.check('janus NACKs the publisher and it retransmits', ps.retransmitted > 0, JSON.stringify(ps));
  c.check('the PLI reaches the publisher through janus', ps.plisReceived > plisBefore && ps.keyframesSent > 1,
    JSON.stringify(ps));
} catch (e) {
  c.check('janus exchange', false, e.stack);
} finally {
  for (const p of [pub, sub]) if (p) c.check(`${p.name} exits cleanly`, (await p.quit()) === 0);
  if (session) session.stopped = true;
  janus.kill('SIGTERM');
  await Promise.race([janusExit, sleep(3000)]);
  janus.kill('SIGKILL');
  if (c.failed && existsSync(join(dir, 'janus.log'))) console.log(readFileSync(join(dir, 'janus.log'), 'utf8').split('\n').slice(-40).join('\n'));
}
c.finish();
