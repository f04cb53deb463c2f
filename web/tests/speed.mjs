// The page's speed in Chromium: a 1920x1080 JPEG converted and compressed
// (the browser's decode, the conversion to 24 bits and the library), and a
// 1080p .tvr decoded, as window.tavrel runs them. Not a test: it prints
// medians and the fastest run (cmake --build build/web --target web_speed, after the browser
// tests installed playwright-core).
//
// The picture is samples/wizard_24.bmp scaled up to 1920x1080 by the
// browser (smooth scaling), as the native benchmark's photo corpus is made
// of it, and saved as a JPEG of quality 0.9.
import { launch, options, read, serve } from './harness.mjs';
import { join } from 'node:path';

const runs = Number(options.runs || 15);
const server = await serve(options.site);
const browser = await launch(server.origin);
const page = await browser.newPage();
await page.goto(server.origin + '/');
await page.evaluate(() => window.tavrel.ready);

const wizard = read(join(options.samples, 'wizard_24.bmp')).toString('base64');
const figures = await page.evaluate(async ({ wizard, runs }) => {
  const t = window.tavrel;
  const bmp = Uint8Array.from(atob(wizard), (c) => c.charCodeAt(0));
  const source = await createImageBitmap(new Blob([bmp], { type: 'image/bmp' }));
  const canvas = new OffscreenCanvas(1920, 1080);
  const g = canvas.getContext('2d');
  g.imageSmoothingQuality = 'high';
  g.drawImage(source, 0, 0, 1920, 1080);
  const jpeg = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.9 })).arrayBuffer());

  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  async function time(body) {
    await body(); // warm: the module compiled, the paths run once
    const ms = [];
    for (let k = 0; k < runs; ++k) {
      const t0 = performance.now();
      await body();
      ms.push(performance.now() - t0);
    }
    return [median(ms), Math.min(...ms)];
  }
  let bmp24, tvr;
  const whole = await time(async () => { bmp24 = await t.convert(jpeg, { depth: 24 }); tvr = await t.compress(bmp24); });
  const convert = await time(async () => { bmp24 = await t.convert(jpeg, { depth: 24 }); });
  const compress = await time(async () => { tvr = await t.compress(bmp24); });
  const decode = await time(async () => { await t.decompress(tvr); });
  const bmp16 = await t.convert(jpeg, { depth: 16, dither: 'none' });
  const tvr16 = await t.compress(bmp16);
  const decode16 = await time(async () => { await t.decompress(tvr16); });
  const browserDecode = await time(async () => {
    const b = await createImageBitmap(new Blob([jpeg]), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    const c = new OffscreenCanvas(b.width, b.height);
    const cg = c.getContext('2d', { willReadFrequently: true });
    cg.drawImage(b, 0, 0);
    cg.getImageData(0, 0, b.width, b.height);
    b.close();
  });
  return {
    jpeg_bytes: jpeg.length, tvr24_bytes: tvr.length, tvr16_bytes: tvr16.length,
    'jpeg to .tvr (convert + compress), ms': whole, 'of which convert (browser decode included), ms': convert,
    'of which the browser decode and canvas read, ms': browserDecode, 'compress 24-bit, ms': compress,
    'decode 1080p 24-bit .tvr, ms': decode, 'decode 1080p 16-bit .tvr, ms': decode16,
  };
}, { wizard, runs });

for (const [what, value] of Object.entries(figures))
  console.log(what + ': ' + (Array.isArray(value) ? value[0].toFixed(1) + ' (fastest ' + value[1].toFixed(1) + ')' : value));
await browser.close();
await server.close();
