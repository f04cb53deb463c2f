// The page as people use it, on images made in the browser where a fixture
// would be large: the work runs off the page's thread and says how far it
// is, an option change converts only what it changes, Clear and Remove give
// back what cards held, previews fit at both widths, results come into view,
// movies are made on request of usable files, plain words come before ids,
// and downloads are named after their sources, in bulk and as export writes
// a movie (animated GIF, PNG frames).
import { assert, check, checkNothingLeftThePage, equalBytes, finish, launch, options, pageHelpers, read, serve, shotPath } from './harness.mjs';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const fixtures = options.fixtures;
const imageio = join(fixtures, '..', 'imageio', 'fixtures');
const ref = options.reference;
const work = mkdtempSync(join(tmpdir(), 'tavrel-flow-'));
const { unzipSync } = createRequire(join(resolve(options.modules), 'node_modules', '.'))('fflate');

const server = await serve(options.site);
const browser = await launch(server.origin);
const page = await browser.newPage();
await page.setViewportSize({ width: 1366, height: 800 });
await page.goto(server.origin + '/');
await page.waitForSelector('body[data-ready="true"]');

const { card, settled, busyWith, choose, downloaded } = pageHelpers(page, work);
const clear = () => busyWith(() => page.click('#clear-files'));

// An image file made by the browser's own encoder: a gradient with a few
// shapes (so that it codes), `type` image/png or image/jpeg.
async function madeImage(name, type, width, height) {
  const b64 = await page.evaluate(async ({ type, width, height }) => {
    const c = new OffscreenCanvas(width, height);
    const g = c.getContext('2d');
    const grad = g.createLinearGradient(0, 0, width, height);
    grad.addColorStop(0, '#1d6fb8');
    grad.addColorStop(1, '#f3c623');
    g.fillStyle = grad;
    g.fillRect(0, 0, width, height);
    g.fillStyle = '#a4161a';
    g.fillRect(width / 4, height / 4, width / 2, height / 3);
    const bytes = new Uint8Array(await (await c.convertToBlob({ type, quality: 0.9 })).arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, { type, width, height });
  return { name, mimeType: type, buffer: Buffer.from(b64, 'base64') };
}

// Frames of an animated GIF as the browser decodes them: [{duration, pixels}].
async function gifFrames(bytes) {
  return page.evaluate(async (b64) => {
    const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const d = new ImageDecoder({ data, type: 'image/gif' });
    await d.tracks.ready;
    const out = [];
    for (let k = 0; k < d.tracks.selectedTrack.frameCount; ++k) {
      const f = (await d.decode({ frameIndex: k })).image;
      const c = new OffscreenCanvas(f.displayWidth, f.displayHeight);
      c.getContext('2d').drawImage(f, 0, 0);
      const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let sum = 0;
      for (let i = 0; i < px.length; ++i) sum = (sum * 31 + px[i]) >>> 0;
      out.push({ duration: f.duration, size: c.width + 'x' + c.height, sum });
      f.close();
    }
    return out;
  }, Buffer.from(bytes).toString('base64'));
}

// The RGBA pixels of PNG files, as a hash each.
async function pngSums(list) {
  return page.evaluate(async (files) => Promise.all(files.map(async (b64) => {
    const img = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))]),
      { colorSpaceConversion: 'none' });
    const c = new OffscreenCanvas(img.width, img.height);
    c.getContext('2d').drawImage(img, 0, 0);
    const px = c.getContext('2d').getImageData(0, 0, img.width, img.height).data;
    let sum = 0;
    for (let i = 0; i < px.length; ++i) sum = (sum * 31 + px[i]) >>> 0;
    return img.width + 'x' + img.height + ':' + sum;
  })), list.map((b) => Buffer.from(b).toString('base64')));
}

