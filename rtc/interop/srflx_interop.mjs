// A server-reflexive candidate from Debian's coturn as a STUN server on loopback: the probe asks
// coturn for its mapped address, werift is told only that candidate, and media flows through it.
// On loopback the mapped address is the host address itself, so connecting proves little; the
// checks are that the candidate is of type srflx with the host as its related address, that
// coturn logged the binding request from that host port, and that werift's nominated pair has the
// srflx candidate as its remote end.
//   node srflx_interop.mjs PROBE TREE
import { MediaStreamTrack } from 'werift';
import { checkEchoAndQuit, echoEveryTrack, freeUdpPort, loopbackWerift, startCoturn } from './loopback_peers.mjs';
import { Checks, Probe } from './probe.mjs';

const [program, tree = 'native'] = process.argv.slice(2);
const c = new Checks();

// "candidate:... 127.0.0.1 5000 typ srflx raddr 127.0.0.1 rport 5000" -> its fields.
function fields(candidate) {
  const w = candidate.split(' ');
  const at = (k) => { const i = w.indexOf(k); return i >= 0 ? w[i + 1] : undefined; };
  return { ip: w[4], port: Number(w[5]), type: at('typ'), raddr: at('raddr'), rport: Number(at('rport')) };
}

const port = await freeUdpPort();
// STUN only; -v with --log-binding logs each binding request with the client's address.
const stun = await startCoturn(port, ['-v', '--stun-only', '--log-binding'], /UDP listener opened/i);

try {
  const pc = loopbackWerift();
  const counts = { audio: 0, video: 0 };
  const senders = echoEveryTrack(pc, counts);
  const probe = new Probe(program, ['--role', 'offer', '--stun', `stun:127.0.0.1:${port}`], tree, 'srflx');
  const candidates = [];
  let answered = false;
  const withheld = [];
  const tell = (m) => pc.addIceCandidate({ candidate: m.candidate, sdpMid: m.mid }).catch(() => {});
  probe.on((m) => {
    if (m.type !== 'candidate') return;
    candidates.push(m.candidate);
    // werift learns the server-reflexive candidate only; candidates before its description wait.
    if (fields(m.candidate).type !== 'srflx') return;
    if (answered) tell(m); else withheld.push(m);
  });
  const o = await probe.waitFor((m) => m.type === 'offer', 10000, 'offer');
  const offer = o.sdp.split('\r\n').filter((l) => !l.startsWith('a=candidate:') || / typ srflx/.test(l)).join('\r\n');
  await pc.setRemoteDescription({ type: 'offer', sdp: offer });
  for (const t of pc.getTransceivers()) {
    const track = new MediaStreamTrack({ kind: t.kind });
    t.sender.replaceTrack(track);
    t.setDirection('sendrecv');
    senders[t.kind] = track;
  }
  await pc.setLocalDescription(await pc.createAnswer());
  answered = true;
  for (const m of withheld.splice(0)) tell(m);
  const sdp = pc.localDescription.sdp.split('\r\n').filter((l) => !l.startsWith('a=candidate:') || / 127\.0\.0\.1 /.test(l)).join('\r\n');
  probe.send({ type: 'answer', sdp });
  try {
    await probe.waitFor((m) => m.type === 'pair', 15000, 'connected');
    c.check('connected', true);
  } catch (e) {
    c.check('connected', false, e.message);
  }
  console.log(`pair ${probe.pair}; our candidates ${JSON.stringify(candidates)}`);

  const srflx = candidates.map(fields).filter((f) => f.type === 'srflx');
  const hosts = candidates.map(fields).filter((f) => f.type === 'host');
  const s = srflx[0] || {};
  c.check('one server-reflexive candidate, the host as its related address', srflx.length === 1 &&
    s.raddr === '127.0.0.1' && hosts.some((h) => h.ip === s.raddr && h.port === s.rport), JSON.stringify(candidates));
  c.check('on loopback it maps to the host address itself', s.ip === '127.0.0.1' && s.port === s.rport, JSON.stringify(s));
  c.check('coturn answered a binding request from that host port',
    stun.log().includes(`remote addr 127.0.0.1:${s.rport}`) && /incoming packet BINDING processed, success/.test(stun.log()),
    stun.log().split('\n').filter((l) => /remote addr|BINDING/.test(l)).join(' | '));
  c.check('our selected pair starts at the candidate\'s base', (probe.pair || '').startsWith(`host 127.0.0.1:${s.rport} -> `), probe.pair);
  const nominated = pc.iceTransports[0]?.connection?.nominated?.remoteCandidate;
  c.check('werift nominated the server-reflexive candidate', nominated?.type === 'srflx' &&
    nominated.port === s.port && nominated.relatedPort === s.rport, JSON.stringify(nominated));

  await checkEchoAndQuit(c, probe, counts);
  await pc.close();
} finally {
  await stun.stop();
  if (c.failed) console.log(stun.log().split('\n').slice(-30).join('\n'));
}
c.finish();
