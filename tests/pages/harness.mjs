// The page test harness: opens a pack page in Debian's Chromium (Playwright, playwright-core) the
// way the program's browser host shows it. Every request of the page is answered by the host's own
// request table (the native tool browser_page_server over a pack file), navigations away from the
// page are refused, and window.chrome.webview is the host's own bridge script, so pages post and
// receive messages exactly as in the program.
//
//   const page = await openPackPage({ pack, pageEntry: 'H:CHAT' });   // or { pack, html }
//   await page.waitForMessage('ready');            // text the page posted (strings only, as the host)
//   await page.post({ action: 'sync' });           // to the page's chrome.webview "message" listeners
//   await page.postString('hello');
//   await page.run('window.ivraChatSync(...)');    // a script, like app::HtmlView::runScript
//   page.messages, page.requests, page.refusedNavigations, page.page (the Playwright page)
//   await page.close();
//
// Environment: IVRA_PAGE_SERVER (the tool; set by CTest), IVRA_CHROMIUM (else chromium on PATH).
import { chromium } from 'playwright-core';
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const PAGE_ORIGIN = 'https://app.ivra.invalid';
export const PAGE_URL = PAGE_ORIGIN + '/profile';
export const MAX_MESSAGE_BYTES = 262144;
const BINDING = '__ivraHost';
const here = dirname(fileURLToPath(import.meta.url));
const shim = readFileSync(join(here, '../../browser/webview_shim.js'), 'utf8');

function chromiumPath() {
  if (process.env.IVRA_CHROMIUM) return process.env.IVRA_CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

const isPageUrl = (url) => url === PAGE_URL || url.startsWith(PAGE_URL + '#');

// The request table as a child process: one JSON line per request and answer.
class PageServer {
  constructor(args) {
    const tool = process.env.IVRA_PAGE_SERVER;
    if (!tool) throw new Error('IVRA_PAGE_SERVER is not set (the native tree builds browser_page_server)');
    this.proc = spawn(tool, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    this.pending = new Map();
    this.next = 1;
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      const answer = JSON.parse(line);
      const done = this.pending.get(answer.id);
      this.pending.delete(answer.id);
      if (done) done(answer);
    });
  }
  ask(url, range, navigation) {
    const id = this.next++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.proc.stdin.write(JSON.stringify({ id, url, range, navigation }) + '\n');
    });
  }
  close() { this.proc.stdin.end(); this.proc.kill(); }
}

function headerObject(lines) {
  const headers = {};
  for (const line of lines.split('\r\n')) {
    const i = line.indexOf(':');
    if (i > 0) headers[line.slice(0, i)] = line.slice(i + 1).trim();
  }
  return headers;
}

export async function openPackPage({ pack, pageEntry, html, localFiles = {}, width = 640, height = 480 } = {}) {
  const work = mkdtempSync(join(tmpdir(), 'ivra-page-'));
  const args = ['--pack', pack];
  if (pageEntry) args.push('--page-entry', pageEntry);
  else {
    writeFileSync(join(work, 'page.html'), html ?? '');
    args.push('--page', join(work, 'page.html'));
  }
  for (const [url, path] of Object.entries(localFiles)) args.push('--local', `${url}=${path}`);
  const server = new PageServer(args);
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--force-device-scale-factor=1', ...(root ? ['--no-sandbox'] : [])],
  });
  const context = await browser.newContext({ viewport: { width, height }, serviceWorkers: 'block' });
  const page = await context.newPage();
  const result = {
    page, browser, messages: [], requests: [], refusedNavigations: [], copies: [],
    async post(value) { await page.evaluate((v) => window.chrome.webview.__deliver(v), value); },
    async postString(text) { await page.evaluate((v) => window.chrome.webview.__deliver(String(v)), text); },
    async run(script) { return page.evaluate(script); },
    waitForMessage(match, timeout = 10000) {
      const test = typeof match === 'function' ? match : (m) => m === match;
      return new Promise((resolve, reject) => {
        const found = result.messages.find(test);
        if (found !== undefined) return resolve(found);
        const timer = setTimeout(() => reject(new Error('no page message matched ' + match)), timeout);
        waiters.push((m) => { if (!test(m)) return false; clearTimeout(timer); resolve(m); return true; });
      });
    },
    async close() { await browser.close(); server.close(); rmSync(work, { recursive: true, force: true }); },
  };
  const waiters = [];
  // The bridge: the host takes strings from the page's own document only, up to the size limit.
  await page.exposeBinding(BINDING, (source, payload) => {
    if (typeof payload !== 'string' || payload.length === 0 || source.frame !== page.mainFrame()) return;
    const kind = payload[0], text = payload.slice(1);
    if (kind === 'c') { result.copies.push(text); return; }
    if (kind !== 's' || !isPageUrl(source.frame.url()) || Buffer.byteLength(text) > MAX_MESSAGE_BYTES) return;
    result.messages.push(text);
    for (let i = 0; i < waiters.length; ++i) if (waiters[i](text)) waiters.splice(i--, 1);
  });
  await page.addInitScript({ content: `${shim}(${JSON.stringify(BINDING)});` });
  await context.route('**/*', async (route) => {
    const request = route.request();
    const url = request.url();
    if (!/^https?:/.test(url)) return route.continue();
    const navigation = request.isNavigationRequest() && request.frame() === page.mainFrame();
    if (navigation && !isPageUrl(url)) {
      result.refusedNavigations.push(url);
      return route.fulfill({ status: 204, body: '' });  // the document stays, as in the host
    }
    result.requests.push(url);
    const answer = await server.ask(url, request.headers()['range'] ?? '', navigation);
    return route.fulfill({ status: answer.status, headers: headerObject(answer.headers), body: Buffer.from(answer.body, 'base64') });
  });
  await page.goto(PAGE_URL);
  return result;
}
