// What the module holds and refuses: every call gives back what it took
// (the heap's allocations are the same after a cycle of calls, failed ones
// included), release() gives the heap itself back to the browser, images
// over the pixel limit are refused from their header before the browser
// decodes them, and the API runs in a Web Worker as in the page.
import { assert, check, equalBytes, finish, launch, options, read, serve } from './harness.mjs';
import { join } from 'node:path';

const fixtures = options.fixtures; // tests/fixtures
const ref = options.reference;     // what MakeReference.cmake wrote
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

const server = await serve(options.site);
const browser = await launch(server.origin);
const page = await browser.newPage();
await page.goto(server.origin + '/');
await page.evaluate(() => window.tavrel.ready);

// Headers that claim an image of `width` x `height` and hold nothing else:
// a browser cannot decode them, so only a check of the header refuses them
// for their size.
function pngHeader(width, height) {
  const b = Buffer.alloc(33);
  Buffer.from('\x89PNG\r\n\x1a\n', 'latin1').copy(b, 0);
  b.writeUInt32BE(13, 8);
  b.write('IHDR', 12, 'latin1');
  b.writeUInt32BE(width, 16);
  b.writeUInt32BE(height, 20);
  b[24] = 8; // 8-bit samples
  b[25] = 2; // RGB
  return b;
}
function jpegHeader(width, height) {
  // SOI, an APP0 segment to walk past, then SOF0 with three components.
  const app0 = Buffer.from([0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 1, 1, 0, 0, 1, 0, 1, 0, 0]);
  const sof = Buffer.alloc(19);
  sof.writeUInt16BE(0xFFC0, 0);
  sof.writeUInt16BE(17, 2);
  sof[4] = 8;
  sof.writeUInt16BE(height, 5);
  sof.writeUInt16BE(width, 7);
  sof[9] = 3;
  return Buffer.concat([Buffer.from([0xFF, 0xD8]), app0, sof]);
}
function bmpClaiming(width, height) {
  const b = Buffer.from(read(fixtures, 'logo_24.bmp'));
  b.writeInt32LE(width, 18);
  b.writeInt32LE(height, 22);
  return b;
}
function gifHeader(width, height) {
  const b = Buffer.alloc(13);
  b.write('GIF89a', 0, 'latin1');
  b.writeUInt16LE(width, 6);
  b.writeUInt16LE(height, 8);
  return b;
}

// Runs `body` (the text of an async function of t = window.tavrel and the
// base64 arguments decoded) in the page; resolves to its value or {error}.
async function inPage(body, args = {}) {
  return page.evaluate(async ({ body, args }) => {
    const bytes = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
    const decoded = Object.fromEntries(Object.entries(args).map(([k, v]) =>
      [k, Array.isArray(v) ? v.map(bytes) : typeof v === 'string' ? bytes(v) : v]));
    try {
      return await (new Function('t', 'a', 'return (async () => {' + body + '})()'))(window.tavrel, decoded);
    } catch (e) {
      return { error: { message: e.message, id: e.id, details: e.details } };
    }
  }, { body, args });
}

const figure20000 = '20000x20000 is 400000000 pixels, over the limit of 268435456 (16384x16384)';

await check('images over the pixel limit are refused from their header, before the browser decodes them', async () => {
  const cases = [
    ['convert', 'PNG', pngHeader(20000, 20000), 'TAVREL_EID_PIXELLIMIT', figure20000],
    ['convert', 'JPEG', jpegHeader(20000, 20000), 'TAVREL_EID_PIXELLIMIT', figure20000],
    ['convert', 'GIF', gifHeader(20000, 20000), 'TAVREL_EID_PIXELLIMIT', figure20000],
    // A BMP file the module reads itself, by the same rule.
    ['convert', 'BMP', bmpClaiming(20000, 20000), 'TAVREL_EID_PIXELLIMIT', figure20000],
    ['convertFrames', 'PNG', pngHeader(20000, 20000), 'TAVREL_EID_PIXELLIMIT', 'big.png: ' + figure20000],
    // Within the limit but past what a 24-bit bitmap of the library holds.
    ['convert', 'PNG', pngHeader(15000, 15000), 'IMG_EID_IMGTYPE', '15000x15000 pixels, more than a bitmap'],
    ['convert', 'PNG', pngHeader(0, 7), 'IMG_EID_IMGTYPE', 'empty image (0x7)'],
  ];
  const wrong = [];
  for (const [fn, format, file, id, words] of cases) {
    const r = await inPage(`return t.${fn}(${fn === 'convert' ? 'a.file' : '[a.file]'}, { names: ['big.png'] });`,
      { file: b64(file) });
    const e = r && r.error;
    if (!e || e.id !== id || !e.message.includes(words) || !e.message.startsWith('The '))
      wrong.push(fn + ' of a ' + format + ' header: ' + JSON.stringify(r));
  }
  assert(wrong.length === 0, '\n' + wrong.join('\n'));
});

