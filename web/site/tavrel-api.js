// window.tavrel: the Tavrel library in the browser, compiled to WebAssembly.
//
// Load tavrel-module.js, then this file (in a page, or with importScripts
// in a Web Worker: there the API is self.tavrel). Every function takes and
// returns Uint8Array file images and returns a Promise; on failure the
// Promise is rejected with an Error whose message is a plain sentence
// ("The image is too large to open: 20000x20000 is 400000000 pixels, ...")
// and whose fields hold the library's error id (`id`, "TAVREL_EID_PIXELLIMIT"),
// the reason alone (`reason`) and both as one details line (`details`,
// "TAVREL_EID_PIXELLIMIT: 20000x20000 is ...").
//
//   await tavrel.ready;
//   const tvr = await tavrel.compress(bmp);
//   const bmp2 = await tavrel.decompress(tvr);
//   const bmp3 = await tavrel.convert(imageBytes, { depth: 16, rgb555: false, dither: 'none' });
//   const frames = await tavrel.convertFrames([png1, png2], { depth: 8 }); // one palette
//   const tvm = await tavrel.buildMovie([bmp1, bmp2], { key: 'auto' });
//   const frame0 = await tavrel.frame(tvm, 0);
//   const facts = await tavrel.info(tvm); // kind, geometry, sizes, a movie's frame table
//   const h = await tavrel.embed(tvr, { name: 'logo.tvr', header: 'logo.h' }); // C header, UTF-8
//   await tavrel.release();               // the module's memory back to the browser
//   const { heap, inUse } = await tavrel.memory();
//
// Nothing leaves the page: the module works in the page's own memory. Every
// result is a copy of the page's own, which the page gives back by dropping
// it; the module keeps nothing between calls but its heap, which WebAssembly
// cannot shrink: release() gives that back too.
(function () {
  'use strict';

  const root = typeof window !== 'undefined' ? window : self;

  function lineWriter(log) {
    let line = [];
    return function (c) {
      if (c === null || c === 10) {
        const text = String.fromCharCode.apply(null, line).replace(/\r/g, '');
        line = [];
        if (text !== '') log(text);
      } else {
        line.push(c);
      }
    };
  }

  // A page opened as a file may not fetch tavrel-module.wasm; the same bytes
  // come in a script beside it then.
  const here = typeof document !== 'undefined' && document.currentScript ? document.currentScript.src : '';
  function inlineWasm() {
    if (typeof document === 'undefined' || location.protocol !== 'file:') return Promise.resolve(undefined);
    return new Promise(function (resolve) {
      const s = document.createElement('script');
      s.src = new URL('tavrel-module-inline.js', here || location.href).href;
      s.onload = function () {
        const text = atob(root.tavrelModuleWasm || '');
        delete root.tavrelModuleWasm;
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
        resolve(bytes.length ? bytes : undefined);
      };
      s.onerror = function () { resolve(undefined); };
      document.head.appendChild(s);
    });
  }

  // Where the module's code lies: beside this script; in a worker beside the
  // worker's script, or in the folder self.tavrelBase names (a worker made
  // from a blob has no folder of its own).
  const wasmUrl = new URL('tavrel-module.wasm', root.tavrelBase || here || root.location.href).href;

  // The module's code, compiled once; an instance (its heap) lives until
  // release(), and the next call makes a fresh one from the same code.
  let code = null;
  function compiledCode() {
    if (!code) {
      code = inlineWasm().then(function (bytes) {
        if (bytes) return WebAssembly.compile(bytes);
        return fetch(wasmUrl).then(function (r) {
          if (!r.ok) throw new Error('tavrel-module.wasm: ' + r.status + ' ' + r.statusText);
          return r.arrayBuffer();
        }).then(function (b) { return WebAssembly.compile(b); });
      });
      code.catch(function () { code = null; }); // the next call tries again
    }
    return code;
  }

  let instance = null;
  function module() {
    if (!instance) {
      instance = new Promise(function (resolve, reject) {
        createTavrelModule({
          // Devices of our own, not terminals: the library's output is not a console.
          stdout: lineWriter(function (t) { console.log(t); }),
          stderr: lineWriter(function (t) { console.warn(t); }),
          instantiateWasm: function (imports, receive) {
            compiledCode().then(function (m) {
              return WebAssembly.instantiate(m, imports).then(function (made) { receive(made, m); });
            }).catch(reject);
            return {};
          },
        }).then(resolve, reject);
      });
      instance.catch(function () { instance = null; });
    }
    return instance;
  }
  const ready = module();

  // Plain words for each id, said first; the reason and the id follow.
  const plainWords = {
    IMG_EID_IMGTYPE: 'The file is not one this library reads, or it is damaged',
    IMG_EID_FILEREAD: 'A file could not be read',
    IMG_EID_FILEWRITE: 'A file could not be written',
    IMG_EID_MEMALLOC: 'There is not enough memory for this',
    IMG_EID_HASCOMPRESS: 'The file is of the wrong kind for this step',
    IMG_EID_INVALIDFRAMENUM: 'There is no such frame, or too few frames',
    IMG_EID_INVALIDPARA: 'A value given is not one that can be used',
    IMG_EID_PIXELFORMAT: 'The image\'s colour depth cannot be used here',
    TAVREL_EID_PIXELLIMIT: 'The image is too large to open',
  };

  function tavrelError(id, reason) {
    const plain = plainWords[id] || 'Something went wrong';
    const e = new Error(plain + ': ' + reason + (/[.!?)]$/.test(reason) ? '' : '.'));
    e.name = 'TavrelError';
    e.id = id;
    e.reason = reason;
    e.plain = plain;
    e.details = id + ': ' + reason;
    return e;
  }

  function bytesOf(value, what) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    throw tavrelError('IMG_EID_INVALIDPARA', what + ' must be a Uint8Array');
  }

  // Runs one door of the module: `texts` go into blocks of the heap, whose
  // places `door` gets, and `put(bytes)` hands a file image to the module as
  // its next input; gives back the result's bytes and text or throws the
  // call's error. Whatever the module held for the call is given back.
  async function run(texts, door) {
    const M = await module();
    const blocks = [];
    const put = function (bytes) {
      const at = M._tvr_input(bytes.length);
      if (!at) throw tavrelError('IMG_EID_MEMALLOC', 'not enough memory for ' + bytes.length + ' bytes');
      M.HEAPU8.set(bytes, at);
    };
    try {
      const pointers = texts.map(function (t) {
        const p = M._malloc(t.length);
        if (!p) throw tavrelError('IMG_EID_MEMALLOC', 'not enough memory');
        blocks.push(p);
        M.HEAPU8.set(t, p);
        return p;
      });
      if (door(M, pointers, put) !== 0)
        throw tavrelError(M.UTF8ToString(M._tvr_error_id()), M.UTF8ToString(M._tvr_error_reason()));
      const at = M._tvr_result_data();
      const data = M.HEAPU8.slice(at, at + M._tvr_result_length());
      const text = M.UTF8ToString(M._tvr_result_text());
      return { data: data, text: text };
    } finally {
      M._tvr_release();
      blocks.forEach(function (p) { M._free(p); });
    }
  }

  // Gives the module's memory back to the browser: the heap of the running
  // module goes (WebAssembly memory never shrinks), and the next call starts
  // a fresh one. Results already handed out stay valid: they are copies.
  async function release() {
    const current = instance;
    instance = null;
    if (current) {
      try { (await current)._tvr_release(); } catch (e) { /* it never started */ }
    }
  }

  // The module's memory: heap, the bytes of its heap; inUse, the bytes
  // allocated in it (the same before and after any call: nothing is kept).
  async function memory() {
    const M = await module();
    M._tvr_memory();
    const facts = JSON.parse(M.UTF8ToString(M._tvr_result_text()));
    M._tvr_release();
    return { heap: facts.heap, inUse: facts.in_use };
  }

  // A compressed bitmap (.tvr), or a plain copy when coding does not pay.
  async function compress(bmp) {
    const input = bytesOf(bmp, 'the bitmap');
    return (await run([], function (M, p, put) { put(input); return M._tvr_compress(); })).data;
  }

  // An ordinary BMP file image again (a plain copy comes back unchanged).
  async function decompress(tvr) {
    const input = bytesOf(tvr, 'the compressed bitmap');
    return (await run([], function (M, p, put) { put(input); return M._tvr_decompress(); })).data;
  }

  // Frame `index` (0 is the first) of a movie, as a BMP file image.
  async function frame(movie, index) {
    const input = bytesOf(movie, 'the movie');
    if (!Number.isInteger(index) || index < 0 || index > 0xFFFFFFFF)
      throw tavrelError('IMG_EID_INVALIDPARA', 'the frame index must be a whole number from 0');
    return (await run([], function (M, p, put) { put(input); return M._tvr_frame(index); })).data;
  }

  // "auto", a number 0xRRGGBB, or a text "#RRGGBB" / "RRGGBB".
  function keyOf(key) {
    if (key === undefined || key === null || key === 'auto') return null;
    if (typeof key === 'number' && Number.isInteger(key) && key >= 0 && key <= 0xFFFFFF) return key;
    if (typeof key === 'string' && /^#?[0-9a-fA-F]{6}$/.test(key)) return parseInt(key.replace('#', ''), 16);
    throw tavrelError('IMG_EID_INVALIDPARA', 'the key colour must be "auto", 0xRRGGBB or "#RRGGBB"');
  }

  // A movie (.tvm) of the frames in their order; every frame a bitmap of one
  // size, depth and palette. Without a key (or with "auto") the key is one
  // whose form occurs in no frame, chosen as the tavrel tool chooses it.
  async function buildMovie(frames, options) {
    if (!Array.isArray(frames)) throw tavrelError('IMG_EID_INVALIDPARA', 'the frames must be an array of Uint8Array');
    const inputs = frames.map(function (f, k) { return bytesOf(f, 'frame ' + (k + 1)); });
    const key = keyOf((options || {}).key);
    return (await run([], function (M, p, put) {
      inputs.forEach(put);
      return M._tvr_build_movie(key === null ? 1 : 0, key === null ? 0 : key);
    })).data;
  }

  // ---- conversion --------------------------------------------------------

  function startsWith(bytes, text) {
    if (bytes.length < text.length) return false;
    for (let i = 0; i < text.length; ++i) if (bytes[i] !== text.charCodeAt(i)) return false;
    return true;
  }

  // PNG, JPEG and GIF files are decoded by the browser (this build has no
  // readers for them); the module converts their pixels. Everything else,
  // BMP files above all, the module reads itself, as the tool does.
  function browserFormat(bytes) {
    if (startsWith(bytes, '\x89PNG\r\n\x1a\n')) return 'PNG';
    if (bytes.length > 2 && bytes[0] === 0xFF && bytes[1] === 0xD8 && bytes[2] === 0xFF) return 'JPEG';
    if (startsWith(bytes, 'GIF87a') || startsWith(bytes, 'GIF89a')) return 'GIF';
    return null;
  }

  // What the file is by its header: at most 256 colours by its kind (palette
  // PNG, GIF), and its bits per pixel, as the tool's readers report them.
  function sourceKind(bytes, format) {
    if (format === 'GIF') return { palette: true, bits: 8, channelBits: 8 };
    if (format === 'PNG' && bytes.length >= 26) {
      const depth = bytes[24];
      const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[bytes[25]] || 4;
      // 16-bit samples reach the conversion as 8 bits: its note says so.
      return { palette: bytes[25] === 3, bits: bytes[25] === 3 ? depth : depth * channels,
        channelBits: bytes[25] === 3 ? 8 : Math.max(depth, 8) };
    }
    return { palette: false, bits: 24, channelBits: 8 };
  }

  // The palette of a palette PNG (PLTE, with tRNS alpha) as RGBA quads, so
  // that its pixels can go to the conversion as indexes into it, as the
  // tool's reader gives them; null for any other file.
  function pngPalette(bytes) {
    if (bytes.length < 33 || bytes[25] !== 3) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let plte = null, trns = null;
    for (let at = 8; at + 12 <= bytes.length;) {
      const length = view.getUint32(at);
      const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
      if (at + 12 + length > bytes.length) break;
      if (type === 'PLTE') plte = bytes.subarray(at + 8, at + 8 + length);
      if (type === 'tRNS') trns = bytes.subarray(at + 8, at + 8 + length);
      if (type === 'IDAT' || type === 'IEND') break;
      at += 12 + length;
    }
    if (!plte || plte.length % 3 !== 0) return null;
    const n = plte.length / 3;
    const quads = new Uint8Array(4 * n);
    for (let i = 0; i < n; ++i) {
      quads.set(plte.subarray(3 * i, 3 * i + 3), 4 * i);
      quads[4 * i + 3] = trns && i < trns.length ? trns[i] : 255;
    }
    return quads;
  }

  // RGBA pixels as indexes into `quads`; null when some pixel is in no entry
  // (then the pixels go as they are).
  function indexesOf(rgba, quads) {
    const where = new Map();
    for (let i = quads.length / 4 - 1; i >= 0; --i) {
      const v = quads[4 * i] << 24 | quads[4 * i + 1] << 16 | quads[4 * i + 2] << 8 | quads[4 * i + 3];
      where.set(v, i);
    }
    const out = new Uint8Array(rgba.length / 4);
    for (let p = 0; p < out.length; ++p) {
      const v = rgba[4 * p] << 24 | rgba[4 * p + 1] << 16 | rgba[4 * p + 2] << 8 | rgba[4 * p + 3];
      const i = where.get(v);
      if (i === undefined) return null;
      out[p] = i;
    }
    return out;
  }

  function canvasPixels(source, width, height) {
    const canvas = typeof document !== 'undefined' ? document.createElement('canvas')
      : new OffscreenCanvas(width, height); // in a worker
    canvas.width = width;
    canvas.height = height;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    g.drawImage(source, 0, 0);
    return new Uint8Array(g.getImageData(0, 0, width, height).data.buffer);
  }

  // A decoded frame's pixels as they are in the file: RGBA, not multiplied by
  // alpha (a canvas would store them multiplied, and lose exactness).
  async function framePixels(frame) {
    const w = frame.displayWidth, h = frame.displayHeight;
    const f = frame.format;
    if (['RGBA', 'RGBX', 'BGRA', 'BGRX'].indexOf(f) < 0) return canvasPixels(frame, w, h);
    const rgba = new Uint8Array(w * h * 4);
    await frame.copyTo(rgba, { rect: { x: 0, y: 0, width: w, height: h }, layout: [{ offset: 0, stride: w * 4 }] });
    const swap = f[0] === 'B', opaque = f[3] === 'X';
    for (let i = 0; i < rgba.length; i += 4) {
      if (swap) { const t = rgba[i]; rgba[i] = rgba[i + 2]; rgba[i + 2] = t; }
      if (opaque) rgba[i + 3] = 255;
    }
    return rgba;
  }

  // The width and height a PNG, JPEG or GIF file's header gives (a GIF's
  // logical screen, the size of every frame the browser decodes); null when
  // the header is cut short.
  function headerSize(bytes, format) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (format === 'PNG') return bytes.length >= 24 ? { width: view.getUint32(16), height: view.getUint32(20) } : null;
    if (format === 'GIF') return bytes.length >= 10 ? { width: view.getUint16(6, true), height: view.getUint16(8, true) } : null;
    // JPEG: the first start-of-frame segment (SOF0 to SOF15 but DHT, JPG and DAC).
    for (let at = 2; at + 4 <= bytes.length;) {
      if (bytes[at] !== 0xFF) return null;
      const marker = bytes[at + 1];
      if (marker === 0xFF) { ++at; continue; }
      if (marker === 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { at += 2; continue; }
      if (marker === 0xD9 || marker === 0xDA) return null;
      const length = view.getUint16(at + 2);
      if (marker >= 0xC0 && marker <= 0xCF && marker !== 0xC4 && marker !== 0xC8 && marker !== 0xCC)
        return at + 9 <= bytes.length ? { width: view.getUint16(at + 7), height: view.getUint16(at + 5) } : null;
      at += 2 + length;
    }
    return null;
  }

  // Refuses an image that the conversion would refuse once decoded (the
  // rules' pixel limit above all), before the browser decodes it.
  async function checkSize(bytes, format, what) {
    const size = headerSize(bytes, format);
    if (!size) return;
    await run([text(what)], function (M, p) { return M._tvr_check_size(p[0], size.width, size.height); });
  }

  // The file's frames (all of an animated GIF when `allFrames`, else the
  // first) as RGBA, decoded by the browser.
  async function decodeInBrowser(bytes, format, what, allFrames) {
    await checkSize(bytes, format, what);
    const kind = sourceKind(bytes, format);
    const frames = [];
    try {
      if (typeof ImageDecoder === 'function' && format !== 'JPEG') {
        const decoder = new ImageDecoder({ data: bytes, type: format === 'PNG' ? 'image/png' : 'image/gif',
          premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
        await decoder.tracks.ready;
        const count = allFrames ? decoder.tracks.selectedTrack.frameCount : 1;
        for (let k = 0; k < count; ++k) {
          const image = (await decoder.decode({ frameIndex: k, completeFramesOnly: true })).image;
          frames.push({ width: image.displayWidth, height: image.displayHeight, rgba: await framePixels(image) });
          image.close();
        }
        decoder.close();
      } else {
        const bitmap = await createImageBitmap(new Blob([bytes]), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
        frames.push({ width: bitmap.width, height: bitmap.height, rgba: canvasPixels(bitmap, bitmap.width, bitmap.height) });
        bitmap.close();
      }
    } catch (e) {
      throw tavrelError('IMG_EID_IMGTYPE', what + ': the browser cannot decode this ' + format + ' file');
    }
    const quads = format === 'PNG' ? pngPalette(bytes) : null;
    return frames.map(function (fr) {
      const indexes = quads ? indexesOf(fr.rgba, quads) : null;
      return { width: fr.width, height: fr.height, pixels: indexes || fr.rgba, palette: indexes ? quads : null,
        format: format, paletteSource: kind.palette, bits: kind.bits, channelBits: kind.channelBits };
    });
  }

  const encoder = new TextEncoder();
  function text(value) {
    const b = encoder.encode(String(value));
    const z = new Uint8Array(b.length + 1);
    z.set(b);
    return z;
  }

  function colourText(value, what) {
    if (value === undefined || value === null || value === '') return '';
    if (typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= 0xFFFFFF)
      return value.toString(16).padStart(6, '0').toUpperCase();
    if (typeof value === 'string' && /^#?[0-9a-fA-F]{6}$/.test(value)) return value.replace('#', '').toUpperCase();
    throw tavrelError('IMG_EID_INVALIDPARA', what + ' must be 0xRRGGBB or "#RRGGBB"');
  }

  // The options of the tool's --depth, --rgb555, --dither, --colors and --background.
  function conversionOptions(o) {
    o = o || {};
    const depth = o.depth === undefined || o.depth === null ? 0 : Number(o.depth);
    if ([0, 8, 16, 24].indexOf(depth) < 0) throw tavrelError('IMG_EID_PIXELFORMAT', 'the depth must be 8, 16 or 24');
    const dither = o.dither === undefined || o.dither === null || o.dither === 'auto' ? '' : o.dither;
    if (['', 'none', 'ordered', 'diffusion'].indexOf(dither) < 0)
      throw tavrelError('IMG_EID_INVALIDPARA', 'dither must be "auto", "none", "ordered" or "diffusion"');
    // Given, the count must be one: 0, "" and "abc" are refused, not taken for "not given".
    const colorsGiven = o.colors !== undefined && o.colors !== null;
    const colors = colorsGiven ? Number(o.colors) : 0;
    if (colorsGiven && (String(o.colors).trim() === '' || !Number.isInteger(colors) || colors < 2 || colors > 256))
      throw tavrelError('IMG_EID_INVALIDPARA', 'colors ' + JSON.stringify(o.colors) + ' must be a whole number from 2 to 256');
    return { depth: depth, rgb555: !!o.rgb555, dither: dither, colors: colors, background: colourText(o.background, 'the background') };
  }

  // Decodes what the browser must decode, then runs `door` over the inputs.
  async function convertRun(images, options, door, allFrames) {
    const o = conversionOptions(options);
    const names = (options && options.names) || [];
    const sources = [];
    for (let k = 0; k < images.length; ++k) {
      const bytes = bytesOf(images[k], images.length > 1 ? 'image ' + (k + 1) : 'the image');
      const name = String(names[k] || (images.length > 1 ? 'image ' + (k + 1) : 'the image'));
      const format = browserFormat(bytes);
      if (!format) { sources.push({ name: name, file: bytes }); continue; }
      (await decodeInBrowser(bytes, format, name, allFrames)).forEach(function (f) {
        sources.push(Object.assign({ name: name }, f));
      });
    }
    const texts = [text(o.dither), text(o.background)];
    sources.forEach(function (s) { texts.push(text(s.name), text(s.format || '')); });
    return run(texts, function (M, p, put) {
      M._tvr_convert_options(o.depth, o.rgb555 ? 1 : 0, p[0], o.colors, p[1]);
      for (let k = 0; k < sources.length; ++k) {
        const s = sources[k];
        put(s.file || s.pixels);
        if (s.palette) put(s.palette);
        const rc = M._tvr_convert_source(p[2 + 2 * k], s.file ? 0 : 1, s.width || 0, s.height || 0,
          p[3 + 2 * k], s.paletteSource ? 1 : 0, s.bits || 0, s.channelBits || 8);
        if (rc !== 0) return rc;
      }
      return door(M);
    });
  }

  // A bitmap the library takes, made from a BMP, PNG, JPEG or GIF file as
  // `tavrel compress` makes it. options: depth 8, 16 or 24 (omitted: nothing
  // is lost where the source fits, and a BMP the library takes goes as it
  // is); rgb555 for 16-bit 5-5-5 instead of RGB565; dither "auto" (omitted:
  // the tool's default), "none", "ordered" or "diffusion"; colors 2-256 (implies depth 8); background "#RRGGBB"
  // under transparent pixels. The result's `note` says what was done.
  async function convert(imageBytes, options) {
    const r = await convertRun([imageBytes], options, function (M) { return M._tvr_convert(); }, false);
    const out = r.data;
    out.note = JSON.parse(r.text).note;
    return out;
  }

  // The frames of a movie, as `tavrel build-movie -o` makes them: one depth
  // for all and, at 8 bits, one palette shared by all. options as for
  // convert, and names: the files' names, for messages.
  async function convertFrames(images, options) {
    if (!Array.isArray(images)) throw tavrelError('IMG_EID_INVALIDPARA', 'the images must be an array of Uint8Array');
    const r = await convertRun(images, options, function (M) { return M._tvr_convert_frames(); }, true);
    const facts = JSON.parse(r.text);
    const frames = [];
    let at = 0;
    facts.lengths.forEach(function (n) { frames.push(r.data.slice(at, at + n)); at += n; });
    frames.note = facts.note;
    return frames;
  }

  // A C header holding `file` as one array, as `tavrel embed NAME -o HEADER`
  // writes it: options.name is the file's name (the array is named after
  // it), options.header the header's (for its include guard), options.array
  // another name for the array. The header's text comes as UTF-8 bytes.
  async function embed(file, options) {
    const input = bytesOf(file, 'the file');
    const o = options || {};
    const name = String(o.name || 'resource.bin');
    const header = String(o.header || name.replace(/\.[^.]*$/, '') + '.h');
    return (await run([text(name), text(header), text(o.array || '')], function (M, p, put) {
      put(input);
      return M._tvr_embed(p[0], p[1], p[2]);
    })).data;
  }

  // The pixels of a bitmap the library takes (8, 16 or 24-bit, uncompressed)
  // as {width, height, data}, data RGBA top row first: the colours as the
  // tool's export writes them to PNG files (new ImageData(data, width, height)).
  async function pixels(bmp) {
    const input = bytesOf(bmp, 'the bitmap');
    const r = await run([], function (M, p, put) { put(input); return M._tvr_pixels(); });
    const size = JSON.parse(r.text);
    return { width: size.width, height: size.height, data: new Uint8ClampedArray(r.data.buffer, r.data.byteOffset, r.data.length) };
  }

  // What a file is: {kind: "bitmap"|"compressed bitmap"|"movie", width, height,
  // depth, compression, coded, size, decoded_size, problem (what is damaged)} and for a movie key,
  // frame_count, raw_frames and frames [{index, stored, length, offset}].
  async function info(file) {
    const input = bytesOf(file, 'the file');
    return JSON.parse((await run([], function (M, p, put) { put(input); return M._tvr_info(); })).text);
  }

  root.tavrel = {
    ready: ready.then(function () { return root.tavrel; }),
    compress: compress,
    decompress: decompress,
    convert: convert,
    convertFrames: convertFrames,
    embed: embed,
    pixels: pixels,
    buildMovie: buildMovie,
    frame: frame,
    info: info,
    release: release,
    memory: memory,
  };
})();
