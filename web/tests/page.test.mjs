// The page driven as a person would: choose files (by mouse and by keyboard),
// change the depth, download, open a broken file, play a movie, make one from
// several images, and read it all on a phone-sized window. A screenshot of
// each state goes into the build folder.
import { assert, check, checkNothingLeftThePage, equalBytes, finish, launch, options, pageHelpers, read, serve, shotPath } from './harness.mjs';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const fixtures = options.fixtures;
const ref = options.reference;
const work = mkdtempSync(join(tmpdir(), 'tavrel-page-'));

const server = await serve(options.site);
const browser = await launch(server.origin);
const page = await browser.newPage();
await page.setViewportSize({ width: 1280, height: 900 });
await page.goto(server.origin + '/');
await page.waitForSelector('body[data-ready="true"]');

const { card, settled, busyWith, choose, downloaded } = pageHelpers(page, work);

await check('the empty page offers the options and the file chooser', async () => {
  for (const id of ['depth', 'dither', 'colors', 'background', 'key-mode', 'zoom', 'file-input'])
    assert(await page.locator('#' + id).count() === 1, 'no #' + id);
  await page.screenshot({ path: shotPath('01-empty'), fullPage: true });
});

await check('a bitmap chosen by keyboard shows side by side with its result, sizes and ratio', async () => {
  // Tab to the file chooser and open it with the space bar, as a keyboard user does.
  let focused = '';
  for (let i = 0; i < 20 && focused !== 'file-input'; ++i) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
  }
  assert(focused === 'file-input', 'Tab never reached the file chooser');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Space')]);
  await busyWith(() => chooser.setFiles(join(fixtures, 'logo_24.bmp')));
  const c = card('logo_24.bmp');
  assert(/done in \d+ ms/.test(await c.locator('.status').textContent()), await c.locator('.status').textContent());
  assert(await c.locator('figure canvas').count() === 2, 'want the original and the result side by side');
  const text = await c.locator('.facts').textContent();
  const tvrLength = read(ref, 'logo_24.tvr').length;
  assert(text.includes(tvrLength.toLocaleString('en-US') + ' bytes'), 'the compressed size is not shown: ' + text);
  assert(/\d+\.\d%/.test(text) && text.includes('24-bit'), text);
  // At the first zoom, "fit", the whole image shows, enlarged by a whole step.
  const size = await c.locator('figure canvas').first().evaluate((e) => [e.width, e.height, Number(e.dataset.scale)]);
  assert(size[0] === 96 && size[1] === 72 && Number.isInteger(size[2]) && size[2] >= 1, 'fit: ' + size);
  await page.screenshot({ path: shotPath('02-bitmap'), fullPage: true });
});

await check('zoom changes the previews, not the data', async () => {
  await page.selectOption('#zoom', '8');
  const w = await card('logo_24.bmp').locator('figure canvas').last().evaluate((e) => e.style.width);
  assert(w === '768px', w);
  await page.screenshot({ path: shotPath('03-zoom-8'), fullPage: true });
  await page.selectOption('#zoom', '2');
  const w2 = await card('logo_24.bmp').locator('figure canvas').first().evaluate((e) => e.style.width);
  assert(w2 === '192px', w2);
  await page.selectOption('#zoom', 'fit');
});

await check('the downloads are the bytes of the Linux build', async () => {
  const c = card('logo_24.bmp');
  const tvr = await downloaded(c.getByRole('button', { name: 'Download logo_24.tvr' }));
  assert(tvr.name === 'logo_24.tvr', tvr.name);
  equalBytes(tvr.bytes, read(ref, 'logo_24.tvr'), 'downloaded .tvr');
  const bmp = await downloaded(c.getByRole('button', { name: 'Download logo_24.bmp' }));
  equalBytes(bmp.bytes, read(fixtures, 'logo_24.bmp'), 'downloaded .bmp (untouched at its own depth)');
  const header = await downloaded(c.getByRole('button', { name: 'Download logo_24.h' }));
  assert(header.name === 'logo_24.h', header.name);
  equalBytes(header.bytes, read(ref, 'logo_24.h'), 'downloaded C header');
});

