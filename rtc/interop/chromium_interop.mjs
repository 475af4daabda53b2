// Interop with Chromium's WebRTC stack, driven by Playwright: offer/answer in both directions,
// Opus and VP8 both ways (frames decoded on both sides), NACK retransmission and PLI observed in
// both directions. Loopback only.
//   node chromium_interop.mjs PROBE TREE [media|data]
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { Checks, Probe, sleep } from './probe.mjs';

const [program, tree = 'native', only = 'media'] = process.argv.slice(2);
const c = new Checks();

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try { return execFileSync('which', [name]).toString().trim(); } catch { /* next */ }
  }
  throw new Error('chromium not found on PATH');
}

const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
  '--disable-features=WebRtcHideLocalIpsWithMdns', '--allow-loopback-in-peer-connection',
  '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: chromiumPath(), args, headless: true });

// Page side: one RTCPeerConnection with fake camera and microphone tracks.
const pageScript = () => {
  window.pc = null;
  window.setup = async () => {
    const pc = new RTCPeerConnection({ iceServers: [] });
    window.pc = pc;
    pc.onicecandidate = (e) => {
      if (e.candidate && e.candidate.candidate) window.toNode({ type: 'candidate', candidate: e.candidate.candidate, mid: e.candidate.sdpMid });
    };
    pc.ontrack = (e) => {
      const el = document.createElement(e.track.kind === 'video' ? 'video' : 'audio');
      el.srcObject = new MediaStream([e.track]);
      el.muted = true;
      el.play().catch(() => {});
      document.body.appendChild(el);
    };
    window.stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: { width: 320, height: 240, frameRate: 15 } });
  };
  window.makeOffer = async () => {
    for (const t of window.stream.getTracks()) window.pc.addTransceiver(t, { direction: 'sendrecv' });
    const o = await window.pc.createOffer();
    await window.pc.setLocalDescription(o);
    window.toNode({ type: 'offer', sdp: o.sdp });
  };
  window.takeOffer = async (sdp) => {
    await window.pc.setRemoteDescription({ type: 'offer', sdp });
    for (const tr of window.pc.getTransceivers()) {
      const kind = tr.receiver.track.kind;
      const t = window.stream.getTracks().find((x) => x.kind === kind);
      if (t) { await tr.sender.replaceTrack(t); tr.direction = 'sendrecv'; }
    }
    const a = await window.pc.createAnswer();
    await window.pc.setLocalDescription(a);
    window.toNode({ type: 'answer', sdp: a.sdp });
  };
  window.takeAnswer = async (sdp) => window.pc.setRemoteDescription({ type: 'answer', sdp });
  window.addCandidate = async (candidate, mid) => {
    try { await window.pc.addIceCandidate({ candidate, sdpMid: mid || '0' }); } catch (e) { window.toNode({ type: 'log', text: String(e) }); }
  };
  window.stats = async () => {
    const out = { inbound: {}, outbound: {}, state: window.pc.connectionState };
    (await window.pc.getStats()).forEach((s) => {
      if (s.type === 'inbound-rtp') out.inbound[s.kind] = { packets: s.packetsReceived, frames: s.framesDecoded || 0,
        nacks: s.nackCount || 0, plis: s.pliCount || 0, lost: s.packetsLost, samples: s.totalSamplesReceived || 0 };
      if (s.type === 'outbound-rtp') out.outbound[s.kind] = { packets: s.packetsSent, nacks: s.nackCount || 0,
        plis: s.pliCount || 0, retransmitted: s.retransmittedPacketsSent || 0, frames: s.framesEncoded || 0 };
    });
    return out;
  };
};