await check('a big image is converted in a worker: the page answers and shows progress while it works', async () => {
  // 48 megapixels: well over a second of work even on a fast machine (12 took
  // less than the 300 ms on one).
  const big = await madeImage('big.jpg', 'image/jpeg', 8000, 6000);
  await choose([join(fixtures, 'logo_24.bmp')]);
  await page.evaluate(() => { document.body.dataset.busy = 'pending'; });
  await page.setInputFiles('#file-input', [big]);
  const c = card('big.jpg');
  // Work past about 300 ms shows a progress bar, on the card and over the results.
  await c.locator('.status progress').waitFor({ timeout: 60000 });
  assert(await page.locator('#work-progress').isVisible(), 'no progress over the results');
  // The page answers meanwhile: a zoom change redraws the other card at once.
  await page.selectOption('#zoom', '4');
  const w = await card('logo_24.bmp').locator('canvas').first().evaluate((e) => e.style.width);
  assert(w === '384px', 'zoom while working: ' + w);
  assert(await c.locator('.status progress').count() === 1, 'the big image was done before the page answered');
  await page.screenshot({ path: shotPath('flow-01-progress') });
  await settled();
  await page.selectOption('#zoom', 'fit');
  assert(/done in/.test(await c.locator('.status').textContent()), await c.locator('.status').textContent());
  assert(await c.locator('.status progress').count() === 0, 'the progress bar stayed');
  assert(Number(await page.evaluate(() => document.body.dataset.workers)) >= 1, 'no worker started');
});

await check('Clear and Remove give back what the cards held, the worker\'s memory too', async () => {
  const canvases = await page.evaluateHandle(() => Array.from(document.querySelectorAll('#results canvas')));
  const workers = Number(await page.evaluate(() => document.body.dataset.workers));
  await clear();
  const left = await canvases.evaluate((list) => list.map((c) => c.width * c.height).reduce((a, b) => a + b, 0));
  assert(left === 0, 'the cleared canvases still hold ' + left + ' pixels');
  await choose([join(fixtures, 'logo_8.bmp'), join(fixtures, 'rose_8.bmp')]);
  assert(Number(await page.evaluate(() => document.body.dataset.workers)) === workers + 1,
    'Clear did not end the worker (its memory stays with it)');
  const removed = await card('logo_8.bmp').locator('canvas').first().elementHandle();
  await card('logo_8.bmp').getByRole('button', { name: 'Remove logo_8.bmp' }).click();
  assert(await card('logo_8.bmp').count() === 0, 'the card is still there');
  assert(await removed.evaluate((c) => c.width) === 0, 'the removed card\'s canvas still holds its picture');
  const focused = await page.evaluate(() => document.activeElement.textContent);
  assert(focused === 'Remove rose_8.bmp', 'focus went to ' + focused);
  await clear();
});

await check('an option change converts again only the images it can change', async () => {
  await choose([join(fixtures, 'logo_24.bmp'), join(imageio, 'rgba8.png')]);
  const counts = async () => [await card('logo_24.bmp').getAttribute('data-conversions'),
    await card('rgba8.png').getAttribute('data-conversions')].map(Number);
  const cases = [
    // [what, action, logo_24 converted again, rgba8 converted again]
    ['background', () => page.fill('#background', '#336699'), 0, 1],
    ['dither at the source depth', () => page.selectOption('#dither', 'ordered'), 0, 0],
    ['depth', () => page.selectOption('#depth', '16'), 1, 1],
    ['dither at 16 bits', () => page.selectOption('#dither', 'none'), 1, 1],
    ['colours at 16 bits', async () => { await page.locator('#colors').evaluate((e) => { e.disabled = false; e.value = '16'; e.dispatchEvent(new Event('change')); }); }, 0, 0],
  ];
  for (const [what, action, logo, rgba] of cases) {
    const before = await counts();
    await busyWith(action);
    const after = await counts();
    assert(after[0] - before[0] === logo && after[1] - before[1] === rgba,
      what + ': converted again ' + (after[0] - before[0]) + ' and ' + (after[1] - before[1]) + ' times');
  }
  for (const [id, value] of [['#depth', 'keep'], ['#dither', 'auto']]) await busyWith(() => page.selectOption(id, value));
  await busyWith(() => page.fill('#background', '#ffffff'));
  await page.locator('#colors').evaluate((e) => { e.value = '256'; e.disabled = true; });
  await clear();
});

