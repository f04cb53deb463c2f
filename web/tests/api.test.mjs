// window.tavrel in Chromium against the tavrel tool of the Linux build: the
// same bytes for every fixture, and refusals in plain words that carry the
// library's error id.
import { assert, check, equalBytes, finish, launch, options, read, serve } from './harness.mjs';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

const fixtures = options.fixtures; // tests/fixtures
const samples = options.samples;   // samples
const ref = options.reference;     // what MakeReference.cmake wrote

const bitmaps = ['logo_8', 'logo_16', 'logo_16_565', 'logo_24', 'rose_8', 'rose_16', 'rose_16_565', 'rose_24'];
const series = {
  series8: join(fixtures, 'series8'),
  series16: join(fixtures, 'series16'),
  series24: join(fixtures, 'series24'),
  anim: join(samples, 'anim'),
};

function seriesFrames(folder) {
  return readdirSync(folder).filter((f) => /\d+\.BMP$/.test(f))
    .sort((a, b) => a.localeCompare(b, undefined, { numeric: true }))
    .map((f) => read(folder, f));
}

const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const fromB64 = (text) => Buffer.from(text, 'base64');

const server = await serve(options.site);
const browser = await launch(server.origin);
const page = await browser.newPage();
await page.goto(server.origin + '/');
await page.evaluate(() => window.tavrel.ready);

// Runs `name` of window.tavrel on base64 arguments in the page; resolves to
// {bytes} or {error: {name, message, id, details, isError}}.
async function call(name, args) {
  return page.evaluate(async ({ name, args }) => {
    const unpack = (a) => (a && a.b64 !== undefined ? Uint8Array.from(atob(a.b64), (c) => c.charCodeAt(0))
      : Array.isArray(a) ? a.map(unpack) : a);
    const pack = (u8) => { let s = ''; for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000)); return btoa(s); };
    try {
      const out = await window.tavrel[name](...args.map(unpack));
      return out instanceof Uint8Array ? { bytes: pack(out), isUint8Array: true } : { value: out };
    } catch (e) {
      return { error: { name: e.name, message: e.message, id: e.id, details: e.details, isError: e instanceof Error } };
    }
  }, { name, args });
}
const bin = (bytes) => ({ b64: b64(bytes) });

async function expectBytes(name, args, want, what) {
  const r = await call(name, args);
  assert(!r.error, what + ': ' + (r.error && r.error.message));
  assert(r.isUint8Array, what + ': the result is not a Uint8Array');
  equalBytes(fromB64(r.bytes), want, what);
}

async function expectError(name, args, id, words, what) {
  const r = await call(name, args);
  assert(r.error, what + ': succeeded, want ' + id);
  assert(r.error.isError, what + ': rejected with something that is not an Error');
  assert(r.error.id === id && r.error.details.startsWith(id + ': '), what + ': have "' + r.error.details + '", want ' + id);
  // Plain words first: the id stays in the details line.
  assert(!r.error.message.includes('_EID_') && /^[A-Z][a-z]* [a-z]/.test(r.error.message),
    what + ': the message "' + r.error.message + '" does not start with plain words');
  assert(!words || r.error.message.includes(words), what + ': have "' + r.error.message + '", want it to say "' + words + '"');
}

await check('every function returns a Promise, and ready resolves to the API', async () => {
  const r = await page.evaluate(async () => {
    const t = window.tavrel;
    const made = [t.compress(new Uint8Array(0)), t.decompress(new Uint8Array(0)), t.frame(new Uint8Array(0), 0),
      t.buildMovie([]), t.convert(new Uint8Array(0)), t.convertFrames([]), t.info(new Uint8Array(0)),
      t.embed(new Uint8Array(0)), t.pixels(new Uint8Array(0))];
    made.forEach((p) => p.catch(() => {}));
    return { promises: made.every((p) => p instanceof Promise), ready: (await t.ready) === t };
  });
  assert(r.promises && r.ready, JSON.stringify(r));
});

await check('compress and decompress give the bytes of the Linux build for every fixture', async () => {
  for (const name of bitmaps) {
    const bmp = read(fixtures, name + '.bmp');
    const tvr = read(ref, name + '.tvr');
    await expectBytes('compress', [bin(bmp)], tvr, name + ' compress');
    await expectBytes('decompress', [bin(tvr)], read(ref, name + '.tvr.bmp'), name + ' decompress');
  }
});

