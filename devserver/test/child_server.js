// Runs the stand-in in a child process, for tests whose input used to crash or hang the server: the
// test runner survives either, and every call has a time limit. Killed (SIGKILL) after the test.
import { spawn } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const startJs = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/start.js');

// nodeArgs go before the script (e.g. a small --max-old-space-size).
export async function withChildServer(t, { nodeArgs = [] } = {}) {
  const child = spawn(process.execPath, [...nodeArgs, startJs], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  t.after(() => child.kill('SIGKILL'));
  child.stderr.on('data', (d) => { err += d; });
  const ports = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the server did not start: ${err}`)), 60000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^IVRA_DEVSERVER (.*)$/m);
      if (m) {
        clearTimeout(timer);
        resolve(JSON.parse(m[1]));
      }
    });
    exited.then(() => reject(new Error(`the server exited: ${err}`)));
  });

  // One HTTP call to the REST port; rejects when no answer came within timeoutMs.
  const request = (method, urlPath, { body, headers = {}, timeoutMs = 5000 } = {}) =>
    new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: ports.http, method, path: urlPath, headers, agent: false }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8');
          let json = null;
          try { json = JSON.parse(text); } catch { /* not JSON */ }
          resolve({ status: res.statusCode, text, json });
        });
        res.on('error', reject);
      });
      req.setTimeout(timeoutMs, () => req.destroy(new Error(`no answer to ${method} ${urlPath} in ${timeoutMs} ms`)));
      req.on('error', reject);
      if (body !== undefined) req.write(body);
      req.end();
    });

  // Raw bytes to a raw server port; collects the answer until the server closes or idleMs passes
  // after the last bytes, and gives up (rejects) after timeoutMs in all. Before the first bytes it
  // waits up to firstByteMs, so that a server slowed down by a busy machine is not read as silent.
  const raw = (port, bytes, { idleMs = 300, timeoutMs = 5000, firstByteMs = Math.max(idleMs, 3000) } = {}) =>
    new Promise((resolve, reject) => {
      const chunks = [];
      const sock = net.connect({ host: '127.0.0.1', port });
      let idle;
      const total = setTimeout(() => { sock.destroy(); reject(new Error(`raw answer not complete in ${timeoutMs} ms`)); }, timeoutMs);
      const finish = () => { clearTimeout(idle); clearTimeout(total); sock.destroy(); resolve(Buffer.concat(chunks)); };
      const arm = (ms) => { clearTimeout(idle); idle = setTimeout(finish, ms); };
      sock.on('connect', () => { sock.write(bytes); arm(Math.min(firstByteMs, timeoutMs - 1)); });
      sock.on('data', (d) => { chunks.push(d); arm(idleMs); });
      sock.on('end', finish);
      sock.on('error', (e) => (chunks.length ? finish() : (clearTimeout(total), reject(e))));
    });

  return { child, ports, exited, request, raw, stderr: () => err };
}