await check('previews fit: the whole image, original and result side by side, small images framed', async () => {
  for (const width of [1366, 375]) {
    await page.setViewportSize({ width, height: width === 1366 ? 800 : 740 });
    await choose([await madeImage('photo.png', 'image/png', 640, 480), await madeImage('dot.png', 'image/png', 1, 1)]);
    for (const name of ['photo.png', 'dot.png']) {
      const boxes = await card(name).locator('.view').evaluateAll((views) => views.map((v) => {
        const c = v.querySelector('canvas').getBoundingClientRect();
        const b = v.getBoundingClientRect();
        const f = v.parentElement.getBoundingClientRect();
        return { c: [c.left, c.top, c.right, c.bottom], b: [b.left, b.top, b.right, b.bottom], f: [f.left, f.top, f.right],
          scroll: v.scrollWidth > v.clientWidth || v.scrollHeight > v.clientHeight,
          outline: getComputedStyle(v.querySelector('canvas')).outlineStyle };
      }));
      assert(boxes.length === 2, name + ': ' + boxes.length + ' previews');
      const [o, r] = boxes;
      assert(o.f[1] === r.f[1] && o.f[2] <= r.f[0], name + ' at ' + width + ' px: not side by side');
      for (const v of boxes) {
        assert(!v.scroll && v.c[0] >= v.b[0] && v.c[2] <= v.b[2] && v.c[3] <= v.b[3], name + ' at ' + width + ' px: not all of it shows');
        assert(v.outline !== 'none', name + ': no frame around the picture');
      }
      if (name === 'dot.png') assert(o.c[2] - o.c[0] >= 16, 'the 1x1 image shows ' + (o.c[2] - o.c[0]) + ' px wide');
    }
    await page.screenshot({ path: shotPath('flow-02-fit-' + width), fullPage: true });
    await clear();
  }
  await page.setViewportSize({ width: 1366, height: 800 });
});

