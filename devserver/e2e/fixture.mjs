// Fixtures of the media-server end-to-end tests: the stand-in (with a Janus of its own) as a child
// process that can be stopped and started again on the same port, and lk_probe participants
// (native or under Wine) driven over a WebSocket control channel. Loopback only.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';

const here = path.dirname(fileURLToPath(import.meta.url));
export const DEVSERVER = path.resolve(here, '..');
export const ROOT = path.resolve(DEVSERVER, '..');
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Checks {
  constructor(prefix = '') { this.passed = 0; this.failed = 0; this.prefix = prefix; }
  check(name, ok, detail = '') {
    if (ok) this.passed++; else this.failed++;
    console.log(`${ok ? 'PASS' : 'FAIL'} ${this.prefix}${name}${ok ? '' : ' ' + detail}`);
    return ok;
  }
}

// The stand-in with the media server. The API key pair is fixed for the fixture's life, so tokens
// stay valid across a restart.
export class MediaServerProcess {
  constructor({ pingInterval = 5, pingTimeout = 15 } = {}) {
    this.env = { ...process.env, IVRA_LIVEKIT_API_KEY: `APIe2e${crypto.randomBytes(4).toString('hex')}`,
      IVRA_LIVEKIT_API_SECRET: crypto.randomBytes(24).toString('base64url') };
    this.pingArgs = ['--ping-interval', String(pingInterval), '--ping-timeout', String(pingTimeout)];
    this.httpPort = 0;
    this.logs = [];
  }

  async start() {
    const args = [path.join(DEVSERVER, 'src', 'start.js'), '--janus', ...this.pingArgs];
    if (this.httpPort) args.push('--http-port', String(this.httpPort));
    const child = spawn(process.execPath, args, { env: { ...this.env, IVRA_MEDIA_LOG: '1' }, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    this.child = child;
    this.exited = new Promise((r) => child.once('exit', r));
    child.stderr.on('data', (d) => this.logs.push(String(d)));
    const info = await new Promise((resolve, reject) => {
      let out = '';
      const t = setTimeout(() => reject(new Error(`devserver did not start: ${this.logs.join('')}`)), 20000);
      child.stdout.on('data', (d) => {
        out += d;
        const m = /IVRA_DEVSERVER (\{.*\})/.exec(out);
        if (m) { clearTimeout(t); resolve(JSON.parse(m[1])); }
      });
      child.once('exit', (code) => { clearTimeout(t); reject(new Error(`devserver exited (${code}): ${this.logs.join('')}`)); });
    });
    this.httpPort = info.http;
    this.base = `http://127.0.0.1:${info.http}`;
    this.wsUrl = `ws://127.0.0.1:${info.http}`;
    return info;
  }

  // SIGTERM to the whole process group (the server and its Janus).
  async stop() {
    if (!this.child || this.child.exitCode !== null) return;
    try { process.kill(-this.child.pid, 'SIGTERM'); } catch { return; }
    const done = await Promise.race([this.exited.then(() => true), sleep(5000).then(() => false)]);
    if (!done) try { process.kill(-this.child.pid, 'SIGKILL'); } catch { /* gone */ }
    await sleep(200);
  }

  async control(pathname, body) {
    const r = await fetch(this.base + pathname, body === undefined ? {} : {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
    return r.json();
  }

  async token(room, identity, extra = {}) {
    const r = await this.control('/__control/rtc/token', { room, identity, ...extra });
    if (!r.ok) throw new Error(`token: ${JSON.stringify(r)}`);
    return r.token;
  }
}

// The control channel every probe of a run connects to.
export class ProbeHub {
  async start() {
    this.wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
    await new Promise((r) => this.wss.once('listening', r));
    this.url = `ws://127.0.0.1:${this.wss.address().port}`;
    this.waiting = new Map();
    this.wss.on('connection', (ws, req) => {
      const name = new URL(req.url, 'http://x').searchParams.get('name');
      const w = this.waiting.get(name);
      if (w) { this.waiting.delete(name); w(ws); } else ws.close();
    });
  }
  expect(name) { return new Promise((r) => this.waiting.set(name, r)); }
  close() { for (const c of this.wss.clients) c.terminate(); this.wss.close(); }
}

// Windows programs get a Z:\ path.
export function hostPath(p, tree) {
  return tree === 'win32' ? 'Z:' + p.replaceAll('/', '\\') : p;
}

export class Probe {
  static async start(hub, program, tree, name, env = {}) {
    const p = new Probe(name);
    const connected = hub.expect(name);
    const url = `${hub.url}/?name=${encodeURIComponent(name)}`;
    const [cmd, args] = tree === 'win32' ? [path.join(ROOT, 'tools', 'wine-run.sh'), [program, '--control', url]]
      : [program, ['--control', url]];
    p.stderrFile = path.join(os.tmpdir(), `lk-probe-${process.pid}-${name}.log`);
    const err = fs.openSync(p.stderrFile, 'w');
    // Under Wine the runner hands the program's output over on exit, on its own stdout.
    p.child = spawn(cmd, args, { stdio: ['ignore', err, err], env: { ...process.env, ...env } });
    fs.closeSync(err);
    p.exited = new Promise((r) => p.child.once('exit', r));
    const ws = await Promise.race([connected, sleep(tree === 'win32' ? 60000 : 15000).then(() => null)]);
    if (!ws) throw new Error(`probe ${name} did not connect`);
    p.ws = ws;
    ws.on('message', (d) => {
      let m;
      try { m = JSON.parse(String(d)); } catch { return; }
      m.at = Date.now();
      p.events.push(m);
      if (process.env.IVRA_E2E_TRACE) console.log(`  ${name}: ${JSON.stringify(m)}`);
      for (const h of [...p.handlers]) h(m);
    });
    return p;
  }

  constructor(name) { this.name = name; this.events = []; this.handlers = []; }
  send(cmd) { if (this.ws.readyState === this.ws.OPEN) this.ws.send(JSON.stringify(cmd)); }

  // The first event (already received or coming) that matches, after index `from`.
  waitFor(pred, ms, what, from = 0) {
    const found = this.events.slice(from).find(pred);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const h = (m) => { if (pred(m)) { clearTimeout(t); this.handlers.splice(this.handlers.indexOf(h), 1); resolve(m); } };
      const t = setTimeout(() => { this.handlers.splice(this.handlers.indexOf(h), 1); reject(new Error(`${this.name}: timed out waiting for ${what}`)); }, ms);
      this.handlers.push(h);
    });
  }
  count(pred) { return this.events.filter(pred).length; }

  async stats() {
    const from = this.events.length;
    this.send({ cmd: 'stats' });
    return this.waitFor((m) => m.ev === 'stats', 5000, 'stats', from);
  }

  async quit() {
    this.send({ cmd: 'quit' });
    const t = setTimeout(() => this.child.kill('SIGKILL'), 10000);
    const code = await this.exited;
    clearTimeout(t);
    return code;
  }

  stderr() { try { return fs.readFileSync(this.stderrFile, 'utf8'); } catch { return ''; } }
  cleanup() { try { fs.rmSync(this.stderrFile); } catch { /* gone */ } }
}
