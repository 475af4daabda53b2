// tools/with-devserver.sh ends its server whatever way it ends itself: after its command, on SIGTERM
// or SIGINT, when killed outright, and also when the server hangs and no longer reacts to SIGTERM.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const wrapper = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../tools/with-devserver.sh');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Running and not a zombie (a killed orphan may wait a moment for its reaper).
function alive(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

async function until(check, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return true;
    await sleep(50);
  }
  return check();
}

// Loaded into the server (NODE_OPTIONS): SIGUSR2 makes it hang the way a server caught in a loop
// does, its event loop blocked, so that SIGTERM and the death of its parent go unnoticed.
const HANG = `
import fs from 'node:fs';
process.on('SIGUSR2', () => {
  fs.writeFileSync(process.env.HANG_MARK, '');
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0);
});
`;

// The command: notes the server's pid, hangs the server when asked, tells the test it is ready, and
// then either ends with 7 or waits to be stopped.
const COMMAND = `
pid=$(sed 's/.*"pid":\\([0-9]*\\).*/\\1/' "$IVRA_DEVSERVER_PORTS")
echo "$pid" > "$DIR/server.pid"
if [ "$HANG" = 1 ]; then
  kill -USR2 "$pid"
  while [ ! -e "$HANG_MARK" ]; do sleep 0.05; done
fi
echo $$ > "$DIR/command.pid"
[ "$END" = exit ] && exit 7
exec sleep 60
`;

const STOP_SECONDS = 1;
const cases = [
  // [what, hang the server, how the wrapper ends, its exit code (null: killed)]
  ['the command ends', false, 'exit', 7],
  ['SIGTERM to the wrapper', false, 'SIGTERM', 143],
  ['SIGINT to the wrapper', false, 'SIGINT', 130],
  ['SIGKILL to the wrapper', false, 'SIGKILL', null],
  ['the command ends, the server hangs', true, 'exit', 7],
  ['SIGTERM to the wrapper, the server hangs', true, 'SIGTERM', 143],
  ['SIGKILL to the wrapper, the server hangs', true, 'SIGKILL', null],
];

test('the wrapper leaves no server behind', { concurrency: true }, async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'with-devserver-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, 'hang.mjs'), HANG);
  await Promise.all(cases.map(([what, hang, end, code], i) => t.test(what, async (t) => {
    const caseDir = path.join(dir, String(i));
    fs.mkdirSync(caseDir);
    const file = (name) => path.join(caseDir, name);
    const env = {
      ...process.env, DIR: caseDir, HANG: hang ? '1' : '0', HANG_MARK: file('hung'), END: end,
      IVRA_DEVSERVER_STOP_SECONDS: String(STOP_SECONDS), NODE_OPTIONS: `--import=${path.join(dir, 'hang.mjs')}`,
    };
    const child = spawn(wrapper, ['bash', '-c', COMMAND], { env, stdio: ['ignore', 'ignore', fs.openSync(file('stderr'), 'w')] });
    const stderr = () => fs.readFileSync(file('stderr'), 'utf8');
    const exited = new Promise((resolve) => child.once('exit', (c, signal) => resolve(c ?? signal)));
    const pidOf = (name) => Number(fs.readFileSync(file(`${name}.pid`), 'utf8'));
    t.after(() => {
      child.kill('SIGKILL');
      for (const name of ['server', 'command']) if (fs.existsSync(file(`${name}.pid`))) {
        try { process.kill(pidOf(name), 'SIGKILL'); } catch { /* gone */ }
      }
    });

    assert.ok(await until(() => fs.existsSync(file('command.pid')) || child.exitCode !== null, 60000) &&
      fs.existsSync(file('command.pid')), `the command did not start: ${stderr()}`);
    const server = pidOf('server');
    const command = pidOf('command');
    const start = Date.now();
    if (end !== 'exit') child.kill(end);

    // A hanging server gets the limit before it is killed; the watcher after a SIGKILL looks twice a second.
    const limit = (hang ? STOP_SECONDS * 1000 : 0) + 4000;
    const result = await Promise.race([exited, sleep(limit).then(() => 'still running')]);
    assert.equal(result, code ?? 'SIGKILL', `the wrapper's end: ${stderr()}`);
    assert.ok(await until(() => !alive(server), limit - (Date.now() - start)), 'the server is still running');
    if (end === 'SIGTERM' || end === 'SIGINT') assert.ok(await until(() => !alive(command), 2000), 'the command is still running');
  })));
});
