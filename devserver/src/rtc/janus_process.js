// Starts Debian's Janus gateway for the stand-in media server: a configuration folder of the run's
// own (from devserver/janus/*.jcfg.in), the WebSocket API on a free loopback port, an RTP port range
// of its own. ICE gathers on the interface IVRA_JANUS_IFACE names (tests run in a network
// namespace whose veth interface carries a loopback-range address, since Janus gathers no
// candidates on loopback interfaces).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const TEMPLATES = path.resolve(here, '../../janus');

function janusLibDir() {
  const candidates = ['/usr/lib/x86_64-linux-gnu/janus', '/usr/lib/aarch64-linux-gnu/janus', '/usr/lib/i386-linux-gnu/janus', '/usr/lib/janus'];
  for (const c of candidates) if (fs.existsSync(path.join(c, 'plugins'))) return c;
  for (const d of fs.readdirSync('/usr/lib')) {
    const c = path.join('/usr/lib', d, 'janus');
    if (fs.existsSync(path.join(c, 'plugins'))) return c;
  }
  throw new Error('Janus plugins not found (Debian package janus)');
}

export async function freePort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

function canConnect(port) {
  return new Promise((resolve) => {
    const c = net.connect({ host: '127.0.0.1', port });
    c.once('connect', () => { c.destroy(); resolve(true); });
    c.once('error', () => resolve(false));
  });
}

// Returns { url, dir, logFile, stop() }. rtpRange defaults to 50 ports chosen from the pid.
export async function startJanus({ iface = process.env.IVRA_JANUS_IFACE || '', debugLevel = 3, rtpBase } = {}) {
  const lib = janusLibDir();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ivra-janus-'));
  const wsPort = await freePort();
  const base = rtpBase || 20000 + (process.pid % 400) * 50;
  const vars = {
    '@CONFIG@': dir, '@PLUGINS@': path.join(lib, 'plugins'), '@TRANSPORTS@': path.join(lib, 'transports'),
    '@EVENTS@': path.join(lib, 'events'), '@LOGGERS@': path.join(lib, 'loggers'), '@DEBUG_LEVEL@': String(debugLevel),
    '@RTP_RANGE@': `${base}-${base + 49}`, '@WS_PORT@': String(wsPort),
    '@ICE_ENFORCE@': iface ? `ice_enforce_list = "${iface.replace(/[^A-Za-z0-9_.,-]/g, '')}"` : '',
  };
  for (const f of fs.readdirSync(TEMPLATES).filter((n) => n.endsWith('.jcfg.in'))) {
    let text = fs.readFileSync(path.join(TEMPLATES, f), 'utf8');
    for (const [k, v] of Object.entries(vars)) text = text.replaceAll(k, v);
    fs.writeFileSync(path.join(dir, f.slice(0, -3)), text);
  }
  const logFile = path.join(dir, 'janus.log');
  const child = spawn('janus', ['-C', path.join(dir, 'janus.jcfg'), '-F', dir, '-N', '-L', logFile],
    { stdio: ['ignore', 'ignore', 'ignore'] });
  let exited = false;
  const exit = new Promise((r) => child.once('exit', () => { exited = true; r(); }));
  const deadline = Date.now() + 10000;
  while (!(await canConnect(wsPort))) {
    if (exited || Date.now() > deadline) {
      const log = fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').split('\n').slice(-30).join('\n') : '';
      child.kill('SIGKILL');
      throw new Error(`Janus did not start:\n${log}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  const stop = async () => {
    if (!exited) {
      child.kill('SIGTERM');
      await Promise.race([exit, new Promise((r) => setTimeout(r, 3000))]);
      if (!exited) child.kill('SIGKILL');
    }
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return { url: `ws://127.0.0.1:${wsPort}`, dir, logFile, pid: child.pid, stop };
}
