// Runs a program of the build natively or, for the win32 tree, under the project's Wine runner.
import { spawn } from 'node:child_process';
import { join } from 'node:path';

export function hostPath(p, tree) {
  return tree === 'win32' ? 'Z:' + p.replaceAll('/', '\\') : p;
}

// Resolves { code, out, ms } once the program ends (killed after limitMs).
export function runProgram(program, args, tree, limitMs = 30000, onLine = null) {
  const root = process.env.IVRA_SOURCE_ROOT;
  const [cmd, cmdArgs] = tree === 'win32' ? [join(root, 'rtc', 'interop', 'wine-pipe.sh'), [program, ...args]] : [program, args];
  const started = Date.now();
  return new Promise((resolve) => {
    const child = spawn(cmd, cmdArgs, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let partial = '';
    child.stdout.on('data', (d) => {
      out += d;
      partial += d;
      let i;
      while ((i = partial.indexOf('\n')) >= 0) {
        const line = partial.slice(0, i).replace(/\r$/, '');
        partial = partial.slice(i + 1);
        if (onLine) onLine(line, child);
      }
    });
    child.stderr.on('data', (d) => process.stderr.write(d));
    const timer = setTimeout(() => child.kill('SIGKILL'), limitMs);
    let done = false;
    const finish = (code) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve({ code, out: out.replace(/\r/g, ''), ms: Date.now() - started });
    };
    child.on('close', finish);
    // Wine helpers that outlive the program may hold its output pipe open.
    child.on('exit', (code) => setTimeout(() => finish(code), 1000));
  });
}