await check('buildMovie and frame give the bytes of the Linux build for every series', async () => {
  for (const [name, folder] of Object.entries(series)) {
    const frames = seriesFrames(folder).map(bin);
    await expectBytes('buildMovie', [frames], read(ref, name + '.tvm'), name + ' movie, key chosen');
    await expectBytes('buildMovie', [frames, { key: 'auto' }], read(ref, name + '.tvm'), name + ' movie, key "auto"');
    await expectBytes('buildMovie', [frames, { key: '#FF00FF' }], read(ref, name + '-ff00ff.tvm'), name + ' movie, key #FF00FF');
    await expectBytes('buildMovie', [frames, { key: 0xFF00FF }], read(ref, name + '-ff00ff.tvm'), name + ' movie, key 0xFF00FF');
    const movie = read(ref, name + '.tvm');
    for (let k = 0; k < frames.length; ++k)
      await expectBytes('frame', [bin(movie), k], read(ref, name + '.tvm.' + k + '.bmp'), name + ' frame ' + k);
  }
});

await check('convert hands a bitmap the library takes, asked for in its own depth, back untouched', async () => {
  for (const [name, depth] of [['logo_8', 8], ['logo_24', 24], ['rose_16', 16], ['rose_16_565', 16]]) {
    const bmp = read(fixtures, name + '.bmp');
    await expectBytes('convert', [bin(bmp), {}], bmp, name + ' without a depth');
    await expectBytes('convert', [bin(bmp), { depth, rgb555: name === 'rose_16' }], bmp, name + ' at its depth');
  }
});

// The conversion cases of MakeReference.cmake: the tool's options, as the
// API's options.
const conversions = read(ref, 'conversions.txt').toString().trim().split('\n').map((line) => {
  const [id, files, opts] = line.split('|');
  const words = opts ? opts.split(' ') : [];
  const o = {};
  for (let i = 0; i < words.length; ++i) {
    const w = words[i];
    if (w === '--depth') o.depth = Number(words[++i]);
    else if (w === '--rgb555') o.rgb555 = true;
    else if (w === '--dither') o.dither = words[++i];
    else if (w === '--colors') o.colors = Number(words[++i]);
    else if (w === '--background') o.background = '#' + words[++i];
    else throw new Error('conversions.txt: unknown option ' + w);
  }
  // build-movie -o takes the files in the order given.
  const names = files.split(' ');
  return { id, files: names.map((f) => read(fixtures, '..', f)), options: o, line };
});

// Runs one conversion case in the page: compress(convert(file)) or
// buildMovie(convertFrames(files)).
async function converted(c) {
  return page.evaluate(async ({ id, files, options }) => {
    const bytes = files.map((f) => Uint8Array.from(atob(f), (x) => x.charCodeAt(0)));
    const pack = (u8) => { let s = ''; for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000)); return btoa(s); };
    try {
      if (id.startsWith('movie-')) {
        const frames = await window.tavrel.convertFrames(bytes, options);
        return { bytes: pack(await window.tavrel.buildMovie(frames)) };
      }
      const bmp = await window.tavrel.convert(bytes[0], options);
      return { bytes: pack(await window.tavrel.compress(bmp)), note: bmp.note };
    } catch (e) {
      return { error: e.message };
    }
  }, { id: c.id, files: c.files.map(b64), options: c.options });
}

await check('convert and convertFrames give the bytes of the tool\'s compress and build-movie -o', async () => {
  const wrong = [];
  for (const c of conversions) {
    const r = await converted(c);
    const want = read(ref, c.id + (c.id.startsWith('movie-') ? '.tvm' : '.tvr'));
    if (r.error) wrong.push(c.line + ': ' + r.error);
    else if (!fromB64(r.bytes).equals(want)) wrong.push(c.line + ': ' + fromB64(r.bytes).length + ' bytes, want ' + want.length);
  }
  assert(wrong.length === 0, '\n' + wrong.join('\n'));
});

await check('embed writes the C header of the tool\'s embed', async () => {
  for (const [file, header, array] of [['logo_24.tvr', 'logo_24.h'], ['rose_24.tvr', 'rose_24.h'],
    ['anim.tvm', 'anim.h'], ['rose_8.tvr', 'rose_named.h', 'rose']]) {
    await expectBytes('embed', [bin(read(ref, file)), { name: file, header, array }],
      read(ref, header), 'embed of ' + file);
  }
});

