// WebSocket client interop: the library's client (ws_probe) against servers of the `ws` package,
// over TCP and over TLS with a test CA, plus a refused certificate and a connect time-out.
//   node ws_interop.mjs PROBE TREE
import { readFileSync } from 'node:fs';
import { createServer as createHttps } from 'node:https';
import { createServer as createNet } from 'node:net';
import { WebSocketServer } from 'ws';
import { makeTestCa } from './testca.mjs';
import { hostPath, runProgram } from './run_native_or_wine.mjs';

const [probe, tree = 'native'] = process.argv.slice(2);
let failed = 0, passed = 0;
function check(name, ok, detail = '') {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'PASS' : 'FAIL'} ${name}${ok ? '' : ' ' + detail}`);
}

function listen(server) {
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server.address().port)));
}

// Server behaviour: echo binaries, answer the text with a fragmented text, ping the client, ask it to
// close after the big message.
function attach(wss, seen) {
  wss.on('connection', (sock, req) => {
    seen.path = req.url;
    sock.on('pong', () => { seen.pong = true; });
    sock.on('message', (data, isBinary) => {
      if (!isBinary) {
        seen.text = data.toString();
        sock.send('frag-', { fin: false, binary: false });
        sock.send('mented', { fin: true, binary: false });
        sock.ping('p');
        return;
      }
      seen.binaries.push(data.length);
      if (data.length === 200000) {
        let ok = true;
        for (let i = 0; i < data.length; i++) if (data[i] !== ((i * 7) & 255)) { ok = false; break; }
        seen.bigIntact = ok;
      }
      sock.send(data, { binary: true });
      if (data.length === 200000) setTimeout(() => sock.send('please close'), 50);
    });
    sock.on('close', (code) => { seen.closeCode = code; });
  });
}

async function exchange(label, url, ca) {
  const seen = { binaries: [] };
  return { seen, run: async (wssHolder) => {
    attach(wssHolder, seen);
    const r = await runProgram(probe, [url, ca ? hostPath(ca, tree) : '-', '5000'], tree, 40000);
    await new Promise((res) => setTimeout(res, 100));
    const lines = r.out.trim().split('\n');
    check(`${label}: opened`, lines[0] === 'open', r.out);
    check(`${label}: fragmented text reassembled`, lines.includes('text frag-mented'), r.out);
    check(`${label}: binary echoes`, lines.includes('binary 3') && lines.includes('binary 200000 pattern-ok'), r.out);
    check(`${label}: close handshake`, lines.at(-1) === 'closed' && seen.closeCode === 1000, `code=${seen.closeCode}`);
    check(`${label}: server saw messages intact`, seen.text === 'hello text' && seen.bigIntact === true &&
      seen.binaries.join(',') === '3,200000', JSON.stringify(seen));
    check(`${label}: pong answered`, seen.pong === true);
    check(`${label}: path and query kept`, seen.path === '/rtc?access_token=a%20b&x=1', seen.path);
    check(`${label}: exit code`, r.code === 0, `code=${r.code}`);
  } };
}

const pki = makeTestCa({ good: 'DNS:localhost,IP:127.0.0.1', wrong: 'DNS:wrong.example' });

// Plain TCP.
{
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((r) => wss.on('listening', r));
  const port = wss.address().port;
  const x = await exchange('ws', `ws://127.0.0.1:${port}/rtc?access_token=a%20b&x=1`);
  await x.run(wss);
  wss.close();
}

// TLS with the test CA, by host name and by IP address.
for (const host of ['localhost', '127.0.0.1']) {
  const https = createHttps({ key: readFileSync(pki.certs.good.key), cert: readFileSync(pki.certs.good.cert) });
  const port = await listen(https);
  const wss = new WebSocketServer({ server: https });
  const x = await exchange(`wss ${host}`, `wss://${host}:${port}/rtc?access_token=a%20b&x=1`, pki.ca);
  await x.run(wss);
  wss.close();
  https.close();
}

// A certificate for another host name is refused before anything is sent.
{
  const https = createHttps({ key: readFileSync(pki.certs.wrong.key), cert: readFileSync(pki.certs.wrong.cert) });
  const port = await listen(https);
  const wss = new WebSocketServer({ server: https });
  let connected = false;
  wss.on('connection', () => { connected = true; });
  const r = await runProgram(probe, [`wss://localhost:${port}/`, hostPath(pki.ca, tree), '5000'], tree);
  check('wrong host name refused', /error certificate check failed/.test(r.out) && !r.out.includes('open\n') && !connected, r.out);
  check('wrong host name reports closed', r.out.trim().endsWith('closed'), r.out);
  wss.close();
  https.close();
}

// A server that accepts TCP but never answers the upgrade: the connect time-out fires.
{
  const silent = createNet(() => {});
  const port = await listen(silent);
  const r = await runProgram(probe, [`ws://127.0.0.1:${port}/`, '-', '1500'], tree);
  check('silent server times out', /error .*timed out/.test(r.out) && r.out.trim().endsWith('closed'), r.out);
  check('time-out within limits', r.ms < 8000, `${r.ms} ms`);
  silent.close();
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