async function scenario(name, chromeOffers) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const fromPage = [];
  await page.exposeFunction('toNode', (m) => fromPage.push(m) && pump());
  // A secure context (localhost) for getUserMedia, served by Playwright itself.
  await page.route('http://localhost/probe', (r) => r.fulfill({ contentType: 'text/html', body: '<html><body></body></html>' }));
  await page.goto('http://localhost/probe');
  await page.evaluate(pageScript);
  await page.evaluate(() => window.setup());
  const probe = new Probe(program, ['--role', chromeOffers ? 'answer' : 'offer', '--drop-every', '40',
    '--recv-drop-every', '60', '--no-first-key'], tree, name);
  let pageReady = !chromeOffers;
  const pendingForPage = [];
  function pump() {
    while (fromPage.length) {
      const m = fromPage.shift();
      if (m.type === 'log') { console.log(`${name} page: ${m.text}`); continue; }
      probe.send(m);
    }
  }
  const toPage = async (m) => {
    if (m.type === 'answer') { await page.evaluate((s) => window.takeAnswer(s), m.sdp); pageReady = true; }
    else if (m.type === 'offer') { await page.evaluate((s) => window.takeOffer(s), m.sdp); pageReady = true; }
    else if (m.type === 'candidate') {
      if (!pageReady) { pendingForPage.push(m); return; }
      await page.evaluate(([cand, mid]) => window.addCandidate(cand, mid), [m.candidate, m.mid]);
    }
    if (pageReady) while (pendingForPage.length) {
      const p = pendingForPage.shift();
      await page.evaluate(([cand, mid]) => window.addCandidate(cand, mid), [p.candidate, p.mid]);
    }
  };
  let chain = Promise.resolve();
  probe.on((m) => { if (['offer', 'answer', 'candidate'].includes(m.type)) chain = chain.then(() => toPage(m)).catch((e) => console.log(`${name}: ${e}`)); });

  const t0 = Date.now();
  if (chromeOffers) await page.evaluate(() => window.makeOffer());
  try {
    await probe.waitFor((m) => m.type === 'pair', 15000, 'connected');
    c.check(`${name}: connected`, true);
    console.log(`${name}: connected in ${Date.now() - t0} ms over ${probe.pair}`);
  } catch (e) {
    c.check(`${name}: connected`, false, e.message);
  }
  await sleep(4000);
  probe.send({ type: 'pli' });
  await sleep(2500);
  const mine = await probe.stats().catch(() => ({}));
  const theirs = await page.evaluate(() => window.stats());
  console.log(`${name}: probe ${JSON.stringify(mine)}`);
  console.log(`${name}: chromium ${JSON.stringify(theirs)}`);
  const inV = theirs.inbound.video || {}, inA = theirs.inbound.audio || {};
  const outV = theirs.outbound.video || {}, outA = theirs.outbound.audio || {};
  c.check(`${name}: chromium decodes our VP8`, inV.frames > 20, JSON.stringify(inV));
  c.check(`${name}: chromium receives our Opus`, inA.packets > 100 && inA.samples > 48000, JSON.stringify(inA));
  c.check(`${name}: we decode chromium's VP8`, mine.framesDecoded > 20, JSON.stringify(mine));
  c.check(`${name}: we decode chromium's Opus`, mine.audioDecoded > 100, JSON.stringify(mine));
  c.check(`${name}: chromium NACKs our losses and we retransmit`, inV.nacks > 0 && mine.retransmitted > 0, `${inV.nacks} / ${mine.retransmitted}`);
  c.check(`${name}: our NACKs make chromium retransmit`, outV.nacks > 0 && mine.nackRecovered > 0, `${outV.nacks} / ${mine.nackRecovered}`);
  c.check(`${name}: chromium's PLI reaches us and a key frame follows`, inV.plis > 0 && mine.plisReceived > 0 && mine.keyframesSent > 0, `${inV.plis} / ${mine.plisReceived}`);
  c.check(`${name}: our PLI reaches chromium`, outV.plis > 0, JSON.stringify(outV));
  c.check(`${name}: chromium sends audio`, outA.packets > 100, JSON.stringify(outA));
  const code = await probe.quit();
  c.check(`${name}: probe exits cleanly`, code === 0, `code ${code}`);
  await context.close();
}

try {
  if (only === 'media') {
    await scenario('chromium offers', true);
    await scenario('we offer', false);
  }
} catch (e) {
  await browser.close();
  throw e;
}
// Data channels: chromium opens one and offers; the probe answers with SCTP enabled, echoes
// chromium's channel and opens one of its own.
async function dataScenario() {
  const name = 'data channels';
  const context = await browser.newContext();
  const page = await context.newPage();
  const fromPage = [];
  await page.exposeFunction('toNode', (m) => { fromPage.push(m); pump(); });
  await page.route('http://localhost/probe', (r) => r.fulfill({ contentType: 'text/html', body: '<html></html>' }));
  await page.goto('http://localhost/probe');
  const probe = new Probe(program, ['--role', 'answer', '--data'], tree, name);
  function pump() { while (fromPage.length) probe.send(fromPage.shift()); }
  // Registered before the offer exists: the answer may come back at once.
  probe.on(async (m) => {
    try {
      if (m.type === 'answer') await page.evaluate((s) => window.pc.setRemoteDescription({ type: 'answer', sdp: s }), m.sdp);
      else if (m.type === 'candidate') await page.evaluate(([cand, mid]) => window.pc.addIceCandidate({ candidate: cand, sdpMid: mid }), [m.candidate, m.mid]);
    } catch (e) { console.log(`${name}: ${e}`); }
  });
  await page.evaluate(async () => {
    const pc = new RTCPeerConnection();
    window.pc = pc;
    window.got = { echo: [], probeChannel: null, probeMessages: [] };
    pc.onicecandidate = (e) => { if (e.candidate && e.candidate.candidate) window.toNode({ type: 'candidate', candidate: e.candidate.candidate, mid: e.candidate.sdpMid }); };
    pc.ondatachannel = (e) => {
      window.got.probeChannel = e.channel.label;
      e.channel.onmessage = (m) => { window.got.probeMessages.push(m.data); e.channel.send('ack'); };
    };
    const dc = pc.createDataChannel('chat');
    dc.onopen = () => { dc.send('ping'); dc.send(new Uint8Array(70000).fill(7)); };
    dc.binaryType = 'arraybuffer';
    dc.onmessage = (m) => window.got.echo.push(typeof m.data === 'string' ? m.data : m.data.byteLength);
    const o = await pc.createOffer();
    await pc.setLocalDescription(o);
    window.toNode({ type: 'offer', sdp: o.sdp });
  });
  try {
    await probe.waitFor((m) => m.type === 'pair', 15000, 'connected');
    c.check(`${name}: connected`, true);
  } catch (e) { c.check(`${name}: connected`, false, e.message); }
  await sleep(2000);
  const got = await page.evaluate(() => window.got);
  const mine = await probe.stats().catch(() => ({}));
  console.log(`${name}: chromium ${JSON.stringify(got)} probe ${JSON.stringify(mine)}`);
  c.check(`${name}: chromium's channel is echoed`, got.echo.includes('echo:ping') && got.echo.includes(70000), JSON.stringify(got.echo));
  c.check(`${name}: our channel reaches chromium`, got.probeChannel === 'from-probe' && got.probeMessages.includes('hello from probe'), JSON.stringify(got));
  c.check(`${name}: chromium answers on our channel`, mine.dcReplies > 0 && mine.dcOpen >= 2, JSON.stringify(mine));
  c.check(`${name}: probe exits cleanly`, (await probe.quit()) === 0);
  await context.close();
}

try {
  if (only === 'data') await dataScenario();
} finally {
  await browser.close();
}
c.finish();
