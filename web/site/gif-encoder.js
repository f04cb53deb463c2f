// Animated GIF files as `tavrel export MOVIE OUT.gif` writes them: one
// full-size frame per picture, each with its own colour table, looping
// forever, frame delays in whole hundredths of a second that keep the total
// right. A frame of at most 256 colours keeps every colour exactly; only a
// frame with more is reduced to 256 (here by a median cut of its own).
// Also reads the frame delays of a GIF file, for the player's speed.
(function (root) {
  'use strict';

  // The delay of each of `frames` frames at `fps` frames a second (3 fps
  // gives 33, 34, 33, ...), as the tool rounds them.
  function delays(frames, fps) {
    const at = function (i) { return Math.round(100 * i / fps); };
    const out = [];
    for (let i = 0; i < frames; ++i) out.push(at(i + 1) - at(i));
    return out;
  }

  // Indexes and an RGB table of RGBA pixels; null when they have more than
  // 256 colours.
  function exactIndexes(rgba) {
    const seen = new Map();
    const table = [];
    const indexes = new Uint8Array(rgba.length / 4);
    for (let i = 0, p = 0; p < indexes.length; ++p, i += 4) {
      const colour = rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2];
      let k = seen.get(colour);
      if (k === undefined) {
        if (seen.size === 256) return null;
        k = seen.size;
        seen.set(colour, k);
        table.push(rgba[i], rgba[i + 1], rgba[i + 2]);
      }
      indexes[p] = k;
    }
    return { indexes: indexes, table: table };
  }

  // More than 256 colours: a median cut over colours of 5 bits a channel;
  // each box of colours becomes the mean of its pixels.
  function reducedIndexes(rgba) {
    const cellOf = function (i) { return (rgba[i] >> 3) << 10 | (rgba[i + 1] >> 3) << 5 | rgba[i + 2] >> 3; };
    const count = new Uint32Array(32768);
    const sums = new Float64Array(3 * 32768);
    for (let i = 0; i < rgba.length; i += 4) {
      const c = cellOf(i);
      ++count[c];
      sums[3 * c] += rgba[i];
      sums[3 * c + 1] += rgba[i + 1];
      sums[3 * c + 2] += rgba[i + 2];
    }
    const channel = function (c, k) { return k === 0 ? c >> 10 : k === 1 ? (c >> 5) & 31 : c & 31; };
    const cells = [];
    for (let c = 0; c < 32768; ++c) if (count[c]) cells.push(c);
    const boxOf = function (list) {
      let best = 0, axis = 0;
      for (let k = 0; k < 3; ++k) {
        let lo = 31, hi = 0;
        list.forEach(function (c) { const v = channel(c, k); if (v < lo) lo = v; if (v > hi) hi = v; });
        if (hi - lo > best) { best = hi - lo; axis = k; }
      }
      return { cells: list, range: best, axis: axis };
    };
    const boxes = [boxOf(cells)];
    while (boxes.length < 256) {
      let pick = -1;
      boxes.forEach(function (b, k) { if (b.cells.length > 1 && (pick < 0 || b.range > boxes[pick].range)) pick = k; });
      if (pick < 0) break;
      const b = boxes[pick];
      b.cells.sort(function (x, y) { return channel(x, b.axis) - channel(y, b.axis); });
      let total = 0;
      b.cells.forEach(function (c) { total += count[c]; });
      let half = 0, at = 0;
      while (at < b.cells.length - 1 && half + count[b.cells[at]] <= total / 2) half += count[b.cells[at++]];
      at = Math.max(1, at);
      boxes.splice(pick, 1, boxOf(b.cells.slice(0, at)), boxOf(b.cells.slice(at)));
    }
    const boxIndex = new Uint16Array(32768);
    const table = [];
    boxes.forEach(function (b, k) {
      let n = 0, r = 0, g = 0, bl = 0;
      b.cells.forEach(function (c) { boxIndex[c] = k; n += count[c]; r += sums[3 * c]; g += sums[3 * c + 1]; bl += sums[3 * c + 2]; });
      table.push(Math.round(r / n), Math.round(g / n), Math.round(bl / n));
    });
    const indexes = new Uint8Array(rgba.length / 4);
    for (let i = 0, p = 0; p < indexes.length; ++p, i += 4) indexes[p] = boxIndex[cellOf(i)];
    return { indexes: indexes, table: table };
  }

  class ByteSink {
    constructor() { this.chunks = []; this.bytes = []; this.length = 0; }
    push() {
      for (let i = 0; i < arguments.length; ++i) this.bytes.push(arguments[i] & 255);
      if (this.bytes.length >= 65536) this.flush();
    }
    word(v) { this.push(v & 255, v >> 8); }
    text(s) { for (let i = 0; i < s.length; ++i) this.push(s.charCodeAt(i)); }
    flush() {
      if (this.bytes.length === 0) return;
      this.chunks.push(Uint8Array.from(this.bytes));
      this.length += this.bytes.length;
      this.bytes = [];
    }
    finish() {
      this.flush();
      const out = new Uint8Array(this.length);
      let at = 0;
      this.chunks.forEach(function (c) { out.set(c, at); at += c.length; });
      return out;
    }
  }

  const bitLength = function (v) { return 32 - Math.clz32(v); };

  // The LZW codes of `indexes`, in data sub-blocks of at most 255 bytes.
  function lzw(sink, indexes, minBits) {
    const clear = 1 << minBits, end = clear + 1;
    let dict = new Map();
    let encNext = end + 1; // the code the encoder gives next
    let decNext = end + 1; // the code the decoder gives next: one behind
    let first = true;
    let bits = 0, nbits = 0;
    const block = [];
    const out = function (byte) {
      block.push(byte);
      if (block.length === 255) { sink.push(255); sink.push.apply(sink, block); block.length = 0; }
    };
    const emit = function (code) {
      const width = Math.min(12, Math.max(minBits + 1, bitLength(decNext)));
      bits |= code << nbits;
      nbits += width;
      while (nbits >= 8) { out(bits & 255); bits >>>= 8; nbits -= 8; }
      if (!first && decNext < 4096) ++decNext;
      first = false;
    };
    const reset = function () { dict = new Map(); encNext = end + 1; decNext = end + 1; first = true; };
    emit(clear);
    first = true;
    let prefix = indexes[0];
    for (let i = 1; i < indexes.length; ++i) {
      const k = indexes[i];
      const key = prefix << 8 | k;
      const known = dict.get(key);
      if (known !== undefined) { prefix = known; continue; }
      emit(prefix);
      if (encNext < 4096) {
        dict.set(key, encNext++);
      } else {
        emit(clear);
        reset();
      }
      prefix = k;
    }
    emit(prefix);
    emit(end);
    if (nbits > 0) out(bits & 255);
    if (block.length > 0) { sink.push(block.length); sink.push.apply(sink, block); }
    sink.push(0);
  }

  // frames: [{width, height, data}] (RGBA), all of one size; fps as the
  // tool's --fps. Gives {bytes, quantised} (frames reduced to 256 colours).
  function encode(frames, fps) {
    const width = frames[0].width, height = frames[0].height;
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
      throw new Error('a GIF frame must be 1 to 65535 pixels wide and high, not ' + width + 'x' + height);
    const sink = new ByteSink();
    sink.text('GIF89a');
    sink.word(width);
    sink.word(height);
    sink.push(0x70, 0, 0); // no global table, 8 bits of colour resolution
    sink.push(0x21, 0xFF, 11);
    sink.text('NETSCAPE2.0');
    sink.push(3, 1, 0, 0, 0); // loop forever
    const times = delays(frames.length, fps);
    let quantised = 0;
    frames.forEach(function (f, k) {
      let picked = exactIndexes(f.data);
      if (!picked) { picked = reducedIndexes(f.data); ++quantised; }
      let size = 2, sizeBits = 1;
      while (size < picked.table.length / 3) { size *= 2; ++sizeBits; }
      sink.push(0x21, 0xF9, 4, 1 << 2); // graphic control: do not dispose
      sink.word(times[k]);
      sink.push(0, 0);
      sink.push(0x2C);
      sink.word(0);
      sink.word(0);
      sink.word(width);
      sink.word(height);
      sink.push(0x80 | (sizeBits - 1)); // a local colour table
      for (let i = 0; i < 3 * size; ++i) sink.push(i < picked.table.length ? picked.table[i] : 0);
      const minBits = Math.max(2, sizeBits);
      sink.push(minBits);
      lzw(sink, picked.indexes, minBits);
    });
    sink.push(0x3B);
    return { bytes: sink.finish(), quantised: quantised };
  }

  // The delays of a GIF file's frames in hundredths of a second (a frame
  // without one counts 0); [] when it is no GIF or is cut short.
  function frameDelays(bytes) {
    if (bytes.length < 13 || bytes[0] !== 0x47 || bytes[1] !== 0x49 || bytes[2] !== 0x46) return [];
    let at = 13;
    if (bytes[10] & 0x80) at += 3 << ((bytes[10] & 7) + 1);
    const out = [];
    let pending = 0;
    const skipBlocks = function () {
      while (at < bytes.length && bytes[at] !== 0) at += bytes[at] + 1;
      ++at;
    };
    while (at < bytes.length) {
      const kind = bytes[at++];
      if (kind === 0x3B) break;
      if (kind === 0x21) {
        const label = bytes[at++];
        if (label === 0xF9 && at + 4 < bytes.length) pending = bytes[at + 2] | bytes[at + 3] << 8;
        skipBlocks();
      } else if (kind === 0x2C) {
        if (at + 9 > bytes.length) break;
        const packed = bytes[at + 8];
        at += 9;
        if (packed & 0x80) at += 3 << ((packed & 7) + 1);
        ++at; // LZW minimum code size
        skipBlocks();
        out.push(pending);
        pending = 0;
      } else {
        break;
      }
    }
    return out;
  }

  // The speed a player shows a GIF at: browsers show delays under 2
  // hundredths as 10; 1 to 60 frames a second.
  function framesPerSecond(list) {
    if (list.length === 0) return null;
    const total = list.reduce(function (s, d) { return s + (d < 2 ? 10 : d); }, 0);
    return Math.min(60, Math.max(1, Math.round(100 * list.length / total)));
  }

  root.tavrelGif = { encode: encode, delays: delays, frameDelays: frameDelays, framesPerSecond: framesPerSecond };
})(typeof window !== 'undefined' ? window : self);
