// A TURN-relayed connection through Debian's coturn on loopback: the probe gathers only relayed
// candidates (UDP allocation with long-term credentials, permissions, send and data indications)
// and talks to werift through the relay; media flows both ways.
//   node turn_interop.mjs PROBE TREE
import { MediaStreamTrack } from 'werift';
import { checkEchoAndQuit, echoEveryTrack, freeUdpPort, loopbackWerift, startCoturn } from './loopback_peers.mjs';
import { Checks, Probe } from './probe.mjs';

const [program, tree = 'native'] = process.argv.slice(2);
const c = new Checks();

const port = await freeUdpPort();
const relayBase = 40000 + (process.pid % 200) * 100;
const turn = await startCoturn(port, ['--relay-ip=127.0.0.1', `--min-port=${relayBase}`, `--max-port=${relayBase + 99}`,
  '--lt-cred-mech', '--user=ivra:secret', '--realm=ivra.test', '--fingerprint', '--no-tcp-relay', '--allow-loopback-peers'],
/listener opened|Total UDP servers/i);

try {
  const pc = loopbackWerift();
  const counts = { audio: 0, video: 0 };
  const senders = echoEveryTrack(pc, counts);
  const probe = new Probe(program, ['--role', 'offer', '--turn', `turn:127.0.0.1:${port}?transport=udp`, 'ivra', 'secret',
    '--relay'], tree, 'turn');
  const candidates = [];
  probe.on((m) => {
    if (m.type === 'candidate') {
      candidates.push(m.candidate);
      pc.addIceCandidate({ candidate: m.candidate, sdpMid: m.mid }).catch(() => {});
    }
  });
  const o = await probe.waitFor((m) => m.type === 'offer', 10000, 'offer');
  await pc.setRemoteDescription({ type: 'offer', sdp: o.sdp });
  for (const t of pc.getTransceivers()) {
    const track = new MediaStreamTrack({ kind: t.kind });
    t.sender.replaceTrack(track);
    t.setDirection('sendrecv');
    senders[t.kind] = track;
  }
  await pc.setLocalDescription(await pc.createAnswer());
  const sdp = pc.localDescription.sdp.split('\r\n').filter((l) => !l.startsWith('a=candidate:') || / 127\.0\.0\.1 /.test(l)).join('\r\n');
  probe.send({ type: 'answer', sdp });
  try {
    await probe.waitFor((m) => m.type === 'pair', 15000, 'connected');
    c.check('connected', true);
  } catch (e) {
    c.check('connected', false, e.message);
  }
  console.log(`pair ${probe.pair}; our candidates ${JSON.stringify(candidates)}`);
  c.check('only relayed candidates signalled', candidates.length > 0 && candidates.every((x) => / typ relay/.test(x)), JSON.stringify(candidates));
  // The far end is werift's host address; when its check arrives before its candidate is
  // signalled, the same address is learnt as peer-reflexive first.
  c.check('selected pair is relayed through coturn', /^relay 127\.0\.0\.1:\d+ -> (host|prflx) 127\.0\.0\.1/.test(probe.pair || ''), probe.pair);
  await checkEchoAndQuit(c, probe, counts, ' through the relay');
  await pc.close();
} finally {
  await turn.stop();
  if (c.failed) console.log(turn.log().split('\n').slice(-30).join('\n'));
}
c.finish();