await check('a change of depth converts again, as the tool\'s compress --depth does', async () => {
  const c = card('logo_24.bmp');
  for (const [depth, id] of [['16', 'd16-logo_24'], ['16-555', 'd555-logo_24']]) {
    await busyWith(() => page.selectOption('#depth', depth));
    const text = await c.locator('.facts').textContent();
    assert(text.includes('16-bit') && text.includes('from BMP 24-bit'), text);
    const tvr = await downloaded(c.getByRole('button', { name: 'Download logo_24.tvr' }));
    equalBytes(tvr.bytes, read(ref, id + '.tvr'), 'the .tvr at depth ' + depth);
    const bmp = await downloaded(c.getByRole('button', { name: 'Download logo_24.bmp' }));
    equalBytes(bmp.bytes, read(ref, id + '.tvr.bmp'), 'the .bmp at depth ' + depth);
  }
  await page.screenshot({ path: shotPath('04-depth-16'), fullPage: true });
  // More than 256 colours: quantised as the tool quantises them, to the same bytes.
  await busyWith(() => page.selectOption('#depth', '8'));
  const facts = await c.locator('.facts').textContent();
  assert(facts.includes('8-bit') && facts.includes('quantised') && !(await c.locator('.error').isVisible()), facts);
  const quantised = await downloaded(c.getByRole('button', { name: 'Download logo_24.tvr' }));
  equalBytes(quantised.bytes, read(ref, 'q8-logo_24.tvr'), 'the .tvr at depth 8');
  await busyWith(() => page.selectOption('#depth', 'keep'));
  assert(await c.locator('.facts').count() === 1 && !(await c.locator('.error').isVisible()), 'no result at the source depth');
});

await check('a PNG is converted as the tool converts it, its transparency over the background', async () => {
  const imageio = join(fixtures, '..', 'imageio', 'fixtures');
  await page.fill('#background', '#336699');
  await page.locator('#background').dispatchEvent('change');
  await choose([join(imageio, 'rgba8.png')]);
  const c = card('rgba8.png');
  const text = await c.locator('.facts').textContent();
  assert(text.includes('from PNG'), text);
  const tvr = await downloaded(c.getByRole('button', { name: 'Download rgba8.tvr' }));
  equalBytes(tvr.bytes, read(ref, 'bg-png.tvr'), 'the .tvr of a PNG with transparency');
  await page.fill('#background', '#ffffff');
  await page.locator('#background').dispatchEvent('change');
  await settled();
});

await check('a broken file gets its reason next to it, and the page goes on working', async () => {
  const broken = join(work, 'broken.bmp');
  writeFileSync(broken, read(fixtures, 'logo_8.bmp').subarray(0, 3000));
  const junk = join(work, 'notes.txt');
  writeFileSync(junk, 'hello');
  await choose([broken, junk, join(fixtures, 'rose_8.bmp')]);
  const error = await card('broken.bmp').locator('.error').textContent();
  assert(error.includes('truncated') && error.includes('IMG_EID_IMGTYPE'), error);
  assert((await card('notes.txt').locator('.error').textContent()).includes('not an image'), 'junk file');
  assert(await card('rose_8.bmp').locator('.facts').count() === 1, 'the file after the broken ones was not handled');
  await card('broken.bmp').scrollIntoViewIfNeeded();
  await page.screenshot({ path: shotPath('05-broken-file'), fullPage: true });
});

// The RGBA pixels of image files, as the browser decodes them (PNG exactly).
async function pixelsOf(files) {
  return page.evaluate(async (list) => Promise.all(list.map(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const img = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: 'none' });
    const c = new OffscreenCanvas(img.width, img.height);
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return btoa(String.fromCharCode.apply(null, g.getImageData(0, 0, img.width, img.height).data));
  })), files.map((f) => f.toString('base64')));
}

await check('a .tvr opens as a picture and downloads as BMP, and as PNG with the pixels of the tool\'s export', async () => {
  await page.click('#clear-files');
  for (const name of ['logo_8', 'logo_16', 'logo_16_565', 'rose_24']) { // rose_24.tvr is a plain copy
    await choose([join(ref, name + '.tvr')]);
    const c = card(name + '.tvr');
    const bmp = await downloaded(c.getByRole('button', { name: 'Download ' + name + '.bmp' }));
    equalBytes(bmp.bytes, read(ref, name + '.tvr.bmp'), 'BMP of ' + name + '.tvr');
    const png = await downloaded(c.getByRole('button', { name: 'Download ' + name + '.png' }));
    assert(png.name === name + '.png' && png.bytes.subarray(1, 4).toString() === 'PNG', png.name);
    const [mine, tools] = await pixelsOf([png.bytes, read(ref, name + '.png')]);
    assert(mine === tools, 'the PNG of ' + name + '.tvr does not hold the pixels of the tool\'s export');
  }
  await page.screenshot({ path: shotPath('06-tvr'), fullPage: true });
});

