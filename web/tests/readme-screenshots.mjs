// The README's pictures of the page, whole: in a desktop window (1366x800)
// and on a phone (375x740), each after a bitmap and a movie were chosen.
//
//   node web/tests/readme-screenshots.mjs --site=build/web/site --modules=build/web/npm \
//        --fixtures=tests/fixtures --reference=build/web/reference/out --out=web
//
// (after `cmake --workflow --preset web`, which builds the site, installs
// playwright-core into build/web/npm and makes the reference movie).
import { launch, options, serve } from './harness.mjs';
import { join, resolve } from 'node:path';

const fixtures = options.fixtures;
const out = resolve(options.out || 'web');
const server = await serve(options.site);
const browser = await launch(server.origin);

for (const [width, height] of [[1366, 800], [375, 740]]) {
  const page = await browser.newPage();
  await page.setViewportSize({ width, height });
  await page.goto(server.origin + '/');
  await page.waitForSelector('body[data-ready="true"]');
  const settled = async (action) => {
    await page.evaluate(() => { document.body.dataset.busy = 'pending'; });
    await action();
    await page.waitForFunction(() => document.body.dataset.busy === 'false');
  };
  await settled(() => page.setInputFiles('#file-input', [join(fixtures, 'logo_24.bmp'), join(options.reference, 'anim.tvm')]));
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(out, 'screenshot-' + width + '.png'), fullPage: true });
  await page.close();
}

await browser.close();
await server.close();
