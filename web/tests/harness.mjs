// What the browser tests share: a static server for the site on 127.0.0.1,
// the system's Chromium driven headless, a record of every request the page
// makes, and a few checks.
//
// Options come as --name=value: --site, --fixtures, --reference, --shots,
// --modules (the folder whose node_modules holds playwright-core),
// --chromium (default /usr/bin/chromium).
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';

export const options = Object.fromEntries(process.argv.slice(2).map((a) => {
  const m = /^--([^=]+)=(.*)$/.exec(a);
  if (!m) throw new Error('unknown argument ' + a);
  return [m[1], m[2]];
}));

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.bmp': 'image/bmp',
};

// Serves `root` read-only; resolves to {origin, close}.
export function serve(root) {
  const base = resolve(root);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    let file = normalize(join(base, path === '/' ? 'index.html' : path));
    if (file !== base && !file.startsWith(base + sep)) { res.writeHead(403).end(); return; }
    try {
      if (statSync(file).isDirectory()) file = join(file, 'index.html');
      const body = readFileSync(file);
      res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({
    origin: 'http://127.0.0.1:' + server.address().port,
    close: () => new Promise((done) => server.close(done)),
  })));
}

// The system's Chromium, headless, with a profile of its own; every request
// of every page is recorded, and any that would leave `origin` is stopped.
export async function launch(origin) {
  const require = createRequire(join(resolve(options.modules), 'node_modules', '.'));
  const { chromium } = require('playwright-core');
  const profile = mkdtempSync(join(tmpdir(), 'tavrel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: options.chromium || '/usr/bin/chromium',
    headless: true,
    acceptDownloads: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync'],
  });
  const requests = [];
  const consoleLines = [];
  context.on('request', (r) => requests.push(r.url()));
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + '/') || url.startsWith('file:') || url.startsWith('blob:') || url.startsWith('data:'))
      return route.continue();
    return route.abort('blockedbyclient');
  });
  return {
    context,
    requests,
    consoleLines,
    async newPage() {
      const page = await context.newPage();
      page.on('console', (m) => consoleLines.push(m.text()));
      page.on('pageerror', (e) => consoleLines.push('page error: ' + e.message));
      return page;
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
    // Every request went to the page's own origin (or stayed inside it).
    foreignRequests() {
      return requests.filter((u) => !(u.startsWith(origin + '/') || u.startsWith('blob:' + origin) ||
        u.startsWith('data:') || u.startsWith('file:')));
    },
  };
}

export function shotPath(name) {
  mkdirSync(options.shots, { recursive: true });
  return join(options.shots, name + '.png');
}

// A tiny test runner: named checks, one line each, a closing count.
const results = [];
export async function check(name, body) {
  try {
    await body();
    results.push([name, true]);
    console.log('ok   ' + name);
  } catch (e) {
    results.push([name, false]);
    console.log('FAIL ' + name + '\n     ' + String(e && e.stack ? e.stack : e).split('\n').join('\n     '));
  }
}

export function finish() {
  const failed = results.filter((r) => !r[1]).length;
  console.log((results.length - failed) + ' passed, ' + failed + ' failed');
  process.exitCode = failed === 0 && results.length > 0 ? 0 : 1;
}

export function equalBytes(have, want, what) {
  const a = Buffer.from(have);
  const b = Buffer.from(want);
  if (a.equals(b)) return;
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) ++i;
  throw new Error(what + ': have ' + a.length + ' bytes, want ' + b.length + '; first difference at byte ' + i);
}

export function assert(ok, message) {
  if (!ok) throw new Error(message);
}

export function read(...parts) {
  return readFileSync(join(...parts));
}

// What the page tests do with the page: find a file's card, wait while the
// page marks body[data-busy] (it does while it works on files), choose files,
// and download. Chromium drops a download when a page has started about ten
// in a few seconds; a person would click again, and so does downloaded(),
// once, after a pause. Downloads are saved into the folder `work`.
export function pageHelpers(page, work) {
  const card = (name) => page.locator('article.card', { has: page.locator('h3', { hasText: name }) });
  const settled = () => page.waitForFunction(() => document.body.dataset.busy === 'false', null, { timeout: 120000 });
  async function busyWith(action) {
    await page.evaluate(() => { document.body.dataset.busy = 'pending'; });
    await action();
    await settled();
  }
  const choose = (files) => busyWith(() => page.setInputFiles('#file-input', files));
  async function downloaded(button) {
    let download = null;
    for (let attempt = 0; attempt < 2 && !download; ++attempt) {
      if (attempt > 0) await page.waitForTimeout(2000);
      [download] = await Promise.all([
        page.waitForEvent('download', { timeout: 60000 }).catch(() => null),
        button.click(),
      ]);
    }
    assert(download, 'no download');
    const path = join(work, download.suggestedFilename());
    await download.saveAs(path);
    return { name: download.suggestedFilename(), bytes: readFileSync(path) };
  }
  return { card, settled, busyWith, choose, downloaded };
}

// The last check of every page test: nothing was fetched from elsewhere and
// the page threw nothing.
export async function checkNothingLeftThePage(browser) {
  await check('no request left the page\'s origin, and the page threw nothing', async () => {
    const foreign = browser.foreignRequests();
    assert(foreign.length === 0, foreign.join(', '));
    const thrown = browser.consoleLines.filter((l) => l.startsWith('page error'));
    assert(thrown.length === 0, thrown.join('\n'));
  });
}
