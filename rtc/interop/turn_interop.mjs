// A TURN-relayed connection through Debian's coturn on loopback: the probe gathers only relayed
// candidates (UDP allocation with long-term credentials, permissions, send and data indications)
// and talks to werift through the relay; media flows both ways.
//   node turn_interop.mjs PROBE TREE
import { spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { RTCPeerConnection, RTCRtpCodecParameters, MediaStreamTrack } from 'werift';
import { Checks, Probe, sleep } from './probe.mjs';

const [program, tree = 'native'] = process.argv.slice(2);
const c = new Checks();

async function freeUdpPort() {
  const s = createSocket('udp4');
  await new Promise((r) => s.bind(0, '127.0.0.1', r));
  const p = s.address().port;
  s.close();
  return p;
}

const port = await freeUdpPort();
const dir = mkdtempSync(join(tmpdir(), 'ivra-turn-'));
const relayBase = 40000 + (process.pid % 200) * 100;
const turn = spawn('turnserver', ['-n', '--listening-ip=127.0.0.1', '--relay-ip=127.0.0.1', `--listening-port=${port}`,
  `--min-port=${relayBase}`, `--max-port=${relayBase + 99}`, '--lt-cred-mech', '--user=ivra:secret', '--realm=ivra.test',
  '--fingerprint', '--no-tls', '--no-dtls', '--no-tcp', '--no-tcp-relay', '--no-cli', '--allow-loopback-peers',
  '--log-file=stdout', '--simple-log', `--pidfile=${join(dir, 'turn.pid')}`, `--db=${join(dir, 'turndb')}`,
  '--no-software-attribute'], { stdio: ['ignore', 'pipe', 'pipe'] });
let turnLog = '';
turn.stdout.on('data', (d) => { turnLog += d; });
turn.stderr.on('data', (d) => { turnLog += d; });
const turnExit = new Promise((r) => turn.on('close', r));
for (let i = 0; i < 50 && !/listener opened|Total UDP servers/i.test(turnLog); i++) await sleep(100);

try {
  const pc = new RTCPeerConnection({
    codecs: {
      audio: [new RTCRtpCodecParameters({ mimeType: 'audio/opus', clockRate: 48000, channels: 2, payloadType: 111 })],
      video: [new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000, payloadType: 96,
        rtcpFeedback: [{ type: 'nack' }, { type: 'nack', parameter: 'pli' }] })],
    },
    iceInterfaceAddresses: { udp4: '127.0.0.1' },
    iceAdditionalHostAddresses: ['127.0.0.1'],
    iceUseIpv6: false,
  });
  const counts = { audio: 0, video: 0 };
  const senders = {};
  pc.onTrack.subscribe((track) => track.onReceiveRtp.subscribe((rtp) => {
    counts[track.kind]++;
    senders[track.kind]?.writeRtp(rtp);
  }));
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
  await sleep(3000);
  const mine = await probe.stats().catch(() => ({}));
  console.log(`probe ${JSON.stringify(mine)} werift ${JSON.stringify(counts)}`);
  c.check('werift receives audio and video through the relay', counts.audio > 50 && counts.video > 20, JSON.stringify(counts));
  c.check('we decode the echo through the relay', mine.framesDecoded > 10 && mine.audioDecoded > 50, JSON.stringify(mine));
  const code = await probe.quit();
  c.check('probe exits cleanly', code === 0, `code ${code}`);
  await pc.close();
} finally {
  turn.kill('SIGTERM');
  await Promise.race([turnExit, sleep(3000)]);
  if (c.failed) console.log(turnLog.split('\n').slice(-30).join('\n'));
}
c.finish();
