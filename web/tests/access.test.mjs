// Accessibility of the page: axe-core finds no violation of impact serious
// or critical in any state (empty, with results, with the movie maker open,
// with a movie, on a phone), buttons say which file they act on, the
// reorder buttons' names start with what they show, no request of the page
// ends in a 404 (a favicon), and the zip code the site carries is fflate's
// own, of the version the lock file names.
import { assert, check, checkNothingLeftThePage, finish, launch, options, read, serve, shotPath } from './harness.mjs';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const fixtures = options.fixtures;
const modules = join(resolve(options.modules), 'node_modules');

const server = await serve(options.site);
const browser = await launch(server.origin);
const page = await browser.newPage();
const missing = [];
page.on('response', (r) => { if (r.status() >= 400) missing.push(r.status() + ' ' + r.url()); });
await page.setViewportSize({ width: 1366, height: 800 });
await page.goto(server.origin + '/');
await page.waitForSelector('body[data-ready="true"]');

const settled = () => page.waitForFunction(() => document.body.dataset.busy === 'false');
async function choose(files) {
  await page.evaluate(() => { document.body.dataset.busy = 'pending'; });
  await page.setInputFiles('#file-input', files);
  await settled();
}

// axe-core runs inside the page (evaluated, so the page's own policy that
// allows no foreign script stays as it is).
const axeSource = read(modules, 'axe-core', 'axe.min.js').toString();
async function serious(state) {
  await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => v.id + ' (' + v.impact + '): ' + v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join('; '));
  });
  assert(found.length === 0, state + ': ' + found.join('\n'));
}

await check('axe finds nothing serious on the empty page', async () => {
  await serious('empty page');
});

await check('axe finds nothing serious with results, a broken file, the movie maker and a movie', async () => {
  const broken = { name: 'broken.bmp', mimeType: 'image/bmp', buffer: read(fixtures, 'logo_8.bmp').subarray(0, 3000) };
  const frame = (k) => ({ name: 'walk' + k + '.BMP', mimeType: 'image/bmp', buffer: read(fixtures, 'series8', 'walk' + k + '.BMP') });
  await choose([frame(1), frame(2), broken]);
  await page.selectOption('#zoom', '4'); // previews that scroll
  await serious('results zoomed');
  await page.getByRole('button', { name: 'Make a movie of these' }).click();
  await page.evaluate(() => { document.body.dataset.busy = 'pending'; });
  await page.click('#build-movie');
  await settled();
  await page.locator('.frame-table').waitFor();
  await serious('movie');
  await page.selectOption('#zoom', 'fit');
  await page.setViewportSize({ width: 375, height: 740 });
  await serious('phone');
  await page.screenshot({ path: shotPath('access-phone'), fullPage: true });
  await page.setViewportSize({ width: 1366, height: 800 });
});

await check('buttons name their file; the reorder buttons\' names start with what they show', async () => {
  const names = await page.locator('article.card').first().getByRole('button').evaluateAll((bs) => bs.map((b) => b.textContent));
  for (const want of ['Remove walk1.BMP', 'Download walk1.tvr', 'Download walk1.bmp', 'Download walk1.h'])
    assert(names.includes(want), 'no button "' + want + '": ' + names.join(', '));
  const reorder = await page.locator('#frame-order button').evaluateAll((bs) => bs.map((b) => ({
    shown: b.textContent.trim(), name: b.getAttribute('aria-label') || b.textContent.trim() })));
  assert(reorder.length === 4, reorder.length + ' reorder buttons');
  for (const b of reorder) {
    assert(b.shown === 'Up' || b.shown === 'Down', 'shows ' + b.shown);
    assert(b.name.startsWith(b.shown) && /walk\d\.BMP/.test(b.name), 'named "' + b.name + '", shows "' + b.shown + '"');
  }
  for (const n of ['Up: move walk2.BMP earlier', 'Down: move walk1.BMP later'])
    assert(await page.getByRole('button', { name: n, exact: true }).count() === 1, 'no button named ' + n);
});

await check('no request of the page ends in an error (the favicon is there)', async () => {
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  const icon = await page.evaluate(() => document.querySelector('link[rel=icon]').href);
  assert(icon.startsWith(server.origin + '/'), icon);
  const status = await page.evaluate(async (u) => (await fetch(u)).status, icon);
  assert(status === 200, 'the favicon answers ' + status);
  assert(missing.length === 0, missing.join(', '));
});

await check('the site\'s fflate.min.js is the one of the lock file, with its licence', async () => {
  const lock = JSON.parse(readFileSync(new URL('../package-lock.json', import.meta.url)).toString());
  const version = lock.packages['node_modules/fflate'].version;
  assert(JSON.parse(read(modules, 'fflate', 'package.json').toString()).version === version, 'npm installed another fflate');
  assert(read(options.site, 'fflate.min.js').equals(read(modules, 'fflate', 'umd', 'index.js')),
    'web/site/fflate.min.js is not fflate ' + version + "'s umd/index.js");
  assert(read(options.site, 'fflate-LICENSE.txt').equals(read(modules, 'fflate', 'LICENSE')), 'the licence differs');
});

await checkNothingLeftThePage(browser);

await browser.close();
await server.close();
finish();