await check('a cycle of every call, failed ones too, leaves the heap\'s allocations as they were', async () => {
  const args = {
    bmp: b64(read(fixtures, 'logo_24.bmp')),
    png: b64(read(fixtures, '..', 'imageio', 'fixtures', 'rgba8.png')),
    frames: ['logo_24.bmp', 'logo_24.bmp'].map((f) => b64(read(fixtures, f))),
    other: b64(read(fixtures, 'rose_24.bmp')),
  };
  const r = await inPage(`
    async function cycle() {
      const bmp = await t.convert(a.png, { depth: 16 });
      const tvr = await t.compress(a.bmp);
      await t.decompress(tvr);
      await t.pixels(bmp);
      const tvm = await t.buildMovie(await t.convertFrames(a.frames, { depth: 24 }));
      await t.frame(tvm, 1);
      await t.info(tvm);
      await t.embed(tvr, { name: 'logo.tvr' });
      const refused = [];
      for (const failing of [() => t.compress(tvr), () => t.buildMovie([a.bmp, a.other]),
        () => t.convertFrames([a.bmp, a.other]), () => t.frame(tvm, 9), () => t.decompress(a.png)])
        await failing().then(() => refused.push('succeeded'), (e) => refused.push(e.id));
      return refused;
    }
    await cycle(); // first use: whatever the runtime sets up once
    const before = await t.memory();
    const refused = await cycle();
    await cycle();
    const after = await t.memory();
    return { before, after, refused };`, args);
  assert(r.before && r.after, JSON.stringify(r));
  assert(!r.refused.includes('succeeded'), 'a call that should fail succeeded: ' + JSON.stringify(r.refused));
  assert(r.after.inUse === r.before.inUse,
    'in use before: ' + r.before.inUse + ' bytes, after two cycles: ' + r.after.inUse);
});

await check('release() gives a grown heap back, and the next call works on a fresh one', async () => {
  // A 2600 x 2000 24-bit bitmap of stripes: 15.6 MB, more than the heap starts with.
  const r = await inPage(`
    const w = 2600, h = 2000, stride = w * 3, size = 54 + stride * h;
    const bmp = new Uint8Array(size);
    const v = new DataView(bmp.buffer);
    bmp[0] = 0x42; bmp[1] = 0x4D; v.setUint32(2, size, true); v.setUint32(10, 54, true);
    v.setUint32(14, 40, true); v.setInt32(18, w, true); v.setInt32(22, h, true);
    v.setUint16(26, 1, true); v.setUint16(28, 24, true);
    for (let i = 54; i < size; ++i) bmp[i] = ((i - 54) % stride) >> 6;
    const fresh = await t.memory();
    const tvr = await t.compress(bmp);
    const grown = await t.memory();
    await t.release();
    const released = await t.memory();
    const again = await t.compress(bmp);
    const same = again.length === tvr.length && again.every((x, i) => x === tvr[i]);
    return { fresh: fresh.heap, grown: grown.heap, released: released.heap, same };`);
  assert(r.grown > r.fresh, 'the heap did not grow: ' + JSON.stringify(r));
  assert(r.released < r.grown && r.released <= r.fresh, 'the heap was not given back: ' + JSON.stringify(r));
  assert(r.same, 'compress after release() gave other bytes');
});

await check('the API runs in a Web Worker: the same bytes as in the page', async () => {
  const logo = read(fixtures, 'logo_24.bmp');
  const jpeg = read(fixtures, '..', 'imageio', 'fixtures', 'rgb.jpg');
  // The site's policy admits no worker made from a blob: the worker runs
  // from a page of the same origin without one (the site's style sheet).
  const bare = await browser.newPage();
  await bare.goto(server.origin + '/style.css');
  const inPageBmp = await inPage('return Array.from(await t.convert(a.jpeg, { depth: 16, dither: "none" }));',
    { jpeg: b64(jpeg) });
  const r = await bare.evaluate(async ({ logo, jpeg, origin }) => {
    const source = `self.tavrelBase = ${JSON.stringify(origin + '/')};
      let loaded = null;
      try { importScripts(self.tavrelBase + 'tavrel-module.js', self.tavrelBase + 'tavrel-api.js'); }
      catch (e) { loaded = String(e && e.stack); }
      self.onmessage = async (m) => {
        if (loaded) { postMessage({ error: 'loading: ' + loaded }); return; }
        try {
          const t = await self.tavrel.ready;
          const tvr = await t.compress(m.data.logo);
          const bmp = await t.convert(m.data.jpeg, { depth: 16, dither: 'none' });
          const refused = await t.compress(new Uint8Array(3)).catch((e) => e.id);
          postMessage({ tvr, bmp, refused });
        } catch (e) { postMessage({ error: String(e && e.message) }); }
      };`;
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const bytes = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
    const answer = await new Promise((ok) => { worker.onmessage = (m) => ok(m.data); worker.onerror = (e) => ok({ error: 'worker error: ' + e.message + ' ' + e.filename + ':' + e.lineno }); worker.postMessage({ logo: bytes(logo), jpeg: bytes(jpeg) }); });
    worker.terminate();
    if (answer.error) return answer;
    const pack = (u8) => { let s = ''; for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000)); return btoa(s); };
    return { tvr: pack(answer.tvr), bmp: pack(answer.bmp), refused: answer.refused };
  }, { logo: b64(logo), jpeg: b64(jpeg), origin: server.origin });
  assert(!r.error, 'in the worker: ' + r.error);
  equalBytes(Buffer.from(r.tvr, 'base64'), read(ref, 'logo_24.tvr'), 'compress in a worker');
  await bare.close();
  equalBytes(Buffer.from(r.bmp, 'base64'), Buffer.from(inPageBmp), 'convert of a JPEG in a worker');
  assert(r.refused === 'IMG_EID_IMGTYPE', 'a refusal in the worker: ' + r.refused);
});

await browser.close();
await server.close();
finish();
