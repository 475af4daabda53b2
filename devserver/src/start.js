// Command line: starts the stand-in and reports its ports as one JSON line on stdout
// ("IVRA_DEVSERVER {...}") and, with --ports-file, in that file (written once all are listening).
//   --ports-file F   write the ports JSON to F
//   --db F           SQLite file (default: in memory)
//   --tls-dir D      test certificates (default: build/devserver-tls)
//   --parent-pid N   stop when process N is gone
//   --http-port P, --https-port P   fixed ports instead of free ones
//   --release F --release-version V  offer the installer F as Windows release V
//   --janus          with the media server (/rtc) over a Janus started for this run
//   --janus-url U    with the media server over the Janus at U (ws://...)
//   --ping-interval S, --ping-timeout S   keep-alive values of the media server's join (5, 15)
//   --simulate K[,K...]  simulated members and their gentle activity in those rooms (the variable
//                    IVRA_DEVSERVER_SIMULATE does the same; "1" means lobby-cafe)
//   --private-text   the encrypted text transport of private chats offered from the start, as the
//                    service offers it (IVRA_DEVSERVER_PRIVATE_TEXT=1 does the same); without it only
//                    after POST /__control/private-media/capabilities
// Stops on SIGTERM or SIGINT.
import fs from 'node:fs';

import { hubOf } from './room_hub.js';
import { startKnocking, startSimulation } from './room_sim.js';
import { DEFAULT_TLS_DIR, startDevServer } from './server.js';

const FLAGS = new Set(['janus', 'private-text']);

function args(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (!a.startsWith('--')) throw new Error(`unexpected argument ${a}`);
    out[a.slice(2)] = FLAGS.has(a.slice(2)) ? true : argv[++i];
  }
  return out;
}

const opt = args(process.argv.slice(2));
const server = await startDevServer({
  tlsDir: opt['tls-dir'] || DEFAULT_TLS_DIR,
  dbFile: opt.db || ':memory:',
  ports: { http: Number(opt['http-port']) || 0, https: Number(opt['https-port']) || 0 },
  release: opt.release ? { file: opt.release, version: opt['release-version'] || '' } : undefined,
  privateText: Boolean(opt['private-text']) || process.env.IVRA_DEVSERVER_PRIVATE_TEXT === '1',
  media: opt.janus || opt['janus-url'] ? {
    janusUrl: opt['janus-url'],
    pingInterval: Number(opt['ping-interval']) || 5,
    pingTimeout: Number(opt['ping-timeout']) || 15,
    log: process.env.IVRA_MEDIA_LOG ? (line) => process.stderr.write(`media: ${line}\n`) : undefined,
  } : undefined,
});
const simulate = opt.simulate || process.env.IVRA_DEVSERVER_SIMULATE || '';
if (simulate && simulate !== '0') {
  const keys = simulate === '1' ? ['lobby-cafe'] : simulate.split(',').map((k) => k.trim()).filter(Boolean);
  startSimulation(hubOf(server.db, server.state), keys);
  startKnocking(hubOf(server.db, server.state), 'gate-room');
}
const info = { ...server.ports, pid: process.pid };
if (opt['ports-file']) {
  fs.writeFileSync(`${opt['ports-file']}.tmp`, JSON.stringify(info));
  fs.renameSync(`${opt['ports-file']}.tmp`, opt['ports-file']);
}
process.stdout.write(`IVRA_DEVSERVER ${JSON.stringify(info)}\n`);

let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  await server.close();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (opt['parent-pid']) {
  const parent = Number(opt['parent-pid']);
  setInterval(() => {
    try {
      process.kill(parent, 0);
    } catch {
      stop();
    }
  }, 500).unref();
}