// Broken and unsuitable inputs: each refused with the id the library uses
// for that trouble and a reason in plain words.
const logo = read(fixtures, 'logo_24.bmp');
const tvr = read(ref, 'logo_24.tvr');
const movie = read(ref, 'series8.tvm');
const patched = (bytes, at, value, width = 4) => {
  const b = Buffer.from(bytes);
  if (width === 4) b.writeUInt32LE(value >>> 0, at); else b.writeUInt16LE(value, at);
  return b;
};
const claiming = (image) => patched(patched(image, 18, 20000), 22, 20000);
const refusals = [
  ['compress', [bin(Buffer.from('not an image at all'))], 'IMG_EID_IMGTYPE', 'not a BMP file', 'text'],
  ['compress', [bin(Buffer.alloc(0))], 'IMG_EID_IMGTYPE', 'empty', 'no bytes'],
  ['compress', [bin(logo.subarray(0, 2000))], 'IMG_EID_IMGTYPE', 'truncated', 'truncated bitmap'],
  ['compress', [bin(logo.subarray(0, 40))], 'IMG_EID_IMGTYPE', 'truncated', 'shorter than its headers'],
  ['compress', [bin(read(fixtures, 'rose_32.bmp'))], 'IMG_EID_PIXELFORMAT', '32-bit', '32-bit bitmap'],
  ['compress', [bin(read(fixtures, 'rose_4.bmp'))], 'IMG_EID_PIXELFORMAT', '4-bit', '4-bit bitmap'],
  ['compress', [bin(tvr)], 'IMG_EID_HASCOMPRESS', 'already compressed', 'compressed bitmap'],
  ['compress', [bin(movie)], 'IMG_EID_IMGTYPE', 'movie', 'movie'],
  ['compress', ['a string'], 'IMG_EID_INVALIDPARA', 'Uint8Array', 'not bytes'],
  ['compress', [bin(patched(logo, 2, 0x7FFFFFFF))], 'IMG_EID_IMGTYPE', 'truncated', 'bfSize past the end'],
  ['compress', [bin(patched(logo, 10, 0x7FFFFF00))], 'IMG_EID_IMGTYPE', 'damaged', 'pixel offset past the end'],
  ['decompress', [bin(logo.subarray(0, 10))], 'IMG_EID_IMGTYPE', 'truncated', 'a few bytes'],
  ['decompress', [bin(patched(tvr, 34, 0x7FFFFFFF))], 'IMG_EID_IMGTYPE', 'truncated', 'coded rows past the end'],
  ['decompress', [bin(Buffer.concat([tvr.subarray(0, tvr.length - 40), Buffer.alloc(40, 0xFF)]))],
    'IMG_EID_IMGTYPE', 'damaged', 'garbled row codes'],
  ['decompress', [bin(movie)], 'IMG_EID_IMGTYPE', 'movie', 'movie'],
  ['frame', [bin(movie), 6], 'IMG_EID_INVALIDFRAMENUM', 'no frame 6', 'index past the end'],
  ['frame', [bin(movie), -1], 'IMG_EID_INVALIDPARA', 'whole number', 'negative index'],
  ['frame', [bin(patched(movie, movie.readUInt32LE(10), 0)), 0], 'IMG_EID_INVALIDFRAMENUM', 'no frames', 'empty frame index'],
  ['frame', [bin(movie.subarray(0, 700)), 0], 'IMG_EID_IMGTYPE', 'truncated', 'truncated movie'],
  ['frame', [bin(logo), 0], 'IMG_EID_IMGTYPE', 'not a Tavrel movie', 'bitmap'],
  ['buildMovie', [[bin(logo)]], 'IMG_EID_INVALIDPARA', 'at least 2 frames', 'one frame'],
  ['buildMovie', [[bin(logo), bin(read(fixtures, 'logo_8.bmp'))]], 'IMG_EID_IMGTYPE', 'all frames of a movie', 'frames of two depths'],
  ['buildMovie', [[bin(logo), bin(logo.subarray(0, 100))]], 'IMG_EID_IMGTYPE', 'frame 2', 'a truncated frame'],
  ['buildMovie', [[bin(logo), bin(logo)], { key: 'pink' }], 'IMG_EID_INVALIDPARA', 'key colour', 'a key that is no colour'],
  ['embed', [bin(Buffer.alloc(0)), { name: 'x.tvr' }], 'IMG_EID_INVALIDPARA', 'length 0', 'an empty file'],
  ['embed', [bin(tvr), { name: 'x.tvr', array: 'int' }], 'IMG_EID_INVALIDPARA', 'not a C identifier', 'a keyword as its name'],
  ['convert', [bin(logo), { depth: 12 }], 'IMG_EID_PIXELFORMAT', '8, 16 or 24', 'depth 12'],
  ['convert', [bin(logo), { colors: 1 }], 'IMG_EID_INVALIDPARA', 'colors', 'one colour'],
  ['convert', [bin(logo), { colors: 16, depth: 24 }], 'IMG_EID_INVALIDPARA', '--colors', 'colours for a 24-bit result'],
  ['convert', [bin(logo), { colors: 0 }], 'IMG_EID_INVALIDPARA', 'colors 0 must be a whole number', 'no colours'],
  ['convert', [bin(logo), { colors: 'abc' }], 'IMG_EID_INVALIDPARA', 'colors "abc" must be a whole number', 'a count that is no number'],
  ['convert', [bin(logo), { colors: '' }], 'IMG_EID_INVALIDPARA', 'colors "" must be a whole number', 'an empty count'],
  ['convert', [bin(read(fixtures, '..', 'imageio', 'fixtures', 'bad_truncated.png'))], 'IMG_EID_IMGTYPE', 'cannot decode', 'a truncated PNG'],
  ['convert', [bin(read(fixtures, '..', 'imageio', 'fixtures', 'bad_rle_truncated.bmp'))], 'IMG_EID_IMGTYPE', 'truncated', 'a truncated RLE bitmap'],
  ['convertFrames', [[bin(logo), bin(read(fixtures, 'rose_24.bmp'))], { depth: 16 }], 'IMG_EID_IMGTYPE', 'first frame', 'frames of two sizes'],
  // Headers claiming 20000 x 20000 pixels: over the default limit before anything is reserved.
  ...[['compress', logo], ['decompress', tvr], ['frame', movie]].map(([name, image]) =>
    [name, name === 'frame' ? [bin(claiming(image)), 0] : [bin(claiming(image))], 'TAVREL_EID_PIXELLIMIT',
      '20000x20000 is 400000000 pixels, over the limit of 268435456 (16384x16384)', 'a header claiming 20000x20000']),
  ['buildMovie', [[bin(claiming(logo)), bin(claiming(logo))]], 'TAVREL_EID_PIXELLIMIT', 'frame 1: 20000x20000', 'frames claiming 20000x20000'],
];

