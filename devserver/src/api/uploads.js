// Profile photos of the simulated members: GET /uploads/portraits/<name>.png draws a 96 x 96 PNG
// portrait (a head-and-shoulders figure on a background coloured by the name), so the room's
// portrait path has real pictures to fetch.
import crypto from 'node:crypto';
import zlib from 'node:zlib';

const SIZE = 96;
const NAME = /^[a-z0-9-]{1,32}\.png$/;

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An RGB PNG of SIZE x SIZE from a pixel function (x, y) -> [r, g, b].
export function encodePng(pixel) {
  const rows = Buffer.alloc(SIZE * (1 + SIZE * 3));
  for (let y = 0; y < SIZE; y++) {
    const row = y * (1 + SIZE * 3);
    for (let x = 0; x < SIZE; x++) rows.set(pixel(x, y), row + 1 + x * 3);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(SIZE, 0);
  ihdr.writeUInt32BE(SIZE, 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

export function portrait(name) {
  const h = crypto.createHash('sha256').update(name).digest();
  const base = [80 + (h[0] % 140), 60 + (h[1] % 140), 90 + (h[2] % 140)];
  const figure = [250, 244, 236];
  return encodePng((x, y) => {
    const head = (x - 48) ** 2 + (y - 38) ** 2 < 17 ** 2;
    const body = y > 58 && ((x - 48) / 34) ** 2 + ((y - 100) / 40) ** 2 < 1;
    if (head || body) return figure;
    const shade = 1 - y / (SIZE * 2.2);
    return base.map((c) => Math.round(c * shade));
  });
}

export default async function uploads(app) {
  const cache = new Map();
  app.get('/uploads/portraits/:file', async (request, reply) => {
    const file = request.params.file;
    if (!NAME.test(file)) return reply.code(404).send({ ok: false, error: 'not-found' });
    if (!cache.has(file)) cache.set(file, portrait(file.slice(0, -4)));
    return reply.type('image/png').send(cache.get(file));
  });
}