await check('on a phone the results come into view, and a movie is made on request of usable files only', async () => {
  await page.setViewportSize({ width: 375, height: 740 });
  await page.evaluate(() => window.scrollTo(0, 0));
  const broken = join(work, 'walk9.BMP');
  writeFileSync(broken, read(fixtures, 'series8', 'walk1.BMP').subarray(0, 100));
  const frames = [1, 2, 3].map((k) => join(fixtures, 'series8', 'walk' + k + '.BMP'));
  // One still image and a movie make no movie; nothing offers one.
  await choose([join(fixtures, 'logo_24.bmp'), join(ref, 'anim.tvm')]);
  assert(!(await page.getByRole('button', { name: 'Make a movie of these' }).isVisible()), 'a movie offered of one image');
  await clear();
  await choose([frames[0], broken, frames[1], frames[2]]);
  const top = await card('walk1.BMP').evaluate((e) => e.getBoundingClientRect().top);
  assert(top >= -1 && top < 740, 'the first result is at ' + top + ' px, out of sight');
  assert(!(await page.locator('#movie-maker').isVisible()), 'the movie maker opened by itself');
  await page.getByRole('button', { name: 'Make a movie of these' }).click();
  assert(await page.locator('#movie-maker').isVisible(), 'no movie maker');
  const listed = await page.locator('#frame-order li .frame-name').allTextContents();
  assert(listed.join() === 'walk1.BMP,walk2.BMP,walk3.BMP', 'listed: ' + listed.join());
  // Numbered from 0, as the tool numbers a movie's frames.
  assert(await page.locator('#frame-order').evaluate((ol) => ol.start) === 0, 'the frame list counts from 1');
  // The key colour sits with the movie, not with the conversion options.
  assert(await page.locator('#movie-maker #key-mode').count() === 1 && await page.locator('#options #key-mode').count() === 0,
    'the key colour is not with the movie');
  await busyWith(() => page.click('#build-movie'));
  const c = card('walk.tvm');
  const status = await c.locator('.status').textContent();
  assert(status.includes('3 frames, none stored raw'), status);
  const ctop = await c.evaluate((e) => e.getBoundingClientRect().top);
  assert(ctop >= -1 && ctop < 740, 'the movie is at ' + ctop + ' px, out of sight');
  // A broken file: a sentence first, the library's id in a details line.
  const error = card('walk9.BMP').locator('.error');
  const reason = await error.locator('.reason').textContent();
  assert(!/IMG_EID_|TAVREL_EID_/.test(reason) && /walk9\.BMP/.test(reason), 'reason: ' + reason);
  assert(/^Details: [A-Z_]+EID_[A-Z]+$/.test(await error.locator('.details').textContent()), 'no details line');
  // An image over the pixel limit: refused before decoding, the figure in the sentence.
  await choose([join(imageio, 'bad_huge.bmp')]);
  const huge = card('bad_huge.bmp').locator('.error');
  const hugeReason = await huge.locator('.reason').textContent();
  assert(/1073741824x1073741824 is \d+ pixels, over the limit of 268435456/.test(hugeReason), hugeReason);
  assert(/^Details: \S+$/.test(await huge.locator('.details').textContent()), 'no details line for the pixel limit');
  // No jargon outside details lines.
  const plain = await page.evaluate(() => {
    const copy = document.querySelector('main').cloneNode(true);
    copy.querySelectorAll('.details').forEach((d) => d.remove());
    return copy.textContent;
  });
  assert(!/BI_[A-Z]+|_EID_/.test(plain), 'jargon outside a details line: ' + (/\S*(BI_[A-Z]+|_EID_)\S*/.exec(plain) || [])[0]);
  await page.screenshot({ path: shotPath('flow-03-phone-movie'), fullPage: true });
  await clear();
  await page.setViewportSize({ width: 1366, height: 800 });
});

await check('labels and choices are not cut at 1366 and 375 px, and "as the source" says transparency is flattened', async () => {
  assert(/transparen/i.test(await page.locator('#depth-hint').textContent()), 'the depth hint says nothing of transparency');
  await page.getByRole('button', { name: 'Choose files…' }).isVisible();
  await choose([join(fixtures, 'logo_8.bmp'), join(fixtures, 'rose_8.bmp')]);
  await page.getByRole('button', { name: 'Make a movie of these' }).click();
  for (const width of [1366, 375]) {
    await page.setViewportSize({ width, height: 800 });
    const cut = await page.evaluate(() => {
      const out = [];
      const g = document.createElement('canvas').getContext('2d');
      for (const s of document.querySelectorAll('#options select, #movie-maker select')) {
        const cs = getComputedStyle(s);
        g.font = cs.font;
        const widest = Math.max(...Array.from(s.options).map((o) => g.measureText(o.textContent).width));
        // The text, its padding and the arrow (about 24 px) fit the box.
        if (widest + parseFloat(cs.paddingLeft) + parseFloat(cs.paddingRight) + 24 > s.clientWidth) out.push(s.id);
      }
      for (const l of document.querySelectorAll('#options label, #movie-maker label, button'))
        if (l.offsetParent && l.scrollWidth > l.clientWidth + 1) out.push(l.textContent.trim().slice(0, 30));
      return out;
    });
    assert(cut.length === 0, 'cut at ' + width + ' px: ' + cut.join(', '));
  }
  await page.setViewportSize({ width: 1366, height: 800 });
  await clear();
});

