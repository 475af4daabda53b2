// What the loopback interop scripts share: a free UDP port, werift configured for loopback with
// Opus and VP8 (NACK and PLI feedback), and Debian's coturn started on loopback with its log kept.
import { spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { RTCPeerConnection, RTCRtpCodecParameters } from 'werift';
import { sleep } from './probe.mjs';

export async function freeUdpPort() {
  const s = createSocket('udp4');
  await new Promise((r) => s.bind(0, '127.0.0.1', r));
  const p = s.address().port;
  s.close();
  return p;
}

export function loopbackWerift({ lite = false } = {}) {
  return new RTCPeerConnection({
    codecs: {
      audio: [new RTCRtpCodecParameters({ mimeType: 'audio/opus', clockRate: 48000, channels: 2, payloadType: 111 })],
      video: [new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000, payloadType: 96,
        rtcpFeedback: [{ type: 'nack' }, { type: 'nack', parameter: 'pli' }] })],
    },
    iceInterfaceAddresses: { udp4: '127.0.0.1' },
    iceAdditionalHostAddresses: ['127.0.0.1'],
    iceUseIpv6: false,
    iceLite: lite,
  });
}

// coturn listening on 127.0.0.1:port with the given options, waited for until its log matches
// ready. log() is everything it wrote so far; stop() ends it and removes its folder.
export async function startCoturn(port, options, ready) {
  const dir = mkdtempSync(join(tmpdir(), 'ivra-coturn-'));
  const server = spawn('turnserver', ['-n', '--listening-ip=127.0.0.1', `--listening-port=${port}`, ...options,
    '--no-tls', '--no-dtls', '--no-tcp', '--no-cli', '--log-file=stdout', '--simple-log',
    `--pidfile=${join(dir, 'turn.pid')}`, `--db=${join(dir, 'turndb')}`, '--no-software-attribute'],
  { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  server.stdout.on('data', (d) => { log += d; });
  server.stderr.on('data', (d) => { log += d; });
  const exited = new Promise((r) => server.on('close', r));
  for (let i = 0; i < 50 && !ready.test(log); i++) await sleep(100);
  return {
    log: () => log,
    async stop() {
      server.kill('SIGTERM');
      await Promise.race([exited, sleep(3000)]);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// werift echoes every RTP packet it receives back on its own track of that kind; counts[kind]
// counts them. Returns the senders map the caller fills as werift's tracks get their senders.
export function echoEveryTrack(pc, counts) {
  const senders = {};
  pc.onTrack.subscribe((track) => track.onReceiveRtp.subscribe((rtp) => {
    counts[track.kind]++;
    senders[track.kind]?.writeRtp(rtp);
  }));
  return senders;
}

// After three more seconds of media: werift got audio and video, we decoded its echo, and the probe
// quits cleanly. what names the path in the check captions (" through the relay", or "").
export async function checkEchoAndQuit(c, probe, counts, what = '') {
  await sleep(3000);
  const mine = await probe.stats().catch(() => ({}));
  console.log(`probe ${JSON.stringify(mine)} werift ${JSON.stringify(counts)}`);
  c.check(`werift receives audio and video${what}`, counts.audio > 50 && counts.video > 20, JSON.stringify(counts));
  c.check(`we decode the echo${what}`, mine.framesDecoded > 10 && mine.audioDecoded > 50, JSON.stringify(mine));
  const code = await probe.quit();
  c.check('probe exits cleanly', code === 0, `code ${code}`);
}
