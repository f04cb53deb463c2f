// The page: files in, previews, sizes and downloads out, all through
// window.tavrel (tavrel-api.js). Every file gets a card of its own; whatever
// goes wrong with one file is said on its card and touches nothing else.
(function () {
  'use strict';

  const $ = function (id) { return document.getElementById(id); };
  const results = $('results');
  const imageItems = []; // images in movie order: {name, bytes, bmp, card}
  let dragged = null;

  // ---- small helpers --------------------------------------------------------

  function el(tag, attrs, children) {
    const e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === 'text') e.textContent = attrs[k];
      else if (k === 'class') e.className = attrs[k];
      else e.setAttribute(k, attrs[k]);
    });
    (children || []).forEach(function (c) { e.appendChild(c); });
    return e;
  }

  function bytesText(n) {
    return n.toLocaleString('en-US') + ' bytes';
  }

  function percent(part, whole) {
    return whole > 0 ? (100 * part / whole).toFixed(1) + '%' : '-';
  }

  function stem(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  function plainWords(error) {
    if (error && error.id) return error.reason + ' (' + error.id + ')';
    return String(error && error.message ? error.message : error);
  }

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
    const a = el('a', { href: url, download: name });
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 10000);
  }

  // `make` gives the bytes, or a Promise of them. Bytes at hand are handed
  // out within the click itself: browsers let a page start one download per
  // click, and may refuse one started later.
  function downloadButton(label, make, name, type) {
    const b = el('button', { type: 'button', text: label });
    b.addEventListener('click', function () {
      const fail = function (e) { b.closest('.card').showError(plainWords(e)); };
      const save = function (bytes) { download(bytes, typeof name === 'function' ? name() : name, type); };
      try {
        const made = make();
        if (made && typeof made.then === 'function') made.then(save, fail);
        else save(made);
      } catch (e) {
        fail(e);
      }
    });
    return b;
  }

  // The file as a C array in a header, as `tavrel embed NAME -o STEM.h`
  // writes it; made when the card is shown, so the click needs no waiting.
  function headerButton(bytes, name) {
    let header = null;
    const made = window.tavrel.embed(bytes, { name: name, header: stem(name) + '.h' });
    made.then(function (h) { header = h; }, function () {});
    return downloadButton('Download C header', function () { return header || made; }, stem(name) + '.h', 'text/x-c');
  }

  function zoom() {
    return Number($('zoom').value);
  }

  // Draws an image (anything createImageBitmap takes) into a canvas at the
  // page's zoom; the bitmap is kept for later zoom changes.
  async function drawInto(canvas, source) {
    const bitmap = source instanceof ImageBitmap ? source : await createImageBitmap(source);
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    canvas.tavrelBitmap = bitmap;
    applyZoom(canvas);
    return bitmap;
  }

  function applyZoom(canvas) {
    canvas.style.width = canvas.width * zoom() + 'px';
    canvas.style.height = canvas.height * zoom() + 'px';
  }

  // A bitmap's pixels as the module reads them (and the tool's export
  // writes them), not as the browser's own BMP decoder widens 16-bit colours.
  async function bmpImage(bytes) {
    const p = await window.tavrel.pixels(bytes);
    return createImageBitmap(new ImageData(p.data, p.width, p.height));
  }

  // A PNG of what a canvas shows: the decoded pixels, unchanged.
  function pngOf(canvas) {
    return new Promise(function (resolve, reject) {
      canvas.toBlob(function (blob) {
        if (!blob) { reject(new Error('the browser could not make a PNG')); return; }
        blob.arrayBuffer().then(function (b) { resolve(new Uint8Array(b)); }, reject);
      }, 'image/png');
    });
  }

  function facts(pairs) {
    const dl = el('dl', { class: 'facts' });
    pairs.forEach(function (p) {
      dl.appendChild(el('dt', { text: p[0] }));
      dl.appendChild(el('dd', { text: p[1] }));
    });
    return dl;
  }

  function geometry(info) {
    return info.width + ' × ' + info.height + ', ' + info.depth + '-bit';
  }

  // ---- cards ----------------------------------------------------------------

  function newCard(title) {
    const card = el('article', { class: 'card' });
    const status = el('p', { class: 'status', text: 'working…' });
    const error = el('p', { class: 'error', role: 'alert' });
    error.hidden = true;
    const body = el('div', { class: 'body' });
    card.append(el('h3', { text: title }), status, error, body);
    card.setStatus = function (t) { status.textContent = t; };
    card.showError = function (t) {
      card.classList.add('failed');
      error.textContent = t;
      error.hidden = false;
      status.textContent = 'could not be handled';
    };
    card.clearError = function () {
      card.classList.remove('failed');
      error.hidden = true;
    };
    card.body = body;
    results.appendChild(card);
    return card;
  }

  function figure(caption) {
    const canvas = el('canvas', { role: 'img', 'aria-label': caption });
    const view = el('div', { class: 'view' }, [canvas]);
    const fig = el('figure', {}, [el('figcaption', { text: caption }), view]);
    fig.canvas = canvas;
    return fig;
  }

  // ---- what a file is -------------------------------------------------------

  function startsWith(bytes, text) {
    if (bytes.length < text.length) return false;
    for (let i = 0; i < text.length; ++i) if (bytes[i] !== text.charCodeAt(i)) return false;
    return true;
  }

  async function kindOf(bytes, name) {
    if (startsWith(bytes, 'VM')) return 'movie';
    if (startsWith(bytes, 'BM')) {
      // A .tvr may hold a plain copy, stored so when coding did not pay.
      if (/\.tvr$/i.test(name)) return 'compressed';
      try {
        const info = await window.tavrel.info(bytes);
        return info.kind === 'compressed bitmap' ? 'compressed' : 'image';
      } catch (e) {
        return 'image'; // the conversion says what is wrong with it
      }
    }
    if (startsWith(bytes, '\x89PNG') || startsWith(bytes, 'GIF8') || (bytes[0] === 0xFF && bytes[1] === 0xD8))
      return 'image';
    return 'unknown';
  }

  // ---- images: convert, compress, preview -----------------------------------

  // The options as the tool's --depth, --rgb555, --dither, --colors and
  // --background: the colour count belongs to 8-bit results only.
  function convertOptions() {
    const depth = $('depth').value;
    return {
      depth: depth === 'keep' ? undefined : Number(depth.slice(0, 2)),
      rgb555: depth === '16-555',
      dither: $('dither').value,
      background: $('background').value,
      colors: depth === '8' ? $('colors').value : undefined, // as typed: the API refuses what is no count
    };
  }

  async function showImage(item) {
    const card = item.card;
    card.clearError();
    card.body.replaceChildren();
    card.setStatus('converting…');
    item.bmp = null;
    const started = performance.now();
    const original = figure('Original');
    const result = figure('Result (decoded from the .tvr)');
    card.body.appendChild(el('div', { class: 'previews' }, [original, result]));
    try {
      await drawInto(original.canvas, new Blob([item.bytes]));
    } catch (e) {
      original.querySelector('figcaption').textContent = 'Original (the browser cannot show it)';
    }
    let bmp, tvr, back, info;
    try {
      bmp = await window.tavrel.convert(item.bytes, convertOptions());
      tvr = await window.tavrel.compress(bmp);
      back = await window.tavrel.decompress(tvr);
      info = await window.tavrel.info(bmp);
      await drawInto(result.canvas, await bmpImage(back));
    } catch (e) {
      result.remove();
      card.showError(plainWords(e));
      updateMovieMaker();
      return;
    }
    const ms = performance.now() - started;
    item.bmp = bmp;
    const coded = (await window.tavrel.info(tvr)).coded;
    card.setStatus('done in ' + Math.max(1, Math.round(ms)) + ' ms');
    card.body.appendChild(facts([
      ['source', bytesText(item.bytes.length)],
      ['bitmap', bytesText(bmp.length) + ', ' + geometry(info) + ', ' + info.compression +
        (bmp.note ? ' (' + bmp.note.replace(/^, /, '') + ')' : ' (the file as it is)')],
      ['compressed', bytesText(tvr.length) + ' (' + percent(tvr.length, bmp.length) + ' of the bitmap), ' +
        (coded ? 'coded' : 'plain copy: coding does not pay')],
    ]));
    const name = stem(item.name);
    card.body.appendChild(el('div', { class: 'actions' }, [
      downloadButton('Download .tvr', function () { return tvr; }, name + '.tvr'),
      downloadButton('Download .bmp', function () { return bmp; }, name + '.bmp', 'image/bmp'),
      headerButton(tvr, name + '.tvr'),
    ]));
    updateMovieMaker();
  }

  // ---- compressed bitmaps ---------------------------------------------------

  async function showCompressed(name, bytes, card) {
    const fig = figure('Decoded');
    try {
      const info = await window.tavrel.info(bytes);
      if (info.problem) throw new Error(info.problem); // decoded completely on opening, as verify does
      const bmp = await window.tavrel.decompress(bytes);
      await drawInto(fig.canvas, await bmpImage(bmp));
      let png = null; // made now, so that the download needs no waiting
      pngOf(fig.canvas).then(function (p) { png = p; }, function () {});
      card.setStatus(info.coded ? 'compressed bitmap' : 'compressed bitmap, stored as a plain copy (coding did not pay)');
      card.body.append(el('div', { class: 'previews' }, [fig]), facts([
        ['compressed', bytesText(bytes.length) + ', ' + geometry(info)],
        ['bitmap', bytesText(bmp.length) + ' (the file is ' + percent(bytes.length, bmp.length) + ' of it)'],
      ]), el('div', { class: 'actions' }, [
        downloadButton('Download .bmp', function () { return bmp; }, stem(name) + '.bmp', 'image/bmp'),
        downloadButton('Download .png', function () { return png || pngOf(fig.canvas); }, stem(name) + '.png', 'image/png'),
        headerButton(bytes, name),
      ]));
    } catch (e) {
      card.showError(plainWords(e));
    }
  }

  // ---- movies ---------------------------------------------------------------

  async function showMovie(name, movie, card) {
    let info;
    try {
      info = await window.tavrel.info(movie);
      await window.tavrel.frame(movie, 0); // a movie that cannot give its first frame is refused here
    } catch (e) {
      card.showError(plainWords(e));
      return;
    }
    // Opening decoded every frame, as tavrel verify does.
    if (info.problem) {
      card.showError(info.problem);
      return;
    }
    const n = info.frame_count;
    const frames = new Array(n); // ImageBitmap per frame, made when first shown
    const frameFiles = new Array(n); // and its BMP file image
    const fig = figure('Frame 1 of ' + n);
    const play = el('button', { type: 'button', class: 'play', text: 'Play' });
    const slider = el('input', { type: 'range', min: '0', max: String(n - 1), value: '0', 'aria-label': 'Frame' });
    const fps = el('input', { type: 'number', min: '1', max: '60', value: '10', 'aria-label': 'Frames per second' });
    const table = el('table', { class: 'frame-table' });
    table.appendChild(el('thead', {}, [el('tr', {}, ['frame', 'stored', 'bytes', 'offset'].map(function (h) {
      return el('th', { scope: 'col', text: h });
    }))]));
    const tbody = el('tbody', {});
    info.frames.forEach(function (f) {
      tbody.appendChild(el('tr', {}, [String(f.index + 1), f.stored, f.length.toLocaleString('en-US'),
        f.offset.toLocaleString('en-US')].map(function (t) { return el('td', { text: t }); })));
    });
    table.appendChild(tbody);
    card.setStatus('movie: ' + n + ' frames (' + info.raw_frames + ' raw), ' + geometry(info) + ', key ' + info.key);
    card.body.append(
      el('div', { class: 'previews' }, [fig]),
      el('div', { class: 'player' }, [play, slider, el('label', {}, [document.createTextNode('fps '), fps])]),
      facts([
        ['movie', bytesText(movie.length) + ' (' + percent(movie.length, info.decoded_size) + ' of its ' + n + ' frames)'],
        ['frames', bytesText(info.decoded_size) + ' as bitmaps'],
      ]),
      el('div', { class: 'table-box' }, [table]),
      el('div', { class: 'actions' }, [
        downloadButton('Download .tvm', function () { return movie; }, stem(name) + '.tvm'),
        headerButton(movie, stem(name) + '.tvm'),
        downloadButton('Download this frame (.bmp)', function () {
          const k = Number(slider.value);
          return frameFiles[k] || window.tavrel.frame(movie, k);
        }, function () { return stem(name) + '-frame' + (Number(slider.value) + 1) + '.bmp'; }, 'image/bmp'),
      ]));
    const caption = fig.querySelector('figcaption');
    let current = -1;
    async function show(k) {
      if (!frames[k]) {
        frameFiles[k] = await window.tavrel.frame(movie, k);
        frames[k] = await bmpImage(frameFiles[k]);
      }
      await drawInto(fig.canvas, frames[k]);
      caption.textContent = 'Frame ' + (k + 1) + ' of ' + n;
      if (current >= 0) tbody.rows[current].classList.remove('current');
      tbody.rows[k].classList.add('current');
      current = k;
      card.dataset.frame = String(k);
    }
    let timer = null;
    function stop() {
      clearTimeout(timer);
      timer = null;
      play.textContent = 'Play';
      play.setAttribute('aria-pressed', 'false');
    }
    function tick() {
      const k = (Number(slider.value) + 1) % n;
      slider.value = String(k);
      show(k).then(function () {
        if (timer !== null) timer = setTimeout(tick, 1000 / Math.min(60, Math.max(1, Number(fps.value) || 10)));
      }, function (e) { stop(); card.showError(plainWords(e)); });
    }
    play.setAttribute('aria-pressed', 'false');
    play.addEventListener('click', function () {
      if (timer !== null) { stop(); return; }
      play.textContent = 'Pause';
      play.setAttribute('aria-pressed', 'true');
      timer = setTimeout(tick, 0);
    });
    slider.addEventListener('input', function () {
      stop();
      show(Number(slider.value)).catch(function (e) { card.showError(plainWords(e)); });
    });
    card.rezoom = function () { applyZoom(fig.canvas); };
    try {
      await show(0);
    } catch (e) {
      card.showError(plainWords(e));
    }
  }

  // ---- the movie maker ------------------------------------------------------

  function updateMovieMaker() {
    const usable = imageItems.filter(function (i) { return i.bmp; });
    // Two images or more make a movie; so does one animated GIF, all its frames.
    const gif = usable.some(function (i) { return i.bytes[0] === 0x47 && i.bytes[1] === 0x49 && i.bytes[2] === 0x46; });
    $('movie-maker').hidden = usable.length < 2 && !gif;
    const list = $('frame-order');
    list.replaceChildren();
    imageItems.forEach(function (item, k) {
      const up = el('button', { type: 'button', text: '↑', 'aria-label': 'Move ' + item.name + ' up' });
      const down = el('button', { type: 'button', text: '↓', 'aria-label': 'Move ' + item.name + ' down' });
      up.disabled = k === 0;
      down.disabled = k === imageItems.length - 1;
      up.addEventListener('click', function () { move(k, k - 1); list.children[k - 1].querySelector('button').focus(); });
      down.addEventListener('click', function () { move(k, k + 1); list.children[k + 1].querySelectorAll('button')[1].focus(); });
      const li = el('li', { draggable: 'true' }, [el('span', { text: item.name + (item.bmp ? '' : ' (not usable)') }), up, down]);
      li.addEventListener('dragstart', function (e) { dragged = k; e.dataTransfer.effectAllowed = 'move'; });
      li.addEventListener('dragover', function (e) { e.preventDefault(); li.classList.add('drag-over'); });
      li.addEventListener('dragleave', function () { li.classList.remove('drag-over'); });
      li.addEventListener('drop', function (e) {
        e.preventDefault();
        e.stopPropagation();
        if (dragged !== null && dragged !== k) move(dragged, k);
        dragged = null;
      });
      list.appendChild(li);
    });
  }

  function move(from, to) {
    const item = imageItems.splice(from, 1)[0];
    imageItems.splice(to, 0, item);
    updateMovieMaker();
  }

  // The order of the tool's build-movie --sort name: digit runs compare by
  // their value ("f2" before "f10"); names alike in value ("f01", "f1") by
  // their characters.
  function naturalLess(a, b) {
    const digit = function (c) { return c >= '0' && c <= '9'; };
    let i = 0, j = 0;
    while (i < a.length && j < b.length) {
      if (digit(a[i]) && digit(b[j])) {
        let ei = i, ej = j;
        while (ei < a.length && digit(a[ei])) ++ei;
        while (ej < b.length && digit(b[ej])) ++ej;
        let zi = i, zj = j;
        while (zi + 1 < ei && a[zi] === '0') ++zi;
        while (zj + 1 < ej && b[zj] === '0') ++zj;
        if (ei - zi !== ej - zj) return ei - zi < ej - zj;
        const x = a.slice(zi, ei), y = b.slice(zj, ej);
        if (x !== y) return x < y;
        i = ei;
        j = ej;
        continue;
      }
      if (a[i] !== b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
    if (a.length - i !== b.length - j) return a.length - i < b.length - j;
    return a < b;
  }

  // Files of the same name keep their order (the sort is stable).
  $('sort-frames').addEventListener('click', function () {
    imageItems.sort(function (x, y) {
      return naturalLess(x.name, y.name) ? -1 : naturalLess(y.name, x.name) ? 1 : 0;
    });
    updateMovieMaker();
  });

  $('build-movie').addEventListener('click', async function () {
    const problem = $('movie-maker-error');
    problem.hidden = true;
    const frames = imageItems.filter(function (i) { return i.bmp; });
    const key = $('key-mode').value === 'auto' ? 'auto' : $('key').value;
    const card = newCard(frames.length === 1 ? 'movie of ' + frames[0].name : 'movie of ' + frames.length + ' images');
    try {
      // All frames converted together, as the tool's build-movie -o does: one
      // depth, and at 8 bits one palette.
      const options = Object.assign(convertOptions(), { names: frames.map(function (i) { return i.name; }) });
      const bmps = await window.tavrel.convertFrames(frames.map(function (i) { return i.bytes; }), options);
      const movie = await window.tavrel.buildMovie(bmps, { key: key });
      await showMovie('movie.tvm', movie, card);
      card.scrollIntoView({ block: 'nearest' });
    } catch (e) {
      card.remove();
      problem.textContent = plainWords(e);
      problem.hidden = false;
    }
  });

  // ---- files in -------------------------------------------------------------

  async function addFile(file) {
    const card = newCard(file.name);
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      card.showError('could not be read: ' + plainWords(e));
      return;
    }
    const kind = await kindOf(bytes, file.name);
    if (kind === 'movie') return showMovie(file.name, bytes, card);
    if (kind === 'compressed') return showCompressed(file.name, bytes, card);
    if (kind === 'unknown') {
      card.showError('not an image this page knows (PNG, JPEG, GIF, BMP, .tvr or .tvm)');
      return;
    }
    const item = { name: file.name, bytes: bytes, bmp: null, card: card };
    imageItems.push(item);
    await showImage(item);
  }

  async function addFiles(list) {
    await window.tavrel.ready;
    // In the order given, as the tool's build-movie -o takes its files.
    for (const f of Array.from(list)) await addFile(f);
    document.body.dataset.busy = 'false';
  }

  $('file-input').addEventListener('change', function (e) {
    document.body.dataset.busy = 'true';
    addFiles(e.target.files).finally(function () { e.target.value = ''; });
  });

  const zone = document.documentElement;
  zone.addEventListener('dragover', function (e) {
    if (dragged !== null) return;
    e.preventDefault();
    $('drop-zone').classList.add('dragging');
  });
  zone.addEventListener('dragleave', function () { $('drop-zone').classList.remove('dragging'); });
  zone.addEventListener('drop', function (e) {
    $('drop-zone').classList.remove('dragging');
    if (dragged !== null || !e.dataTransfer || e.dataTransfer.files.length === 0) return;
    e.preventDefault();
    document.body.dataset.busy = 'true';
    addFiles(e.dataTransfer.files);
  });

  $('clear-files').addEventListener('click', function () {
    imageItems.length = 0;
    results.replaceChildren();
    updateMovieMaker();
  });

  // Options change every image's conversion; zoom only redraws.
  ['depth', 'dither', 'colors', 'background'].forEach(function (id) {
    $(id).addEventListener('change', async function () {
      document.body.dataset.busy = 'true';
      for (const item of imageItems) await showImage(item);
      document.body.dataset.busy = 'false';
    });
  });
  $('zoom').addEventListener('change', function () {
    results.querySelectorAll('canvas').forEach(applyZoom);
  });
  $('key-mode').addEventListener('change', function () { $('key').disabled = $('key-mode').value === 'auto'; });
  $('key').disabled = true;
  // A colour count belongs to 8-bit results only.
  $('depth').addEventListener('change', function () { $('colors').disabled = $('depth').value !== '8'; });
  $('colors').disabled = true;

  window.tavrel.ready.then(function () {
    document.body.dataset.ready = 'true';
  }, function (e) {
    const p = $('module-problem');
    p.textContent = 'The page could not load its WebAssembly module (' + plainWords(e) + '). Browsers refuse ' +
      'that to pages opened as files; serve the folder instead: python3 -m http.server -d build/web/site';
    p.hidden = false;
  });
})();