await check('downloads: Download all is one zip of every result, named after the sources', async () => {
  await choose([join(fixtures, 'logo_24.bmp'), join(fixtures, 'rose_8.bmp'), join(fixtures, 'logo_24.bmp')]);
  const zip = await downloaded(page.getByRole('button', { name: /^Download all/ }));
  assert(zip.name === 'tavrel-files.zip', zip.name);
  const files = unzipSync(new Uint8Array(zip.bytes));
  assert(Object.keys(files).sort().join() === 'logo_24-2.tvr,logo_24.tvr,rose_8.tvr', Object.keys(files).join());
  equalBytes(files['logo_24.tvr'], read(ref, 'logo_24.tvr'), 'logo_24.tvr in the zip');
  equalBytes(files['logo_24-2.tvr'], read(ref, 'logo_24.tvr'), 'logo_24-2.tvr in the zip');
  equalBytes(files['rose_8.tvr'], read(ref, 'rose_8.tvr'), 'rose_8.tvr in the zip');
  await clear();
});

await check('a movie exports to an animated GIF and to PNG frames as tavrel export writes them', async () => {
  // Frames of at most 256 colours keep every colour: the pixels of export's GIF.
  await choose([join(ref, 'series8.tvm')]);
  const exact = await downloaded(card('series8.tvm').getByRole('button', { name: 'Download series8.gif' }));
  const [mine8, tools8] = [await gifFrames(exact.bytes), await gifFrames(read(ref, 'series8.gif'))];
  assert(mine8.length === 6 && JSON.stringify(mine8) === JSON.stringify(tools8), 'the GIF of series8.tvm differs from export\'s');
  await clear();
  // More colours are reduced to 256 (the palettes may differ): the frames, their size and timing.
  const shape = (frames) => JSON.stringify(frames.map((f) => [f.duration, f.size]));
  await choose([join(ref, 'anim.tvm')]);
  const c = card('anim.tvm');
  const gif = await downloaded(c.getByRole('button', { name: 'Download anim.gif' }));
  const [mine, tools] = [await gifFrames(gif.bytes), await gifFrames(read(ref, 'anim.gif'))];
  assert(mine.length === 8 && shape(mine) === shape(tools), 'the GIF at 10 fps: ' + shape(mine) + ', export: ' + shape(tools));
  assert((await c.locator('.status').textContent()).includes('reduced 8 frames to 256 colours'), 'the card does not say the GIF lost colours');
  // At another speed, the delays of export --fps.
  await c.locator('input[type=number]').fill('12');
  const gif12 = await downloaded(c.getByRole('button', { name: 'Download anim.gif' }));
  assert(shape(await gifFrames(gif12.bytes)) === shape(await gifFrames(read(ref, 'anim-12fps.gif'))),
    'the GIF at 12 fps differs from export --fps 12');
  const zip = await downloaded(c.getByRole('button', { name: 'Download PNG frames: anim-frames.zip' }));
  const files = unzipSync(new Uint8Array(zip.bytes));
  const want = readdirSync(join(ref, 'anim-frames')).sort();
  assert(Object.keys(files).sort().join() === want.join(), 'frames ' + Object.keys(files).sort().join() + ', export wrote ' + want.join());
  const sums = await pngSums(want.map((n) => files[n]).concat(want.map((n) => read(ref, 'anim-frames', n))));
  assert(sums.slice(0, want.length).join() === sums.slice(want.length).join(), 'the PNG frames hold other pixels than export\'s');
  await clear();
});

await check('a movie made of an animated GIF plays at the GIF\'s own speed', async () => {
  const gif = join(work, 'spin.gif');
  writeFileSync(gif, read(ref, 'anim-12fps.gif'));
  await choose([gif]);
  await page.getByRole('button', { name: 'Make a movie of these' }).click();
  await busyWith(() => page.click('#build-movie'));
  const fps = await card('spin.tvm').locator('input[type=number]').inputValue();
  assert(fps === '12', 'the player runs at ' + fps + ' frames a second');
  // A name typed names the movie.
  await page.fill('#movie-name', 'intro');
  await busyWith(() => page.click('#build-movie'));
  assert(await card('intro.tvm').getByRole('button', { name: 'Download intro.tvm' }).count() === 1, 'the typed name is not used');
  await clear();
});

await checkNothingLeftThePage(browser);

await browser.close();
await server.close();
rmSync(work, { recursive: true, force: true });
finish();
