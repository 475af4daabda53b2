// Starts the whole stand-in on 127.0.0.1: the REST API over HTTP and HTTPS (test CA), and the raw
// transport servers (plain, TLS with the good certificate, TLS for another host name, TLS from an
// untrusted root). Ports are picked by the system unless given.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { storeRelease } from './api/app.js';
import { mediaStoreOf } from './api/private_media.js';
import { buildApiApp } from './api_app.js';
import { openDatabase } from './db.js';
import { createRawServer } from './raw.js';
import { JanusBridge } from './rtc/janus_bridge.js';
import { startJanus } from './rtc/janus_process.js';
import { MediaServer } from './rtc/media_server.js';
import { createTokenKeys } from './rtc/tokens.js';
import { createState } from './state.js';

export const HOST = '127.0.0.1';
const here = path.dirname(fileURLToPath(import.meta.url));
export const DEFAULT_TLS_DIR = path.resolve(here, '../../build/devserver-tls');

function readPair(dir, name) {
  const cert = path.join(dir, `${name}.pem`);
  const key = path.join(dir, `${name}-key.pem`);
  if (!fs.existsSync(cert) || !fs.existsSync(key))
    throw new Error(`test certificate ${cert} missing: run tools/setup.sh (or devserver/tools/make-test-certs.sh)`);
  return { cert: fs.readFileSync(cert), key: fs.readFileSync(key) };
}

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, HOST, () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

// release: { version, file } offers that installer as the Windows release from the start.
// media: undefined (no media server), { janus: true } (start a Janus of its own) or
// { janusUrl } (use a running one); pingInterval / pingTimeout (seconds) go into every join.
// privateText: the encrypted text transport of private chats is offered from the start, as the
// service offers it (otherwise only once POST /__control/private-media/capabilities asks for it).
export async function startDevServer({ tlsDir = DEFAULT_TLS_DIR, dbFile = ':memory:', ports = {}, release, media,
  privateText = false } = {}) {
  const good = readPair(tlsDir, 'server');
  const db = openDatabase(dbFile);
  if (release) storeRelease(db, release.version, fs.readFileSync(release.file));
  const state = createState();
  if (privateText) mediaStoreOf(state).capabilities = { encryptedTextTransport: true };
  let janusProcess = null;
  if (media) {
    if (!media.janusUrl) janusProcess = await startJanus({ iface: media.iface });
    const janus = await JanusBridge.connect(media.janusUrl || janusProcess.url);
    state.media = new MediaServer({ keys: createTokenKeys(), janus, log: media.log, pingInterval: media.pingInterval,
      pingTimeout: media.pingTimeout });
  }

  const http = buildApiApp({ db, state, label: 'http' });
  const https = buildApiApp({ db, state, label: 'https', https: good });
  const raw = {
    raw: createRawServer({ state, label: 'raw' }),
    rawTls: createRawServer({ state, label: 'rawTls', tlsOptions: { ...good, minVersion: 'TLSv1.2' } }),
    wrongHost: createRawServer({ state, label: 'wrongHost', tlsOptions: readPair(tlsDir, 'wronghost') }),
    untrusted: createRawServer({ state, label: 'untrusted', tlsOptions: readPair(tlsDir, 'untrusted') }),
  };

  if (state.media) {
    state.media.attach(http.server);
    state.media.attach(https.server);
  }

  const result = { caFile: path.join(tlsDir, 'ca.pem') };
  if (janusProcess) result.janusPid = janusProcess.pid;
  await http.listen({ host: HOST, port: ports.http || 0 });
  result.http = http.server.address().port;
  await https.listen({ host: HOST, port: ports.https || 0 });
  result.https = https.server.address().port;
  for (const [name, server] of Object.entries(raw)) result[name] = await listen(server, ports[name] || 0);

  const close = async () => {
    if (state.media) {
      await state.media.close();
      await state.media.janus.close();
    }
    if (janusProcess) await janusProcess.stop();
    for (const server of Object.values(raw)) {
      server.closeAll();
      await new Promise((r) => server.close(() => r()));
    }
    await http.close();
    await https.close();
    db.close();
  };
  return { ports: result, state, db, close };
}