await check('broken and unsuitable inputs are refused with the library\'s error id and a reason', async () => {
  for (const [name, args, id, words, what] of refusals) await expectError(name, args, id, words, name + ' of ' + what);
});

await check('the frame a movie hands out carries no key colour in its reserved header bytes', async () => {
  const r = await call('frame', [bin(read(ref, 'series8-ff00ff.tvm')), 1]);
  assert(!r.error && fromB64(r.bytes).readUInt32LE(6) === 0, 'bytes 6 to 9 are not zero');
});

await check('the module still works after every refusal, and the result of a failed call is gone', async () => {
  await expectBytes('compress', [bin(logo)], read(ref, 'logo_24.tvr'), 'compress after the refusals');
  const left = await page.evaluate(() => window.tavrel.info(new Uint8Array([1, 2, 3])).catch((e) => e.details));
  assert(/^IMG_EID_IMGTYPE: /.test(left), left);
});

await check('info describes a movie as the tool does: key, frame table, raw frames', async () => {
  const r = await call('info', [bin(read(ref, 'anim.tvm'))]);
  const v = r.value;
  assert(v && v.kind === 'movie' && v.frame_count === 8 && v.frames.length === 8 && v.key === '#FF00FF' &&
    v.width === 160 && v.height === 120 && v.depth === 24, JSON.stringify(v));
});

// A movie with the last byte of frame 1's codes flipped: its index is whole,
// but that frame no longer decodes (tavrel verify exits 1 on it).
function damagedMovie(movie) {
  const bad = Uint8Array.from(movie);
  const view = new DataView(bad.buffer);
  const index = view.getUint32(10, true);
  const size = view.getUint32(index + 4 + 8 * 1, true) & 0x7fffffff;
  const offset = view.getUint32(index + 4 + 8 * 1 + 4, true);
  bad[offset + size - 1] ^= 0xff;
  return bad;
}

await check('info uses the tool\'s kind words and decoded_size, knows OS/2 headers and decodes what it describes', async () => {
  const cases = [
    [read(ref, 'anim.tvm'), 'movie', undefined],
    [damagedMovie(read(ref, 'anim.tvm')), 'movie', 'damaged movie: frame 1 does not decode'],
    [read(ref, 'logo_16.tvr'), 'compressed bitmap', undefined],
    [read(fixtures, 'logo_16.bmp'), 'bitmap', undefined],
    [read(fixtures, '..', 'imageio', 'fixtures', 'os2v1_rgb24.bmp'), 'bitmap', undefined],
  ];
  for (const [bytes, kind, problem] of cases) {
    const v = (await call('info', [bin(bytes)])).value;
    assert(v && v.kind === kind && v.decoded_size > 0 && v.extracted_size === undefined, JSON.stringify(v));
    assert(problem ? (v.problem || '').startsWith(problem) : v.problem === undefined, JSON.stringify(v));
  }
  const os2 = (await call('info', [bin(read(fixtures, '..', 'imageio', 'fixtures', 'os2v1_rgb24.bmp'))])).value;
  assert(os2.width === 13 && os2.height === 7 && os2.depth === 24 && os2.compression === 'OS/2' && !os2.coded,
    JSON.stringify(os2));
});

await check('no request left the page\'s origin', async () => {
  const foreign = browser.foreignRequests();
  assert(foreign.length === 0, foreign.join(', '));
  assert(browser.requests.some((u) => u.endsWith('/tavrel-module.wasm')), 'the module was not loaded from the origin');
});

await browser.close();
await server.close();
finish();
