// The page: files in, previews, sizes and downloads out. The work runs in
// page-worker.js (jobs.js over window.tavrel), so the page answers while it
// goes on. Every file gets a card of its own; whatever goes wrong with one
// file is said on its card and touches nothing else.
(function () {
  'use strict';

  const $ = function (id) { return document.getElementById(id); };
  const results = $('results');
  const imageItems = []; // images in movie order: {name, bytes, result, card, ...}
  let dragged = null;

  // ---- small helpers --------------------------------------------------------

  function el(tag, attrs, children) {
    const e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === 'text') e.textContent = attrs[k];
      else if (k === 'class') e.className = attrs[k];
      else e.setAttribute(k, attrs[k]);
    });
    (children || []).forEach(function (c) { e.append(c); });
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

  // A trouble as a sentence, and the library's id for a details line.
  function trouble(error) {
    const said = error && (error.sentence || error.reason || error.message);
    const reason = said ? String(said) : String(error);
    return { sentence: reason, id: error && error.id ? String(error.id) : '' };
  }

  // The words of a bitmap's compression field, the field's name after them.
  const compressionWords = {
    BI_RGB: 'uncompressed',
    BI_BITFIELDS: 'uncompressed, with colour masks',
    BI_RLE8: 'run-length coded by the BMP format',
    BI_RLE4: 'run-length coded by the BMP format',
  };

  function depthWords(info) {
    return info.width + ' × ' + info.height + ', ' + info.depth + '-bit';
  }

  function storedWords(info) {
    const raw = info.raw_frames;
    return info.frame_count + (info.frame_count === 1 ? ' frame' : ' frames') + ', ' +
      (raw === 0 ? 'none' : raw + ' of ' + info.frame_count) + ' stored raw';
  }

  // ---- the worker -----------------------------------------------------------

  // Jobs go to a worker; a page that may not start one (opened as a file)
  // runs them itself. Giving the worker up (Clear, a removed card) gives its
  // memory back to the browser: a module's memory only grows while it lives.
  // Inputs are copied to the worker, never handed over, so that a job can be
  // sent again to a new worker.
  const engine = (function () {
    let worker = null;
    let answered = false; // the worker loaded and spoke
    let inPage = false;
    let nextId = 1;
    let pending = new Map();
    let generation = 0;

    function fail(job, text) {
      const e = new Error(text);
      e.reason = text;
      job.reject(e);
    }

    function start() {
      if (worker || inPage) return;
      try {
        worker = new Worker('page-worker.js');
      } catch (e) {
        inPage = true;
        return;
      }
      answered = false;
      generation += 1;
      document.body.dataset.workers = String(generation);
      worker.onmessage = function (event) {
        answered = true;
        const m = event.data;
        const job = pending.get(m.id);
        if (!job) return;
        if (m.stage !== undefined) { job.progress(m.stage); return; }
        pending.delete(m.id);
        if (m.error) {
          job.reject(Object.assign(new Error(m.error.message), m.error));
          // A module that aborted (out of memory) takes no more calls: the
          // other jobs go to a new worker.
          if (/^Aborted|RuntimeError/.test(m.error.message)) respawn();
        } else {
          job.resolve(m.value);
        }
      };
      worker.onerror = function (event) {
        event.preventDefault();
        const waiting = Array.from(pending.values());
        pending = new Map();
        worker.terminate();
        worker = null;
        if (answered) {
          // It stopped while it worked: say so on the cards, start afresh next time.
          waiting.forEach(function (job) { fail(job, 'The page\'s worker stopped while it worked on this file, most likely out of memory'); });
          return;
        }
        // A worker that cannot load (a page opened as a file): the jobs run here.
        inPage = true;
        document.body.dataset.workers = 'none';
        waiting.forEach(function (job) { runHere(job); });
      };
    }

    function respawn() {
      const waiting = Array.from(pending.values());
      pending = new Map();
      worker.terminate();
      worker = null;
      waiting.forEach(send);
    }

    function runHere(job) {
      window.tavrelJobs.run(job.name, job.args, job.progress)
        .then(function (done) { job.resolve(done.value); }, job.reject);
    }

    function send(job) {
      start();
      if (inPage) { runHere(job); return; }
      const id = nextId++;
      pending.set(id, job);
      worker.postMessage({ id: id, job: job.name, args: job.args });
    }

    // Runs job `name` over `args`; `progress(stage)` hears how far it got.
    function run(name, args, progress) {
      return new Promise(function (resolve, reject) {
        send({ name: name, args: args, progress: progress || function () {}, resolve: resolve, reject: reject });
      });
    }

    // Ends the worker and with it the memory it holds; jobs still waiting
    // are given up (their cards are gone).
    function release() {
      if (!worker) return;
      const waiting = Array.from(pending.values());
      pending = new Map();
      worker.terminate();
      worker = null;
      const gone = new Error('given up');
      gone.cancelled = true;
      waiting.forEach(function (job) { job.reject(gone); });
    }

    return { run: run, release: release, idle: function () { return pending.size === 0; } };
  })();

  // ---- busy and progress ----------------------------------------------------

  // body[data-busy] is "true" while work the page started goes on. Work
  // longer than about 300 ms shows how far it is.
  let working = 0, workDone = 0, workTotal = 0, shown = false;
  let progressTimer = null;
  function track(promise) {
    working += 1;
    workTotal += 1;
    document.body.dataset.busy = 'true';
    showWork();
    if (progressTimer === null) progressTimer = setTimeout(function () { shown = working > 0; showWork(); }, 300);
    return promise.finally(function () {
      working -= 1;
      workDone += 1;
      if (working === 0) {
        workDone = workTotal = 0;
        clearTimeout(progressTimer);
        progressTimer = null;
        shown = false;
        document.body.dataset.busy = 'false';
      }
      showWork();
    });
  }
  function settleIfIdle() {
    if (working === 0) document.body.dataset.busy = 'false';
  }
  function showWork() {
    const bar = $('work-progress');
    bar.hidden = !shown;
    bar.max = Math.max(1, workTotal);
    bar.value = workDone;
    $('work-text').textContent = shown ? 'Working: ' + workDone + ' of ' + workTotal + ' done…' : '';
  }

  // ---- downloads ------------------------------------------------------------

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
    const a = el('a', { href: url, download: name });
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 10000);
  }

  // A button that names its file. `make` gives the bytes, or a Promise of
  // them; bytes at hand are handed out within the click itself.
  function downloadButton(card, name, make, type, words) {
    const label = typeof name === 'function' ? name : function () { return name; };
    const b = el('button', { type: 'button', text: (words || 'Download ') + label() });
    b.refresh = function () { b.textContent = (words || 'Download ') + label(); };
    b.addEventListener('click', function () {
      const fail = function (e) { if (!e.cancelled) card.showError(trouble(e)); };
      const save = function (bytes) { download(bytes, label(), type); };
      try {
        const made = make();
        if (made && typeof made.then === 'function') {
          b.disabled = true;
          track(made.then(save, fail).finally(function () { b.disabled = false; }));
        } else {
          save(made);
        }
      } catch (e) {
        fail(e);
      }
    });
    return b;
  }

  // Bytes made by a job when asked for; those of a small file are made at
  // once, so that its click needs no waiting (a browser may refuse a
  // download started long after the click).
  function onDemand(size, job, args) {
    let made = null;
    let early = null;
    if (size <= 1 << 20) {
      early = engine.run(job, args);
      early.then(function (b) { made = b; }, function () { early = null; });
    }
    return function () { return made || early || engine.run(job, args); };
  }

  // The file as a C array in a header, as `tavrel embed NAME -o STEM.h` writes it.
  function headerButton(card, bytes, name) {
    return downloadButton(card, stem(name) + '.h', onDemand(bytes.length, 'embed',
      { bytes: bytes, name: name, header: stem(name) + '.h' }), 'text/x-c');
  }

  // ---- previews -------------------------------------------------------------

  function zoom() {
    return $('zoom').value;
  }

  // A figure whose canvas shows an ImageBitmap at the page's zoom: "fit"
  // shows the whole image in its half of the card, enlarged by whole steps
  // only; 1×-8× are exact, in a box that scrolls.
  function figure(caption) {
    const canvas = el('canvas', { role: 'img', 'aria-label': caption });
    const view = el('div', { class: 'view', tabindex: '0', role: 'group', 'aria-label': caption + ' (scrolls when zoomed)' }, [canvas]);
    const fig = el('figure', {}, [el('figcaption', { text: caption }), view]);
    fig.canvas = canvas;
    fig.caption = function (t) {
      fig.querySelector('figcaption').textContent = t;
      canvas.setAttribute('aria-label', t);
      view.setAttribute('aria-label', t + ' (scrolls when zoomed)');
    };
    return fig;
  }

  // Draws `bitmap` into `canvas`. A canvas that shows one picture for good
  // takes the bitmap over instead (no copy and no drawing call on the page's
  // thread); the bitmap is gone then.
  function draw(canvas, bitmap, takeOver) {
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    if (takeOver) {
      canvas.renderer = canvas.getContext('bitmaprenderer');
      canvas.renderer.transferFromImageBitmap(bitmap);
    } else {
      canvas.getContext('2d').drawImage(bitmap, 0, 0);
    }
    applyZoom(canvas);
  }

  function applyZoom(canvas) {
    const view = canvas.parentElement;
    if (!view || canvas.width === 0) return;
    let scale;
    if (zoom() === 'fit') {
      const room = Math.max(16, view.parentElement.clientWidth - 20); // the box's border and padding, the frame
      const tall = Math.max(64, Math.min(window.innerHeight * 0.6, 480));
      scale = Math.min(room / canvas.width, tall / canvas.height);
      // Enlarged by whole steps only (pixels stay square), at most 16
      // times: a 1x1 image shows as a framed square, not a wall of colour.
      if (scale >= 1) scale = Math.min(16, Math.floor(scale));
      view.classList.add('fit');
    } else {
      scale = Number(zoom());
      view.classList.remove('fit');
    }
    canvas.classList.toggle('smooth', scale < 1);
    canvas.style.width = canvas.width * scale + 'px';
    canvas.style.height = canvas.height * scale + 'px';
    canvas.dataset.scale = String(scale);
  }

  function rezoomAll() {
    results.querySelectorAll('canvas').forEach(applyZoom);
  }

  // What a card held, given back: canvases emptied, bitmaps closed.
  function emptyCanvases(root) {
    root.querySelectorAll('canvas').forEach(function (c) {
      if (c.renderer) c.renderer.transferFromImageBitmap(null);
      c.width = 0;
      c.height = 0;
    });
  }

  // ---- cards ----------------------------------------------------------------

  function newCard(title) {
    const card = el('article', { class: 'card' });
    const statusText = el('span', { text: 'waiting…' });
    const status = el('p', { class: 'status' }, [statusText]);
    const error = el('div', { class: 'error', role: 'alert' });
    error.hidden = true;
    const body = el('div', { class: 'body' });
    const remove = el('button', { type: 'button', class: 'remove', text: 'Remove ' + title });
    card.append(el('div', { class: 'card-head' }, [el('h3', { text: title }), remove]), status, error, body);
    let slow = null;
    card.setStatus = function (t) {
      statusText.textContent = t;
    };
    // Working: the stage now, and after about 300 ms a bar that says so.
    card.working = function (t) {
      card.setStatus(t);
      if (slow === null) slow = setTimeout(function () { status.append(el('progress', { 'aria-label': 'Working on ' + title })); }, 300);
    };
    card.doneWorking = function () {
      clearTimeout(slow);
      slow = null;
      status.querySelectorAll('progress').forEach(function (p) { p.remove(); });
    };
    card.showError = function (t) {
      card.doneWorking();
      card.classList.add('failed');
      error.replaceChildren(el('p', { class: 'reason', text: t.sentence }));
      if (t.id) error.append(el('p', { class: 'details', text: 'Details: ' + t.id }));
      error.hidden = false;
      statusText.textContent = 'could not be handled';
    };
    card.clearError = function () {
      card.classList.remove('failed');
      error.hidden = true;
    };
    card.body = body;
    card.bitmaps = [];
    card.keep = function (bitmap) { if (bitmap) card.bitmaps.push(bitmap); return bitmap; };
    card.release = function () {
      card.doneWorking();
      card.bitmaps.forEach(function (b) { b.close(); });
      card.bitmaps = [];
      emptyCanvases(card);
      if (card.stop) card.stop();
    };
    remove.addEventListener('click', function () { removeCard(card); });
    results.appendChild(card);
    updateBar();
    return card;
  }

  function removeCard(card) {
    const next = card.nextElementSibling || card.previousElementSibling;
    card.release();
    card.gone = true;
    const k = imageItems.findIndex(function (i) { return i.card === card; });
    if (k >= 0) imageItems.splice(k, 1);
    card.remove();
    if (engine.idle()) engine.release();
    updateMovieMaker();
    updateBar();
    const focus = next ? next.querySelector('button.remove') : $('file-input');
    if (focus) focus.focus();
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
        const info = await engine.run('info', { bytes: bytes });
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

  function convertOptions() {
    const depth = $('depth').value;
    const o = { dither: $('dither').value, background: $('background').value };
    if (depth === '16-555') { o.depth = 16; o.rgb555 = true; } else if (depth !== 'keep') o.depth = Number(depth);
    if (depth === '8') o.colors = $('colors').value; // as typed: the API refuses what is no count
    return o;
  }

  // Whether a change of option `id` can change this image's result.
  function affects(item, id) {
    if (!item.result) return true; // it failed: the change may mend it
    const note = item.result.note || '';
    const depth = $('depth').value;
    if (id === 'depth') return true;
    if (note === '') return false; // taken as it is: no option touched it
    if (id === 'background') return note.indexOf('transparent pixels over') >= 0;
    if (id === 'colors') return depth === '8';
    if (id === 'dither') return note.indexOf('dither') >= 0 || ['8', '16', '16-555'].indexOf(depth) >= 0;
    return true;
  }

  function showImage(item) {
    const card = item.card;
    const version = item.version = (item.version || 0) + 1;
    card.clearError();
    card.working('converting…');
    item.conversions = (item.conversions || 0) + 1;
    card.dataset.conversions = String(item.conversions);
    const job = engine.run('image', { bytes: item.bytes, name: item.name, options: convertOptions() },
      function (stage) { if (item.version === version) card.working(stage + '…'); });
    const started = performance.now();
    return track(job.then(function (r) {
      if (card.gone || item.version !== version) {
        [r.result, r.original].forEach(function (b) { if (b) b.close(); });
        return;
      }
      card.release();
      item.result = r;
      fillImageCard(item, r, performance.now() - started);
      // The canvases hold the pictures now (a zoom only restyles them).
      r.result = r.original = null;
      arrived(card);
    }, function (e) {
      if (e.cancelled || card.gone || item.version !== version) return;
      card.release();
      item.result = null;
      card.body.replaceChildren();
      card.showError(trouble(e));
      arrived(card);
    }).finally(function () { updateMovieMaker(); updateBar(); }));
  }

  function fillImageCard(item, r, ms) {
    const card = item.card;
    card.doneWorking();
    const name = stem(item.name);
    const original = figure('Original: ' + item.name);
    const result = figure('Result: ' + name + '.tvr, decoded');
    card.body.replaceChildren(el('div', { class: 'previews' }, [original, result]));
    if (r.original) draw(original.canvas, r.original, true);
    else original.caption('Original: the browser cannot show ' + item.name);
    draw(result.canvas, r.result, true);
    card.setStatus('done in ' + Math.max(1, Math.round(ms)) + ' ms');
    const info = r.info;
    const how = compressionWords[info.compression] || info.compression;
    card.body.append(facts([
      ['source', bytesText(item.bytes.length) + (item.frames > 1 ? ', an animated GIF of ' + item.frames + ' frames (its first here; Make a movie of these takes all)' : '')],
      ['bitmap', bytesText(r.bmp.length) + ', ' + depthWords(info) + ', ' + how +
        (r.note ? ' (' + r.note.replace(/^, /, '') + ')' : ' (the file as it is)')],
      ['compressed', bytesText(r.tvr.length) + ' (' + percent(r.tvr.length, r.bmp.length) + ' of the bitmap), ' +
        (r.coded ? 'coded' : 'a plain copy: coding does not pay')],
    ]), el('p', { class: 'details', text: 'Details: BMP compression field ' + info.compression }),
    el('div', { class: 'actions' }, [
      downloadButton(card, name + '.tvr', function () { return r.tvr; }),
      downloadButton(card, name + '.bmp', function () { return r.bmp; }, 'image/bmp'),
      headerButton(card, r.tvr, name + '.tvr'),
    ]));
    card.outputs = function () { return [{ name: name + '.tvr', bytes: r.tvr }]; };
  }

  function facts(pairs) {
    const dl = el('dl', { class: 'facts' });
    pairs.forEach(function (p) {
      dl.appendChild(el('dt', { text: p[0] }));
      dl.appendChild(el('dd', { text: p[1] }));
    });
    return dl;
  }

  // The first result of files just added comes into view (on a phone it
  // would be below the options, out of sight).
  let bringIntoView = null;
  function arrived(card) {
    if (bringIntoView === card) {
      bringIntoView = null;
      card.scrollIntoView({ block: 'start' });
    }
  }

  // ---- compressed bitmaps ---------------------------------------------------

  function showCompressed(name, bytes, card) {
    card.working('decoding…');
    return track(engine.run('compressed', { bytes: bytes }).then(function (r) {
      if (card.gone) { r.picture.close(); return; }
      card.doneWorking();
      const fig = figure('Decoded: ' + name);
      card.body.append(el('div', { class: 'previews single' }, [fig]));
      draw(fig.canvas, r.picture, true);
      const info = r.info;
      card.setStatus(info.coded ? 'a compressed bitmap' : 'a compressed bitmap, stored as a plain copy (coding did not pay)');
      card.body.append(facts([
        ['compressed', bytesText(bytes.length) + ', ' + depthWords(info)],
        ['bitmap', bytesText(r.bmp.length) + ' (the file is ' + percent(bytes.length, r.bmp.length) + ' of it)'],
      ]), el('div', { class: 'actions' }, [
        downloadButton(card, stem(name) + '.bmp', function () { return r.bmp; }, 'image/bmp'),
        downloadButton(card, stem(name) + '.png', onDemand(r.bmp.length, 'png', { bmp: r.bmp }), 'image/png'),
        headerButton(card, bytes, name),
      ]));
      arrived(card);
    }, function (e) {
      if (!e.cancelled && !card.gone) { card.showError(trouble(e)); arrived(card); }
    }));
  }

  // ---- movies ---------------------------------------------------------------

  // A movie's card: player, frame table (frames numbered from 0, as
  // `tavrel info` and `extract-frame` number them) and downloads. `fps` is
  // the player's first speed (an animated GIF's own).
  function showMovie(name, movie, card, fps) {
    card.working('checking every frame…');
    return track(engine.run('movie', { movie: movie }).then(function (info) {
      if (card.gone) return;
      // Opening decoded every frame, as tavrel verify does.
      if (info.problem) { card.showError(trouble(info.problem)); return; }
      card.doneWorking();
      fillMovieCard(name, movie, card, info, fps || 10);
      arrived(card);
    }, function (e) {
      if (!e.cancelled && !card.gone) card.showError(trouble(e));
    }));
  }

  function fillMovieCard(name, movie, card, info, fps0) {
    const n = info.frame_count;
    const base = stem(name);
    const frames = new Array(n); // {bmp, picture} per frame, made when first shown
    const fig = figure('Frame 0 (frames 0 to ' + (n - 1) + ')');
    const play = el('button', { type: 'button', class: 'play', text: 'Play' });
    const slider = el('input', { type: 'range', min: '0', max: String(n - 1), value: '0', 'aria-label': 'Frame' });
    const fps = el('input', { type: 'number', min: '1', max: '60', value: String(fps0) });
    const table = el('table', { class: 'frame-table' });
    table.appendChild(el('thead', {}, [el('tr', {}, ['frame', 'stored', 'bytes', 'offset'].map(function (h) {
      return el('th', { scope: 'col', text: h });
    }))]));
    const tbody = el('tbody', {});
    info.frames.forEach(function (f) {
      tbody.appendChild(el('tr', {}, [String(f.index), f.stored, f.length.toLocaleString('en-US'),
        f.offset.toLocaleString('en-US')].map(function (t) { return el('td', { text: t }); })));
    });
    table.appendChild(tbody);
    card.setStatus('a movie: ' + storedWords(info) + '; ' + depthWords(info) +
      '; unchanged pixels are marked with the key colour ' + info.key);
    const frameFile = function () { return base + window.tavrelJobs.frameNumber(n, Number(slider.value)) + '.bmp'; };
    const frameButton = downloadButton(card, frameFile, function () {
      const k = Number(slider.value);
      return frames[k] ? frames[k].bmp : engine.run('frame', { movie: movie, index: k }).then(function (f) { f.picture.close(); return f.bmp; });
    }, 'image/bmp');
    const speed = function () { return Math.min(60, Math.max(1, Math.round(Number(fps.value)) || 10)); };
    card.body.append(
      el('div', { class: 'previews single' }, [fig]),
      el('div', { class: 'player' }, [play, slider, el('label', {}, ['frames a second ', fps])]),
      facts([
        ['movie', bytesText(movie.length) + ' (' + percent(movie.length, info.decoded_size) + ' of its ' + n + ' frames as bitmaps)'],
        ['frames', bytesText(info.decoded_size) + ' as bitmaps'],
      ]),
      el('div', { class: 'table-box', tabindex: '0', role: 'group', 'aria-label': 'Frame table of ' + name }, [table]),
      el('div', { class: 'actions' }, [
        downloadButton(card, base + '.tvm', function () { return movie; }),
        headerButton(card, movie, base + '.tvm'),
        frameButton,
        downloadButton(card, base + '.gif', function () {
          return engine.run('gif', { movie: movie, fps: speed() }).then(function (g) {
            if (g.quantised) card.setStatus(card.querySelector('.status span').textContent.replace(/; the GIF reduced.*/, '') + '; the GIF reduced ' + g.quantised + ' frames to 256 colours');
            return g.bytes;
          });
        }, 'image/gif'),
        downloadButton(card, base + '-frames.zip', function () {
          return engine.run('pngFrames', { movie: movie, stem: base });
        }, 'application/zip', 'Download PNG frames: '),
      ]));
    const caption = fig.querySelector('figcaption');
    let current = -1;
    async function show(k) {
      if (!frames[k]) {
        frames[k] = await engine.run('frame', { movie: movie, index: k });
        card.keep(frames[k].picture);
      }
      if (card.gone) return;
      draw(fig.canvas, frames[k].picture);
      caption.textContent = 'Frame ' + k + ' (frames 0 to ' + (n - 1) + ')';
      if (current >= 0) tbody.rows[current].classList.remove('current');
      tbody.rows[k].classList.add('current');
      current = k;
      card.dataset.frame = String(k);
      frameButton.refresh();
    }
    let timer = null;
    function stop() {
      clearTimeout(timer);
      timer = null;
      play.textContent = 'Play';
      play.setAttribute('aria-pressed', 'false');
    }
    card.stop = stop;
    function tick() {
      const k = (Number(slider.value) + 1) % n;
      slider.value = String(k);
      show(k).then(function () {
        if (timer !== null) timer = setTimeout(tick, 1000 / speed());
      }, function (e) { stop(); if (!e.cancelled) card.showError(trouble(e)); });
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
      show(Number(slider.value)).catch(function (e) { if (!e.cancelled) card.showError(trouble(e)); });
    });
    card.outputs = function () { return [{ name: base + '.tvm', bytes: movie }]; };
    track(show(0).catch(function (e) { if (!e.cancelled) card.showError(trouble(e)); }));
  }

  // ---- the movie maker ------------------------------------------------------

  function usableImages() {
    return imageItems.filter(function (i) { return i.result; });
  }

  // Two usable images or more make a movie; so does one animated GIF, all its frames.
  function movieOffered() {
    const usable = usableImages();
    return usable.length >= 2 || (usable.length === 1 && usable[0].frames > 1);
  }

  // A movie is named after its first frame (walk1.png: walk.tvm) unless a
  // name is typed.
  function movieName() {
    const typed = $('movie-name').value.trim().replace(/\.tvm$/i, '');
    if (typed) return typed.replace(/[\\/:*?"<>|]/g, '_') + '.tvm';
    const first = usableImages()[0];
    if (!first) return 'movie.tvm';
    const s = stem(first.name);
    return (s.replace(/[-_ .]*\d+$/, '') || s) + '.tvm';
  }

  function updateMovieMaker() {
    const offered = movieOffered();
    $('make-movie').hidden = !offered;
    if (!offered) $('movie-maker').hidden = true;
    const usable = usableImages();
    $('movie-name').placeholder = movieName().replace(/\.tvm$/, '') + ' (after the first frame)';
    const list = $('frame-order');
    list.replaceChildren();
    usable.forEach(function (item, k) {
      // Their names start with what they show (Up, Down), then say the file.
      const up = el('button', { type: 'button', text: 'Up', 'aria-label': 'Up: move ' + item.name + ' earlier' });
      const down = el('button', { type: 'button', text: 'Down', 'aria-label': 'Down: move ' + item.name + ' later' });
      up.disabled = k === 0;
      down.disabled = k === usable.length - 1;
      up.addEventListener('click', function () { move(k, k - 1); list.children[k - 1].querySelectorAll('button')[0].focus(); });
      down.addEventListener('click', function () { move(k, k + 1); list.children[k + 1].querySelectorAll('button')[1].focus(); });
      const li = el('li', { draggable: 'true' }, [el('span', { class: 'frame-name', text: item.name }), up, down]);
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

  // Moves among the usable images; the others keep their places.
  function move(from, to) {
    const usable = usableImages();
    const item = usable.splice(from, 1)[0];
    usable.splice(to, 0, item);
    const order = new Map(usable.map(function (i, k) { return [i, k]; }));
    let at = 0;
    imageItems.forEach(function (i, k) { if (order.has(i)) imageItems[k] = usable[at++]; });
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

  $('make-movie').addEventListener('click', function () {
    $('movie-maker').hidden = false;
    $('movie-maker').scrollIntoView({ block: 'start' });
    $('movie-maker-title').setAttribute('tabindex', '-1');
    $('movie-maker-title').focus();
  });

  $('build-movie').addEventListener('click', function () {
    const problem = $('movie-maker-error');
    problem.hidden = true;
    const frames = usableImages();
    if (frames.length === 0) return;
    const key = $('key-mode').value === 'auto' ? 'auto' : $('key').value;
    const name = movieName();
    const card = newCard(name);
    card.working('converting…');
    // One animated GIF plays at its own speed.
    const fps = frames.length === 1 ? frames[0].fps : null;
    track(engine.run('buildMovie', {
      images: frames.map(function (i) { return i.bytes; }),
      names: frames.map(function (i) { return i.name; }),
      options: convertOptions(), key: key,
    }, function (stage) { card.working(stage + '…'); }).then(function (movie) {
      if (card.gone) return;
      bringIntoView = card;
      return showMovie(name, movie, card, fps);
    }, function (e) {
      if (e.cancelled) return;
      card.release();
      card.remove();
      updateBar();
      const t = trouble(e);
      problem.replaceChildren(el('span', { class: 'reason', text: t.sentence }));
      if (t.id) problem.append(el('span', { class: 'details', text: ' Details: ' + t.id }));
      problem.hidden = false;
    }));
  });

  // ---- the bar over the results ---------------------------------------------

  function updateBar() {
    const cards = results.querySelectorAll('article.card');
    $('results-bar').hidden = cards.length === 0;
    $('download-all').disabled = !Array.from(cards).some(function (c) { return c.outputs; });
  }

  // One zip of what the page made: every image's .tvr and every movie's
  // .tvm, each name once (logo.tvr, logo-2.tvr, ...).
  $('download-all').addEventListener('click', function () {
    const seen = new Set();
    const entries = [];
    results.querySelectorAll('article.card').forEach(function (c) {
      if (!c.outputs) return;
      c.outputs().forEach(function (o) {
        let name = o.name, k = 2;
        while (seen.has(name.toLowerCase())) name = stem(o.name) + '-' + k++ + o.name.slice(stem(o.name).length);
        seen.add(name.toLowerCase());
        entries.push({ name: name, bytes: o.bytes });
      });
    });
    if (entries.length === 0) return;
    track(engine.run('zip', { entries: entries }).then(function (zip) { download(zip, 'tavrel-files.zip', 'application/zip'); },
      function (e) { if (!e.cancelled) $('work-text').textContent = 'The zip could not be made: ' + trouble(e).sentence; }));
  });

  // ---- files in -------------------------------------------------------------

  // Reads a file and starts its work; gives a Promise of the work's end.
  async function addFile(file, first) {
    const card = newCard(file.name);
    if (first) bringIntoView = card;
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      card.showError({ sentence: 'The file could not be read: ' + trouble(e).sentence, id: '' });
      return null;
    }
    const kind = await kindOf(bytes, file.name);
    if (kind === 'movie') return showMovie(file.name, bytes, card);
    if (kind === 'compressed') return showCompressed(file.name, bytes, card);
    if (kind === 'unknown') {
      card.showError({ sentence: 'This is not an image this page knows (PNG, JPEG, GIF, BMP, .tvr or .tvm).', id: '' });
      arrived(card);
      return null;
    }
    const item = { name: file.name, bytes: bytes, result: null, card: card, frames: 1, fps: null };
    if (startsWith(bytes, 'GIF8')) {
      const delays = window.tavrelGif.frameDelays(bytes);
      item.frames = delays.length;
      item.fps = window.tavrelGif.framesPerSecond(delays);
    }
    imageItems.push(item);
    return showImage(item);
  }

  // In the order given, as the tool's build-movie -o takes its files: each
  // is read and queued in turn, and the work goes on while the next is read.
  function addFiles(list) {
    const files = Array.from(list);
    return track((async function () {
      const work = [];
      for (let k = 0; k < files.length; ++k) work.push(await addFile(files[k], k === 0));
      await Promise.allSettled(work);
    })());
  }

  $('file-input').addEventListener('change', function (e) {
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
    addFiles(e.dataTransfer.files);
  });

  // Clear gives back everything the cards held, the worker's memory too.
  $('clear-files').addEventListener('click', function () {
    results.querySelectorAll('article.card').forEach(function (c) { c.release(); c.gone = true; });
    imageItems.length = 0;
    results.replaceChildren();
    engine.release();
    $('movie-maker').hidden = true;
    updateMovieMaker();
    updateBar();
    settleIfIdle();
  });

  // An option change converts again only the images it can change; zoom
  // only redraws.
  ['depth', 'dither', 'colors', 'background'].forEach(function (id) {
    $(id).addEventListener('change', function () {
      imageItems.filter(function (item) { return affects(item, id); }).forEach(showImage);
      settleIfIdle();
    });
  });
  $('zoom').addEventListener('change', rezoomAll);
  let resizing = null;
  window.addEventListener('resize', function () {
    cancelAnimationFrame(resizing);
    resizing = requestAnimationFrame(function () { if (zoom() === 'fit') rezoomAll(); });
  });
  $('key-mode').addEventListener('change', function () { $('key').disabled = $('key-mode').value === 'auto'; });
  $('key').disabled = true;
  $('movie-name').addEventListener('input', updateMovieMaker);
  // A colour count belongs to 8-bit results only.
  $('depth').addEventListener('change', function () { $('colors').disabled = $('depth').value !== '8'; });
  $('colors').disabled = true;

  window.tavrel.ready.then(function () {
    document.body.dataset.ready = 'true';
  }, function (e) {
    const p = $('module-problem');
    p.textContent = 'The page could not load its WebAssembly module (' + trouble(e).sentence + '). Browsers refuse ' +
      'that to pages opened as files; serve the folder instead: python3 -m http.server -d build/web/site';
    p.hidden = false;
  });
})();
