// The page's work, one job per step a person asks for, over window.tavrel
// (tavrel-api.js), fflate (zip files) and tavrelGif (gif-encoder.js). The
// jobs run in page-worker.js, off the page's own thread; a page that may not
// start a worker (one opened as a file) runs them itself. Each takes plain
// data and gives {value, transfer}: the buffers and bitmaps it hands over.
(function (root) {
  'use strict';

  const T = function () { return root.tavrel; };

  // A bitmap's pixels as the module reads them (and the tool's export
  // writes them), not as the browser's own BMP decoder widens 16-bit colours.
  async function pictureOf(bmp) {
    const p = await T().pixels(bmp);
    return createImageBitmap(new ImageData(p.data, p.width, p.height));
  }

  async function pngOf(bmp) {
    const p = await T().pixels(bmp);
    const canvas = new OffscreenCanvas(p.width, p.height);
    canvas.getContext('2d').putImageData(new ImageData(p.data, p.width, p.height), 0, 0);
    return new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
  }

  // An error as plain fields, for a message to the page: its message and
  // every field of its own (id, reason, ...).
  function errorFields(e) {
    const fields = { message: String(e && e.message ? e.message : e) };
    if (e && typeof e === 'object') {
      Object.keys(e).forEach(function (k) {
        if (['string', 'number', 'boolean'].indexOf(typeof e[k]) >= 0) fields[k] = e[k];
      });
    }
    return fields;
  }

  // The number of the frame file `index` of `count` frames, as extract-movie
  // and export number them (from 1, padded to the digits of the count).
  function frameNumber(count, index) {
    return String(index + 1).padStart(String(count).length, '0');
  }

  const jobs = {
    // An image converted as `tavrel compress` converts it, compressed, and
    // decoded back for the preview; the original as the browser shows it.
    async image(a, progress) {
      progress('converting');
      const bmp = await T().convert(a.bytes, Object.assign({ names: [a.name] }, a.options));
      const note = bmp.note;
      progress('compressing');
      const tvr = await T().compress(bmp);
      const back = await T().decompress(tvr);
      const info = await T().info(bmp);
      const coded = (await T().info(tvr)).coded;
      progress('drawing');
      const result = await pictureOf(back);
      let original = null;
      try {
        original = await createImageBitmap(new Blob([a.bytes]));
      } catch (e) {
        original = null; // the caption says the browser cannot show it
      }
      return {
        value: { bmp: bmp, note: note, tvr: tvr, info: info, coded: coded, result: result, original: original },
        transfer: [bmp.buffer, tvr.buffer, result].concat(original ? [original] : []),
      };
    },

    // A compressed bitmap, decoded completely on opening as verify does.
    async compressed(a) {
      const info = await T().info(a.bytes);
      if (info.problem) throw new Error(info.problem);
      const bmp = await T().decompress(a.bytes);
      const picture = await pictureOf(bmp);
      return { value: { info: info, bmp: bmp, picture: picture }, transfer: [bmp.buffer, picture] };
    },

    async info(a) {
      return { value: await T().info(a.bytes), transfer: [] };
    },

    // A movie's facts; one that cannot give its first frame is refused.
    async movie(a) {
      const info = await T().info(a.movie);
      await T().frame(a.movie, 0);
      return { value: info, transfer: [] };
    },

    async frame(a) {
      const bmp = await T().frame(a.movie, a.index);
      const picture = await pictureOf(bmp);
      return { value: { bmp: bmp, picture: picture }, transfer: [bmp.buffer, picture] };
    },

    // All frames converted together, as `build-movie -o` does (one depth, at
    // 8 bits one palette), then the movie.
    async buildMovie(a, progress) {
      progress('converting');
      const bmps = await T().convertFrames(a.images, Object.assign({ names: a.names }, a.options));
      progress('building the movie');
      const movie = await T().buildMovie(bmps, { key: a.key });
      return { value: movie, transfer: [movie.buffer] };
    },

    async png(a) {
      const png = await pngOf(a.bmp);
      return { value: png, transfer: [png.buffer] };
    },

    async embed(a) {
      const h = await T().embed(a.bytes, { name: a.name, header: a.header });
      return { value: h, transfer: [h.buffer] };
    },

    // An animated GIF of the movie at `fps`, as `tavrel export --fps`.
    async gif(a, progress) {
      const info = await T().info(a.movie);
      const frames = [];
      for (let k = 0; k < info.frame_count; ++k) {
        progress('frame ' + k + ' of ' + info.frame_count);
        frames.push(await T().pixels(await T().frame(a.movie, k)));
      }
      const gif = root.tavrelGif.encode(frames, a.fps);
      return { value: gif, transfer: [gif.bytes.buffer] };
    },

    // The movie's frames as PNG files in a zip, named as `tavrel export
    // MOVIE FOLDER/` names them.
    async pngFrames(a, progress) {
      const info = await T().info(a.movie);
      const files = {};
      for (let k = 0; k < info.frame_count; ++k) {
        progress('frame ' + k + ' of ' + info.frame_count);
        files[a.stem + frameNumber(info.frame_count, k) + '.png'] = [await pngOf(await T().frame(a.movie, k)), { level: 0 }];
      }
      const zip = root.fflate.zipSync(files);
      return { value: zip, transfer: [zip.buffer] };
    },

    // One zip of named files; already compressed ones are stored as they are.
    async zip(a, progress) {
      progress('packing');
      const files = {};
      a.entries.forEach(function (e) { files[e.name] = [e.bytes, { level: /\.(png|gif|zip)$/i.test(e.name) ? 0 : 6 }]; });
      const zip = root.fflate.zipSync(files);
      return { value: zip, transfer: [zip.buffer] };
    },
  };

  // Runs job `name`; `progress(stage)` hears how far it got.
  async function runJob(name, args, progress) {
    if (!jobs[name]) throw new Error('no job ' + name);
    await T().ready;
    return jobs[name](args, progress || function () {});
  }

  root.tavrelJobs = { run: runJob, errorFields: errorFields, frameNumber: frameNumber };
})(typeof window !== 'undefined' ? window : self);
