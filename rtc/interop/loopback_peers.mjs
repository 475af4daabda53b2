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