await check('a .tvm plays, pauses, steps by keyboard and shows its frame table', async () => {
  await page.click('#clear-files');
  await choose([join(ref, 'anim.tvm')]);
  const c = card('anim.tvm');
  assert(await c.locator('.frame-table tbody tr').count() === 8, 'frame table');
  assert((await c.locator('.status').textContent()).includes('8 frames'), 'status');
  await c.locator('input[type=range]').focus();
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.querySelector('article.card').dataset.frame === '1');
  await page.screenshot({ path: shotPath('07-movie-frame-2'), fullPage: true });
  await c.locator('input[type=number]').fill('30');
  await c.getByRole('button', { name: 'Play' }).click();
  await page.waitForFunction(() => document.querySelector('article.card').dataset.frame === '5');
  await c.getByRole('button', { name: 'Pause' }).click();
  const stopped = await c.evaluate((e) => e.dataset.frame);
  await page.waitForTimeout(300);
  assert(await c.evaluate((e) => e.dataset.frame) === stopped, 'still playing after Pause');
  const current = await c.locator('.frame-table tr.current td').first().textContent();
  // Frames are numbered from 0, as tavrel info and extract-frame number them.
  assert(Number(current) === Number(stopped), 'the table marks frame ' + current + ', shown is ' + stopped);
  const movie = await downloaded(c.getByRole('button', { name: 'Download anim.tvm' }));
  equalBytes(movie.bytes, read(ref, 'anim.tvm'), 'downloaded .tvm');
  // Named as extract-movie names the file of that frame.
  const frame = await downloaded(c.getByRole('button', { name: 'Download anim' + (Number(stopped) + 1) + '.bmp' }));
  equalBytes(frame.bytes, read(ref, 'anim.tvm.' + stopped + '.bmp'), 'downloaded frame ' + stopped);
});

await check('several images make a movie, in the order given, by name, or set by drag or by keyboard', async () => {
  await page.click('#clear-files');
  const folder = join(fixtures, 'series8');
  // Given out of order: kept as given until sorted by name.
  const given = [6, 2, 4, 1, 5, 3];
  await choose(given.map((k) => join(folder, 'walk' + k + '.BMP')));
  assert(!(await page.locator('#movie-maker').isVisible()), 'the movie maker opened by itself');
  await page.getByRole('button', { name: 'Make a movie of these' }).click();
  assert(await page.locator('#movie-maker').isVisible(), 'no movie maker');
  const order = () => page.locator('#frame-order li .frame-name').allTextContents();
  assert((await order()).join() === given.map((k) => 'walk' + k + '.BMP').join(), 'given: ' + (await order()).join());
  await page.getByRole('button', { name: 'Sort by name' }).click();
  assert((await order()).join() === [1, 2, 3, 4, 5, 6].map((k) => 'walk' + k + '.BMP').join(), 'by name: ' + (await order()).join());
  // Drag the first frame onto the third, then set it back by keyboard.
  await page.locator('#frame-order li').nth(0).dragTo(page.locator('#frame-order li').nth(2));
  assert((await order())[2] === 'walk1.BMP', 'drag: ' + (await order()).join());
  await page.locator('#frame-order li').nth(2).getByRole('button', { name: /^Up/ }).focus();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  assert((await order()).join() === [1, 2, 3, 4, 5, 6].map((k) => 'walk' + k + '.BMP').join(), 'keyboard: ' + (await order()).join());
  await page.screenshot({ path: shotPath('08-movie-maker'), fullPage: true });
  await page.click('#build-movie');
  const c = card('walk.tvm'); // named after its first frame
  await c.locator('.frame-table').waitFor();
  const movie = await downloaded(c.getByRole('button', { name: 'Download walk.tvm' }));
  equalBytes(movie.bytes, read(ref, 'series8.tvm'), 'the movie made on the page');
  await c.scrollIntoViewIfNeeded();
  await page.screenshot({ path: shotPath('09-movie-built'), fullPage: true });
  // A key colour of one's own.
  await page.selectOption('#key-mode', 'chosen');
  await page.fill('#key', '#ff00ff');
  await page.click('#build-movie');
  const keyed = page.locator('article.card', { has: page.locator('h3', { hasText: 'walk.tvm' }) }).last();
  await keyed.locator('.frame-table').waitFor();
  assert((await keyed.locator('.status').textContent()).includes('key colour #FF00FF'), await keyed.locator('.status').textContent());
  const movie2 = await downloaded(keyed.getByRole('button', { name: 'Download walk.tvm' }));
  equalBytes(movie2.bytes, read(ref, 'series8-ff00ff.tvm'), 'the movie with key #FF00FF');
  await page.selectOption('#key-mode', 'auto');
});

