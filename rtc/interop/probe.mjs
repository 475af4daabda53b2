// Runs the library's peer probe (natively or under Wine) and exchanges JSON lines with it.
import { spawn } from 'node:child_process';
import { join } from 'node:path';

export class Probe {
  constructor(program, args, tree, name = 'probe') {
    const root = process.env.IVRA_SOURCE_ROOT;
    const [cmd, cmdArgs] = tree === 'win32'
      ? [join(root, 'rtc', 'interop', 'wine-pipe.sh'), [program, ...args]] : [program, args];
    this.name = name;
    this.child = spawn(cmd, cmdArgs, { stdio: ['pipe', 'pipe', 'pipe'] });
    this.handlers = [];
    this.lastStats = null;
    this.states = [];
    this.exited = new Promise((r) => this.child.on('exit', (code) => r(code)));
    let partial = '';
    this.child.stdout.on('data', (d) => {
      partial += d;
      let i;
      while ((i = partial.indexOf('\n')) >= 0) {
        const line = partial.slice(0, i).replace(/\r$/, '');
        partial = partial.slice(i + 1);
        let msg;
        try { msg = JSON.parse(line); } catch { continue; }
        if (msg.type === 'stats') this.lastStats = msg;
        if (msg.type === 'state') this.states.push(msg.state);
        if (msg.type === 'pair') this.pair = msg.pair;
        if (msg.type === 'error') console.log(`${this.name} error: ${msg.text}`);
        for (const h of this.handlers) h(msg);
      }
    });
    this.child.stderr.on('data', (d) => { if (process.env.IVRA_RTC_PROBE_LOG) process.stderr.write(d); });
  }
  on(fn) { this.handlers.push(fn); }
  send(msg) { if (this.child.stdin.writable) this.child.stdin.write(JSON.stringify(msg) + '\n'); }
  waitFor(pred, ms, what) {
    return new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error(`${this.name}: timed out waiting for ${what}`)), ms);
      const check = (msg) => { if (pred(msg)) { clearTimeout(t); resolve(msg); } };
      this.handlers.push(check);
    });
  }
  async stats(ms = 5000) {
    const p = this.waitFor((m) => m.type === 'stats', ms, 'stats');
    this.send({ type: 'stats' });
    return p;
  }
  async quit() {
    this.send({ type: 'quit' });
    const t = setTimeout(() => this.child.kill('SIGKILL'), 8000);
    const code = await this.exited;
    clearTimeout(t);
    return code;
  }
}

export class Checks {
  constructor() { this.passed = 0; this.failed = 0; }
  check(name, ok, detail = '') {
    if (ok) this.passed++; else this.failed++;
    console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${ok ? '' : ' ' + detail}`);
  }
  finish() {
    console.log(`${this.passed} passed, ${this.failed} failed`);
    process.exit(this.failed ? 1 : 0);
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
