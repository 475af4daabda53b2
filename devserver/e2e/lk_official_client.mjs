// The official JavaScript client (livekit-client, in headless Chromium through playwright-core) and
// our client (lk_probe) in one room of the stand-in: each receives the other's audio.
//   node lk_official_client.mjs PROBE TREE
// Runs inside a network namespace of its own (in_netns.sh), like the other media tests.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { Checks, DEVSERVER, MediaServerProcess, Probe, ProbeHub, sleep } from './fixture.mjs';

const [program, tree = 'native'] = process.argv.slice(2);
const c = new Checks();

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try { return execFileSync('which', [name]).toString().trim(); } catch { /* next */ }
  }
  throw new Error('chromium not found on PATH');
}

// The page and the client library as the package ships it.
const bundle = fs.readFileSync(path.join(DEVSERVER, 'node_modules', 'livekit-client', 'dist', 'livekit-client.umd.js'));
const page = `<!doctype html><html><body><script src="/livekit-client.umd.js"></script></body></html>`;
const web = http.createServer((req, res) => {
  if (req.url === '/livekit-client.umd.js') { res.writeHead(200, { 'content-type': 'text/javascript' }); res.end(bundle); }
  else { res.writeHead(200, { 'content-type': 'text/html' }); res.end(page); }
});
await new Promise((r) => web.listen(0, '127.0.0.1', r));

const hub = new ProbeHub();
await hub.start();
const server = new MediaServerProcess({ pingInterval: 2 });
let browser, probe;
try {
  await server.start();
  probe = await Probe.start(hub, program, tree, 'ours');
  probe.send({ cmd: 'connect', url: server.wsUrl, token: await server.token('mixed', 'ours') });
  await probe.waitFor((m) => m.ev === 'joined', 15000, 'our client joined');
  probe.send({ cmd: 'publishAudio' });
  await probe.waitFor((m) => m.ev === 'trackOpen' && m.kind === 0, 15000, 'our audio open');

  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-features=WebRtcHideLocalIpsWithMdns', '--allow-loopback-in-peer-connection',
    '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: chromiumPath(), args, headless: true });
  const tab = await browser.newPage();
  tab.on('console', (m) => { if (process.env.IVRA_E2E_TRACE) console.log(`  page: ${m.text()}`); });
  tab.on('request', (r) => { if (process.env.IVRA_E2E_TRACE) console.log(`  page request: ${r.method()} ${r.url().replace(/access_token=[^&]*/, 'access_token=***')}`); });
  await tab.goto(`http://127.0.0.1:${web.address().port}/`);
  const token = await server.token('mixed', 'web');
  const joined = await tab.evaluate(async ({ url, token }) => {
    const { Room, RoomEvent } = window.LivekitClient;
    const room = new Room({ adaptiveStream: false, dynacast: false });
    window.room = room;
    window.received = [];
    room.on(RoomEvent.TrackSubscribed, (track, pub, participant) => {
      window.received.push({ kind: track.kind, identity: participant.identity, sid: pub.trackSid });
      if (track.kind === 'audio') document.body.appendChild(track.attach());
    });
    await room.connect(url, token, { autoSubscribe: true });
    await room.localParticipant.setMicrophoneEnabled(true);
    return { sid: room.localParticipant.sid, identity: room.localParticipant.identity,
      others: [...room.remoteParticipants.values()].map((p) => p.identity) };
  }, { url: server.wsUrl, token });
  c.check('the official client joins the stand-in', joined.identity === 'web' && joined.sid.startsWith('PA_'), JSON.stringify(joined));
  c.check('and sees our client in the room', joined.others.includes('ours'), JSON.stringify(joined));

  const deadline = Date.now() + 15000;
  let got = [];
  while (Date.now() < deadline) {
    got = await tab.evaluate(() => window.received);
    if (got.some((t) => t.kind === 'audio' && t.identity === 'ours')) break;
    await sleep(200);
  }
  c.check('the official client subscribes to our audio track', got.some((t) => t.kind === 'audio' && t.identity === 'ours'), JSON.stringify(got));
  await sleep(3000);
  const inbound = await tab.evaluate(async () => {
    const p = [...window.room.remoteParticipants.values()].find((x) => x.identity === 'ours');
    const pub = p && [...p.audioTrackPublications.values()][0];
    if (!pub || !pub.track) return null;
    const stats = await pub.track.receiver.getStats();
    for (const s of stats.values()) if (s.type === 'inbound-rtp') return { packets: s.packetsReceived, energy: s.totalAudioEnergy || 0, codec: s.codecId };
    return null;
  });
  c.check('it receives and decodes the audio our client publishes', inbound && inbound.packets > 100 && inbound.energy > 0, JSON.stringify(inbound));

  const rt = await probe.waitFor((m) => m.ev === 'remoteTrack' && m.kind === 0 && m.identity === 'web' && m.track, 15000, 'browser track');
  await probe.waitFor((m) => m.ev === 'media' && m.kind === 0 && m.mid === rt.mid, 15000, 'browser audio packets');
  await sleep(1000);
  const s = await probe.stats();
  c.check('our client receives the official client\'s audio', (s.mids[rt.mid] || 0) > 50, JSON.stringify(s));

  await tab.evaluate(() => window.room.disconnect());
  const left = await probe.waitFor((m) => m.ev === 'participantLeft' && m.identity === 'web', 10000, 'browser left').catch(() => null);
  c.check('our client is told the official client left', left !== null);
} catch (e) {
  c.check('official-client exchange', false, e.stack);
  if (probe) console.log(`--- probe stderr:\n${probe.stderr().slice(-3000)}`);
  console.log(`--- server log:\n${server.logs.join('').slice(-5000)}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  if (probe) {
    c.check('our client exits cleanly', (await probe.quit()) === 0);
    probe.cleanup();
  }
  await server.stop();
  hub.close();
  web.close();
}
console.log(`${c.passed} passed, ${c.failed} failed`);
process.exit(c.failed ? 1 : 0);