await check('one animated GIF makes a movie of all its frames, as build-movie -o does', async () => {
  await page.click('#clear-files');
  await choose([join(fixtures, '..', 'imageio', 'fixtures', 'anim.gif')]);
  await page.getByRole('button', { name: 'Make a movie of these' }).click();
  await page.click('#build-movie');
  const c = card('anim.tvm');
  await c.locator('.frame-table').waitFor();
  const movie = await downloaded(c.getByRole('button', { name: 'Download anim.tvm' }));
  equalBytes(movie.bytes, read(ref, 'movie-gif.tvm'), 'the movie of anim.gif');
});

await check('files dropped on the page are handled like chosen ones', async () => {
  await page.click('#clear-files');
  const data = read(ref, 'logo_16.tvr').toString('base64');
  await busyWith(() => page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'dropped.tvr'));
    const zone = document.getElementById('drop-zone');
    zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, data));
  assert((await card('dropped.tvr').locator('.status').textContent()).includes('compressed bitmap'), 'the dropped file');
});

await check('frames that cannot form a movie are refused next to the button', async () => {
  await page.click('#clear-files');
  await choose([join(fixtures, 'logo_8.bmp'), join(fixtures, 'logo_24.bmp')]);
  await page.getByRole('button', { name: 'Make a movie of these' }).click();
  await page.click('#build-movie');
  const problem = page.locator('#movie-maker-error');
  await problem.waitFor();
  assert((await problem.textContent()).includes('the first frame'), await problem.textContent());
});

await check('on a phone-sized window nothing needs sideways scrolling', async () => {
  await page.setViewportSize({ width: 375, height: 740 });
  await page.click('#clear-files');
  await choose([join(fixtures, 'logo_24.bmp'), join(ref, 'anim.tvm')]);
  const wide = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert(wide <= 0, 'the page is ' + wide + ' px wider than the window');
  await page.screenshot({ path: shotPath('10-phone'), fullPage: true });
});

await check('opened as a file, the page works all the same', async () => {
  const local = await browser.newPage();
  await local.goto(pathToFileURL(join(resolve(options.site), 'index.html')).href);
  await local.waitForFunction(() => document.body.dataset.ready === 'true' ||
    !document.getElementById('module-problem').hidden);
  assert(!(await local.locator('#module-problem').isVisible()), await local.locator('#module-problem').textContent());
  await local.setInputFiles('#file-input', [join(fixtures, 'logo_16.bmp')]);
  await local.waitForFunction(() => document.body.dataset.busy === 'false');
  const text = await local.locator('article.card .facts').textContent();
  assert(text.includes(read(ref, 'logo_16.tvr').length.toLocaleString('en-US') + ' bytes'), text);
  await local.screenshot({ path: shotPath('11-from-file'), fullPage: true });
  await local.close();
});

await check('a movie with a damaged frame is checked on opening and its card says what is damaged', async () => {
  const movie = Uint8Array.from(read(ref, 'anim.tvm'));
  const view = new DataView(movie.buffer);
  const index = view.getUint32(10, true);
  const size = view.getUint32(index + 4 + 8, true) & 0x7fffffff;
  const offset = view.getUint32(index + 4 + 8 + 4, true);
  movie[offset + size - 1] ^= 0xff; // the last byte of frame 1's codes
  const damaged = join(work, 'damaged.tvm');
  writeFileSync(damaged, movie);
  await page.click('#clear-files');
  await choose([damaged]);
  const c = card('damaged.tvm');
  const error = await c.locator('.error').textContent();
  assert(error.includes('frame 1 does not decode'), error);
  assert(await c.locator('.frame-table').count() === 0, 'a damaged movie was shown as good');
});

await checkNothingLeftThePage(browser);

await browser.close();
await server.close();
rmSync(work, { recursive: true, force: true });
finish();
