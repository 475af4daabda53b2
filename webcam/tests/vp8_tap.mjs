// What the media server relays of the cameras: Janus forwards each camera publisher's video as
// plain RTP to this UDP listener (the stand-in's /__control/rtc/tap). The VP8 frames are put
// together from their RTP payloads (RFC 7741 descriptors) and each is checked for the trailer of an
// encrypted frame (tag, 12-byte IV, the IV length 12 and key index 0 at its end, after the clear
// VP8 header). The summary, per RTP stream and in all, is written to OUT every second:
// {"frames", "plain", "streams": {ssrc: {"frames", "plain"}}}.
// Usage: node vp8_tap.mjs PORT_FILE OUT   (the chosen port is written to PORT_FILE)
import dgram from 'node:dgram';
import fs from 'node:fs';

const [portFile, out] = process.argv.slice(2);
const streams = new Map(); // ssrc -> { frames, plain, parts, timestamp }
const socket = dgram.createSocket('udp4');

// 10 clear bytes of a key frame, 3 of an inter frame, then the ciphertext and the 30-byte trailer.
function looksEncrypted(frame) {
  const clear = frame[0] & 1 ? 3 : 10;
  return frame.length >= clear + 30 && frame[frame.length - 2] === 12 && frame[frame.length - 1] === 0;
}

function finish(s) {
  if (!s.parts.length) return;
  const frame = Buffer.concat(s.parts);
  s.parts = [];
  if (!frame.length) return;
  s.frames += 1;
  if (!looksEncrypted(frame)) s.plain += 1;
}

socket.on('message', (pkt) => {
  if (pkt.length < 12 || pkt[0] >> 6 !== 2) return;
  const csrc = pkt[0] & 0x0f;
  let at = 12 + 4 * csrc;
  if (pkt[0] & 0x10) {
    if (pkt.length < at + 4) return;
    at += 4 + 4 * pkt.readUInt16BE(at + 2);
  }
  let end = pkt.length;
  if (pkt[0] & 0x20) end -= pkt[pkt.length - 1];
  if (at >= end) return;
  const marker = (pkt[1] & 0x80) !== 0;
  const timestamp = pkt.readUInt32BE(4);
  const ssrc = pkt.readUInt32BE(8);
  // The VP8 payload descriptor.
  const first = pkt[at];
  const start = (first & 0x10) !== 0 && (first & 0x07) === 0;
  let p = at + 1;
  if (first & 0x80) {
    const ext = pkt[p++];
    if (ext & 0x80) p += pkt[p] & 0x80 ? 2 : 1;
    if (ext & 0x40) p += 1;
    if (ext & 0x30) p += 1;
  }
  if (p > end) return;
  let s = streams.get(ssrc);
  if (!s) streams.set(ssrc, (s = { frames: 0, plain: 0, parts: [], timestamp }));
  if (start || timestamp !== s.timestamp) {
    s.parts = [];
    s.timestamp = timestamp;
  }
  s.parts.push(pkt.subarray(p, end));
  if (marker) finish(s);
});

function write() {
  const summary = { frames: 0, plain: 0, streams: {} };
  for (const [ssrc, s] of streams) {
    summary.frames += s.frames;
    summary.plain += s.plain;
    summary.streams[ssrc] = { frames: s.frames, plain: s.plain };
  }
  fs.writeFileSync(`${out}.tmp`, JSON.stringify(summary));
  fs.renameSync(`${out}.tmp`, out);
}

socket.bind(0, '127.0.0.1', () => {
  fs.writeFileSync(portFile, String(socket.address().port));
  setInterval(write, 1000);
});
process.on('SIGTERM', () => {
  write();
  process.exit(0);
});
