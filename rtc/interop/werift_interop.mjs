// Interop with werift, a TypeScript WebRTC stack: offer/answer in both directions, an ICE-lite
// offerer, Opus and VP8 flowing both ways (werift echoes what it receives; the probe decodes the
// echo), NACK retransmission and PLI in both directions. Loopback only.
//   node werift_interop.mjs PROBE TREE
import { MediaStreamTrack } from 'werift';
import { loopbackWerift } from './loopback_peers.mjs';
import { Checks, Probe, sleep } from './probe.mjs';

const [program, tree = 'native'] = process.argv.slice(2);
const c = new Checks();

const loopbackOnly = (sdp) => sdp.split('\r\n').filter((l) => !l.startsWith('a=candidate:') || / 127\.0\.0\.1 /.test(l)).join('\r\n');

async function scenario(name, { weriftOffers, lite = false }) {
  const pc = loopbackWerift({ lite });
  const probe = new Probe(program, ['--role', weriftOffers ? 'answer' : 'offer', '--drop-every', '30'], tree, name);
  const counts = { audio: 0, video: 0, plisToWerift: 0, nacksToWerift: 0 };
  const receivers = {};
  const senders = {};
  pc.onTrack.subscribe((track) => {
    const tr = pc.getTransceivers().find((t) => t.receiver.track === track || t.receiver.tracks?.includes(track));
    const kind = track.kind;
    if (tr) receivers[kind] = tr.receiver;
    track.onReceiveRtp.subscribe((rtp) => {
      counts[kind]++;
      const sender = senders[kind];
      if (sender) sender.writeRtp(rtp);
    });
  });
  const addLocal = (kind) => {
    const track = new MediaStreamTrack({ kind });
    const t = pc.addTransceiver(track, { direction: 'sendrecv' });
    senders[kind] = track;
    t.sender.onPictureLossIndication.subscribe(() => counts.plisToWerift++);
    t.sender.onGenericNack.subscribe(() => counts.nacksToWerift++);
  };
  const t0 = Date.now();
  if (weriftOffers) {
    addLocal('audio');
    addLocal('video');
    const offer = await pc.createOffer();
    await pc.setLocalDescription(offer);
    const answered = probe.waitFor((m) => m.type === 'answer', 10000, 'answer');
    probe.send({ type: 'offer', sdp: loopbackOnly(pc.localDescription.sdp) });
    const a = await answered;
    await pc.setRemoteDescription({ type: 'answer', sdp: a.sdp });
  } else {
    const o = await probe.waitFor((m) => m.type === 'offer', 10000, 'offer');
    await pc.setRemoteDescription({ type: 'offer', sdp: o.sdp });
    for (const t of pc.getTransceivers()) {
      const track = new MediaStreamTrack({ kind: t.kind });
      t.sender.replaceTrack(track);
      t.setDirection('sendrecv');
      senders[t.kind] = track;
      t.sender.onPictureLossIndication.subscribe(() => counts.plisToWerift++);
      t.sender.onGenericNack.subscribe(() => counts.nacksToWerift++);
    }
    const answer = await pc.createAnswer();
    await pc.setLocalDescription(answer);
    probe.send({ type: 'answer', sdp: loopbackOnly(pc.localDescription.sdp) });
  }
  probe.on((m) => {
    if (m.type === 'candidate' && m.candidate) pc.addIceCandidate({ candidate: m.candidate, sdpMid: m.mid }).catch(() => {});
  });
  try {
    await probe.waitFor((m) => m.type === 'pair', 15000, 'connected');
    c.check(`${name}: connected`, true);
    console.log(`${name}: connected in ${Date.now() - t0} ms over ${probe.pair}`);
  } catch (e) {
    c.check(`${name}: connected`, false, e.message);
  }
  await sleep(2500);
  // PLI both ways.
  probe.send({ type: 'pli' });
  const vr = receivers.video;
  if (vr && vr.track?.ssrc) await vr.sendRtcpPLI(vr.track.ssrc).catch(() => {});
  await sleep(1500);
  const mine = await probe.stats().catch(() => ({}));
  console.log(`${name}: probe ${JSON.stringify(mine)} werift ${JSON.stringify(counts)}`);
  c.check(`${name}: werift receives our audio and video`, counts.audio > 100 && counts.video > 50, JSON.stringify(counts));
  c.check(`${name}: we decode the echoed VP8`, mine.framesDecoded > 20, JSON.stringify(mine));
  c.check(`${name}: we decode the echoed Opus`, mine.audioDecoded > 100, JSON.stringify(mine));
  c.check(`${name}: werift NACKs our losses and we retransmit`, mine.retransmitted > 0, JSON.stringify(mine));
  c.check(`${name}: our PLI reaches werift`, counts.plisToWerift > 0, JSON.stringify(counts));
  c.check(`${name}: werift's PLI reaches us`, mine.plisReceived > 0, JSON.stringify(mine));
  // A lite agent never checks or nominates: the pair exists only because we controlled.
  if (lite) c.check(`${name}: we nominated as controlling agent`, pc.iceConnectionState === 'connected' &&
    /^host 127\.0\.0\.1/.test(probe.pair || ''), `${pc.iceConnectionState} ${probe.pair}`);
  const code = await probe.quit();
  c.check(`${name}: probe exits cleanly`, code === 0, `code ${code}`);
  await pc.close();
}

await scenario('werift offers', { weriftOffers: true });
await scenario('we offer', { weriftOffers: false });
await scenario('ice-lite werift offers', { weriftOffers: true, lite: true });
c.finish();
