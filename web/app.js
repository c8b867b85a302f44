// The page: gathers tape files and settings, has the WebAssembly module record them (the same
// code as the command line), plays the WAV through Web Audio or offers it for download, and
// reads a recording (a file, or the microphone) back into verify's report.
//
// State for scripts and tests: body[data-ready] once the module runs, body[data-busy] while a
// recording is being made or read, #download[href] once the WAV is made, #report[data-json].
// Errors stand where they belong: a field's beside the field (.field-error), those of the tape
// files and of making the WAV in #errors, a reading's in #read-errors; each action clears the
// errors it may have answered.
'use strict';

(async function main() {
  const $ = (id) => document.getElementById(id);
  const M = await createReelcast();
  const FS = M.FS;
  const str = (name, types, args) => M.ccall(name, 'string', types, args);
  const call = (name, types, args) => M.ccall(name, null, types, args);

  const IMAGE_EXTENSIONS = /\.(mzf|mzt|m12|mzb)$/i;
  // The largest file taken as a tape file: more than any tape image whose recording the page
  // holds, and well within what a browser reads into memory.
  const MAX_INPUT_BYTES = 64 << 20;
  // The largest WAV file the page makes. It is kept once, as a Blob the browser may keep on disk,
  // and played a few seconds at a time; a recording past this is refused before it is made.
  const MAX_WAV_BYTES = 1 << 30;
  const items = [];  // {file, bytes, kind: 'image' | 'binary', li}
  let wav = null;    // {blob, size, url, name, log, makeMs, rate, bits}
  let makeTimer = 0;

  // ---- helpers ----
  const clock = (s) => {
    s = Math.max(0, s);
    const m = Math.floor(s / 60), r = Math.floor(s - m * 60);
    return m + ':' + String(r).padStart(2, '0');
  };
  const megabytes = (n) => (n / 1e6).toFixed(n < 1e7 ? 1 : 0) + ' MB';
  const setBusy = (on) => { if (on) document.body.dataset.busy = '1'; else delete document.body.dataset.busy; };
  // The errors of the tape files and of making the WAV; of reading a recording back.
  const showError = (text) => { $('errors').textContent = text; };
  const addError = (text) => { $('errors').textContent += ($('errors').textContent ? '\n' : '') + text; };
  const showReadError = (text) => { $('read-errors').textContent = text; };
  // A field's error, beside it.
  const fieldError = (input, text) => {
    const label = input.closest('label');
    let span = label.querySelector('.field-error');
    if (!span) {
      span = document.createElement('span');
      span.className = 'field-error';
      label.append(span);
    }
    span.textContent = text;
    if (text) input.setAttribute('aria-invalid', 'true'); else input.removeAttribute('aria-invalid');
  };
  const clearFieldErrors = () => {
    for (const e of document.querySelectorAll('[aria-invalid]')) fieldError(e, '');
  };
  const rmTree = (path) => {
    if (!FS.analyzePath(path).exists) return;
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..') continue;
      const p = path + '/' + name;
      if (FS.isDir(FS.stat(p).mode)) rmTree(p); else FS.unlink(p);
    }
    FS.rmdir(path);
  };

  // ---- machines ----
  for (const name of str('rc_machines', [], []).split('\n').filter(Boolean)) {
    $('machine').add(new Option(name, name));
    $('verify-machine').add(new Option(name, name));
  }

  // ---- inputs ----
  function addItem(file, bytes) {
    const kind = IMAGE_EXTENSIONS.test(file.name) ? 'image' : 'binary';
    const li = $(kind === 'image' ? 'image-item' : 'binary-form').content.firstElementChild.cloneNode(true);
    const item = {file, bytes, kind, li};
    li.dataset.kind = kind;
    li.querySelector('.input-name').textContent = file.name;
    if (kind === 'binary') {
      li.querySelector('.input-kind').textContent = 'binary, ' + file.size + ' bytes';
      const base = file.name.replace(/\.[^.]*$/, '').toUpperCase().slice(0, 16);
      li.querySelector('[data-field="file-name"]').value = base;
      for (const input of li.querySelectorAll('input')) input.addEventListener('input', scheduleMake);
    }
    li.querySelector('.remove').addEventListener('click', () => {
      items.splice(items.indexOf(item), 1);
      li.remove();
      scheduleMake();
    });
    items.push(item);
    $('inputs').append(li);
  }

  // Reads the files picked or dropped, in their order, into items; a file that cannot be read
  // (too large, or refused by the browser) is named in #errors and left out.
  async function addFiles(fileList) {
    const files = Array.from(fileList);
    showError('');
    setBusy(true);
    const problems = [];
    const read = await Promise.all(files.map(async (file) => {
      if (file.size > MAX_INPUT_BYTES) {
        problems.push(file.name + ': ' + megabytes(file.size) + ', more than a tape file the page takes (' +
                      megabytes(MAX_INPUT_BYTES) + ' at most)');
        return null;
      }
      try {
        return new Uint8Array(await file.arrayBuffer());
      } catch (e) {
        problems.push(file.name + ': the browser could not read it (' + e.message + ')');
        return null;
      }
    }));
    files.forEach((file, i) => { if (read[i]) addItem(file, read[i]); });
    scheduleMake(problems);
  }
  $('files').addEventListener('change', (e) => { addFiles(e.target.files); e.target.value = ''; });

  // Files dropped anywhere on the page: a recording dropped on "Read a recording back" is read,
  // anything else is taken as tape files. The browser never opens a dropped file in place of
  // the page.
  const drop = $('drop');
  const readSection = $('h-read').closest('section');
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.toggle('over', !readSection.contains(e.target));
  });
  document.addEventListener('dragleave', (e) => { if (!e.relatedTarget) drop.classList.remove('over'); });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    const files = e.dataTransfer ? e.dataTransfer.files : [];
    if (!files.length) return;
    if (readSection.contains(e.target)) {
      if (!mic && !document.body.dataset.reading) readRecording(files[0]);
    } else {
      addFiles(files);
    }
  });
  for (const id of ['machine', 'polarity', 'format', 'turbo-speed', 'rate', 'bits', 'level']) {
    $(id).addEventListener('input', () => scheduleMake());
    $(id).addEventListener('change', () => scheduleMake());
  }

  // ---- making the WAV ----
  // The recording is written into a device that passes what is written on, piece by piece, into
  // a Blob: a file in the memory file system would be copied over and over as it grows, and
  // pieces are folded into Blobs as they come, so that the page holds a few megabytes of them
  // at a time.
  const FOLD_BYTES = 16 << 20;
  const sink = {chunks: [], pending: 0, parts: [], size: 0};
  FS.registerDevice(FS.makedev(64, 0), {
    open() {}, close() {},
    write(stream, buffer, offset, length) {
      sink.chunks.push(buffer.slice(offset, offset + length));
      sink.pending += length;
      sink.size += length;
      if (sink.pending >= FOLD_BYTES) {
        sink.parts.push(new Blob(sink.chunks));
        sink.chunks = [];
        sink.pending = 0;
      }
      return length;
    },
  });
  FS.mkdir('/out');
  FS.mkdev('/out/tape.wav', 0o666, FS.makedev(64, 0));
  const resetSink = () => { sink.chunks = []; sink.pending = 0; sink.parts = []; sink.size = 0; };
  const sinkBlob = () => new Blob(sink.parts.concat(sink.chunks), {type: 'audio/wav'});

  function forgetWav() {
    if (wav) URL.revokeObjectURL(wav.url);
    wav = null;
    $('download').removeAttribute('href');
    $('download').setAttribute('aria-disabled', 'true');
    $('play').disabled = true;
  }

  // Makes the WAV again shortly (a run of changes makes it once); `problems` are shown with
  // whatever making it finds.
  let pendingProblems = [];
  function scheduleMake(problems) {
    forgetWav();
    showError('');
    if (Array.isArray(problems)) pendingProblems = pendingProblems.concat(problems);
    setBusy(true);
    clearTimeout(makeTimer);
    makeTimer = setTimeout(() => {
      const shown = pendingProblems;
      pendingProblems = [];
      try {
        makeWav();
      } catch (e) {
        addError('The WAV could not be made: ' + e.message);
      } finally {
        for (const p of shown) addError(p);
        setBusy(false);
      }
    }, 150);
  }

  // Writes the inputs under their own names into /job (the folder the job runs in, so that
  // messages name them as the command line would): a name met again goes into a folder of its
  // own, named so as to be none of the inputs' names.
  function writeInputs(list) {
    FS.chdir('/');
    rmTree('/job');
    FS.mkdir('/job');
    FS.chdir('/job');
    const names = new Set(list.map((item) => item.file.name));
    const used = new Set();
    list.forEach((item, k) => {
      let path = item.file.name;
      if (used.has(path) || path.includes('/') || path === '' || path === '.' || path === '..') {
        let folder = String(k + 1);
        while (names.has(folder) || used.has(folder)) folder += '_';
        FS.mkdir(folder);
        used.add(folder);
        path = folder + '/' + path;
      }
      used.add(path);
      FS.writeFile(path, item.bytes);
      item.path = path;
    });
  }

  // The settings' texts by option name; those in `omit` keep the command line's defaults.
  function beginJob(outPath, omit) {
    call('rc_settings_reset', ['number'], [$('polarity').value === 'inverted' ? 1 : 0]);
    const set = (name, value) => { if (!omit.has(name)) call('rc_settings_set', ['string', 'string'], [name, value]); };
    set('machine', $('machine').value);
    if ($('rate').value.trim() !== '') set('rate', $('rate').value.trim());
    set('bits', $('bits').value);
    if ($('level').value.trim() !== '') set('level', $('level').value.trim());
    set('format', $('format').value);
    set('turbo-speed', $('turbo-speed').value);
    return str('rc_job_begin', ['string'], [outPath]);
  }

  // Adds `item` to the job begun; a binary's fields as typed, but those in `fix` (by field name).
  function addToJob(item, fix) {
    if (item.kind === 'image') {
      call('rc_job_add_image', ['string'], [item.path]);
      return '';
    }
    const field = (name) => (fix && name in fix) ? fix[name] : item.li.querySelector('[data-field="' + name + '"]').value;
    return str('rc_job_add_binary', ['string', 'string', 'string', 'string', 'string', 'string'],
               [item.path, field('file-attrib'), field('file-name'), field('load-addr'), field('exec-addr'), field('comment')]);
  }

  // A good text for a field whose own text does not read, so that the fields after it are judged.
  const STAND_INS = {'load-addr': '0', 'exec-addr': '', 'file-attrib': '01'};
  // The option or field a message of the command line is about: "failed parse arg 'rate': ..."
  // or "--rate 8000 is out of range ...".
  const fieldOf = (err) => {
    const m = /^failed parse args: (?:failed parse arg '([\w-]+)'|--([\w-]+) )/.exec(err);
    return m ? (m[1] || m[2]) : '';
  };

  // Sets the job of `list` up (its inputs written before) and checks it as the runner would
  // before recording, every field judged: a field's error goes beside it and a stand-in text
  // lets the rest be judged too. '' when the job would record, else the first error that is no
  // field's; `fieldErrors` gets [input, text] pairs.
  function checkJob(list, outPath, fieldErrors) {
    const omit = new Set();
    let err;
    for (;;) {
      err = beginJob(outPath, omit);
      const name = fieldOf(err);
      if (!err || !name || omit.has(name) || !$(name)) break;
      omit.add(name);
      if (beginJob(outPath, omit) === err) { omit.delete(name); break; }
      fieldErrors.push([$(name), err]);
    }
    const settingsError = err;
    const fixes = new Map();  // item -> {field: stand-in}
    const numbers = new Map();  // tape file number -> item
    let next = 1;
    for (const item of list) {
      numbers.set(next, item);
      next += item.kind === 'image' ? Math.max(1, M.ccall('rc_image_count', 'number', ['string'], [item.path])) : 1;
    }
    for (;;) {
      if (!settingsError) beginJob(outPath, omit);
      let general = settingsError;
      for (const item of list) {
        let fix = fixes.get(item) || {};
        for (;;) {
          const e = addToJob(item, fix);
          const name = fieldOf(e);
          if (!e) break;
          if (name in STAND_INS && !(name in fix)) {
            fieldErrors.push([item.li.querySelector('[data-field="' + name + '"]'), e]);
            fix = Object.assign({}, fix, {[name]: STAND_INS[name]});
            fixes.set(item, fix);
            continue;
          }
          general = general || e;
          break;
        }
      }
      if (general) return general;
      // The runner's own checks: a binary's attribute, the inputs, the recording's length.
      const e = str('rc_job_plan', [], []);
      const m = /^failed do converting: error @ Tape File (\d+) \(.*\): failed parse file attribute/.exec(e);
      const item = m && numbers.get(Number(m[1]));
      if (item && item.kind === 'binary' && !('file-attrib' in (fixes.get(item) || {}))) {
        fieldErrors.push([item.li.querySelector('[data-field="file-attrib"]'), e]);
        fixes.set(item, Object.assign({}, fixes.get(item) || {}, {'file-attrib': STAND_INS['file-attrib']}));
        continue;
      }
      return e;
    }
  }

  // Runs a job of `list` into `outPath`, checked first: '' or the command line's error text.
  function runJob(list, outPath) {
    writeInputs(list);
    const fieldErrors = [];
    const err = checkJob(list, outPath, fieldErrors);
    if (fieldErrors.length) return fieldErrors;
    if (err) return err;
    return str('rc_job_run', [], []);
  }

  // Each tape image's item shows what the image holds, as `info` does, for the settings in use
  // (worked out again only when they change).
  function showImageContents() {
    const key = [$('machine').value, $('rate').value.trim(), $('bits').value].join('|');
    for (const item of items) {
      if (item.kind !== 'image' || item.infoKey === key) continue;
      item.li.querySelector('.input-info').textContent = str('rc_image_info', ['string'], [item.path]);
      item.infoKey = key;
    }
  }

  // "What was recorded": the runner's lines with every tape file listed (a binary's too) and
  // without the module's own output path; the images' warnings are shown above it.
  function showLog(log) {
    const lines = log.split('\n').filter((l) => l !== '');
    const warnings = lines.filter((l) => l.startsWith('Warning:  ')).map((l) => l.slice('Warning:  '.length));
    const tapeFiles = str('rc_job_tape_files', [], []).split('\n').filter((l) => l !== '');
    const shown = [];
    for (const l of lines) {
      if (l.startsWith('Output WAV File:  ') || l.startsWith('Warning:  ') || /^Tape File \d+: /.test(l)) continue;
      shown.push(l);
      if (/^\d+ Tape file\(s\) will be put into tape WAV\.$/.test(l)) shown.push(...tapeFiles);
    }
    $('log').textContent = shown.length ? shown.join('\n') + '\n' : '';
    $('warnings').textContent = warnings.join('\n');
  }

  function makeWav() {
    forgetWav();
    clearFieldErrors();
    $('warnings').textContent = '';
    if (items.length === 0) { $('log').textContent = ''; return; }
    const t0 = performance.now();
    resetSink();
    writeInputs(items);
    const fieldErrors = [];
    let err = checkJob(items, '/out/tape.wav', fieldErrors);
    showImageContents();
    for (const [input, text] of fieldErrors) fieldError(input, text);
    if (!err && !fieldErrors.length) {
      const bytes = M._rc_plan_wav_bytes();
      if (bytes > MAX_WAV_BYTES) {
        err = 'the recording takes ' + clock(M._rc_plan_seconds()) + ', a WAV file of ' + megabytes(bytes) +
              ': more than the page holds (' + megabytes(MAX_WAV_BYTES) + ' at most). A lower sample rate, ' +
              '8 bits or the fast format make it smaller; the command line records it whole.';
      }
    }
    if (err || fieldErrors.length) {
      $('log').textContent = '';
      if (err) showError(err);
      return;
    }
    err = str('rc_job_run', [], []);
    showLog(M.UTF8ToString(M._rc_job_log()));
    if (err) { showError(err); return; }
    const name = items[0].file.name.replace(/\.[^.]*$/, '') + '.wav';
    const blob = sinkBlob();
    resetSink();
    wav = {blob, size: blob.size, url: URL.createObjectURL(blob), name, makeMs: performance.now() - t0};
    const a = $('download');
    a.download = name;
    a.href = wav.url;
    a.removeAttribute('aria-disabled');
    a.dataset.makeMs = wav.makeMs.toFixed(1);
    $('play').disabled = false;
  }

  // When each tape file starts on the recording: each planned alone (an image's split into
  // images of one tape file each), its length.
  function timeline() {
    const parts = [];
    let at = 0;
    const timeAlone = (item, label) => {
      writeInputs([item]);
      if (beginJob('/out/tape.wav', new Set()) || addToJob(item) || str('rc_job_plan', [], [])) return false;
      const seconds = M._rc_plan_seconds();
      const named = /^Tape File \d+: '([^']*)'/m.exec(str('rc_job_tape_files', [], []));
      parts.push({start: at, end: at + seconds, label: label || (named ? named[1] : item.file.name)});
      at += seconds;
      return true;
    };
    for (const item of items) {
      if (item.kind === 'binary') {
        if (!timeAlone(item, item.li.querySelector('[data-field="file-name"]').value)) break;
        continue;
      }
      rmTree('/split');
      FS.mkdir('/split');
      FS.writeFile('/split/image', item.bytes);
      const n = M.ccall('rc_image_split', 'number', ['string', 'string'], ['/split/image', '/split/']);
      const pieces = Array.from({length: n}, (_, j) => FS.readFile('/split/' + (j + 1) + '.mzf'));
      if (!pieces.every((bytes) => timeAlone({kind: 'image', file: {name: item.file.name}, bytes}))) break;
    }
    rmTree('/split');
    return parts;
  }

  // ---- playing ----
  // The WAV is played from its Blob a few seconds at a time, each piece scheduled to follow the
  // one before without a gap, so that a long tape needs no more memory than a short one.
  const PIECE_SECONDS = 2, AHEAD_SECONDS = 6;
  let player = null;
  $('play').addEventListener('click', async () => {
    if (!wav || player) return;
    $('play').disabled = true;
    const parts = timeline();
    const blob = wav.blob;
    const view = new DataView(await blob.slice(0, 44).arrayBuffer());
    const rate = view.getUint32(24, true), bits = view.getUint16(34, true), dataBytes = view.getUint32(40, true);
    const bytesPerSample = bits / 8;
    const n = Math.floor(dataBytes / bytesPerSample);
    const ctx = new AudioContext({sampleRate: rate});
    const duration = n / rate;
    const piece = PIECE_SECONDS * rate;
    player = {ctx, sources: new Set(), start: ctx.currentTime + 0.1, duration, parts, stopped: false, timer: 0,
              next: 0, filling: false, ended: false};
    // Schedules the pieces that start within AHEAD_SECONDS of now.
    const fill = async () => {
      const p = player;
      if (!p || p.filling) return;
      p.filling = true;
      try {
        while (!p.stopped && p.next < n && p.start + p.next / rate < ctx.currentTime + AHEAD_SECONDS) {
          const count = Math.min(piece, n - p.next);
          const from = 44 + p.next * bytesPerSample;
          const bytes = await blob.slice(from, from + count * bytesPerSample).arrayBuffer();
          if (p.stopped) break;
          const buffer = ctx.createBuffer(1, count, rate);
          const out = buffer.getChannelData(0);
          if (bits === 16) {
            const s16 = new Int16Array(bytes);
            for (let i = 0; i < count; i++) out[i] = s16[i] / 32768;
          } else {
            const u8 = new Uint8Array(bytes);
            for (let i = 0; i < count; i++) out[i] = (u8[i] - 128) / 128;
          }
          const src = ctx.createBufferSource();
          src.buffer = buffer;
          src.connect(ctx.destination);
          src.start(Math.max(ctx.currentTime, p.start + p.next / rate));
          p.sources.add(src);
          p.next += count;
          src.onended = () => {
            p.sources.delete(src);
            if (p.stopped || (p.next >= n && p.sources.size === 0)) finish(p);
          };
        }
        if (n === 0) finish(p);
      } finally {
        p.filling = false;
      }
    };
    const update = () => {
      const t = Math.max(0, Math.min(duration, ctx.currentTime - player.start));
      $('progress').value = duration ? Math.round(1000 * t / duration) : 1000;
      const part = parts.find((p) => t < p.end) || parts[parts.length - 1];
      const which = part ? ' \u2014 Tape File ' + (parts.indexOf(part) + 1) + ' of ' + parts.length + ': ' + part.label : '';
      $('playing').textContent = clock(t) + ' played, ' + clock(duration - t) + ' to go' + which;
    };
    const finish = (p) => {
      if (p.ended) return;
      p.ended = true;
      clearInterval(p.timer);
      if (!p.stopped) {
        $('progress').value = 1000;
        $('playing').textContent = clock(duration) + ' played: the whole tape (100 %)';
      } else {
        $('playing').textContent += ' \u2014 stopped';
      }
      ctx.close();
      player = null;
      $('stop').disabled = true;
      $('play').disabled = !wav;
    };
    player.finish = finish;
    player.timer = setInterval(() => { if (player) { update(); fill(); } }, 100);
    update();
    $('stop').disabled = false;
    $('stop').focus();
    fill();
  });
  $('stop').addEventListener('click', () => {
    if (!player) return;
    const p = player;
    p.stopped = true;
    if (p.sources.size === 0) p.finish(p);
    for (const src of p.sources) src.stop();
  });

  // ---- reading back ----
  const CHUNK = 4 << 20;
  let chunkBuffer = 0;
  function showReport(readMs) {
    const err = str('rc_read_finish', [], []);
    const text = M.UTF8ToString(M._rc_result_text());
    const verdict = M.UTF8ToString(M._rc_result_verdict());
    const report = $('report');
    showReadError(err);
    report.textContent = err ? '' : text;
    report.dataset.json = M.UTF8ToString(M._rc_result_json());
    report.dataset.readMs = readMs.toFixed(1);
    $('read-status').textContent = err ? '' : (verdict || 'Every tape file recovered.');
    $('plot').innerHTML = M.UTF8ToString(M._rc_result_svg());
    const list = $('images');
    for (const a of list.querySelectorAll('a')) URL.revokeObjectURL(a.href);
    list.textContent = '';
    const count = M._rc_result_images();
    for (let i = 0; i < count; i++) {
      const name = M.UTF8ToString(M._rc_result_image_name(i));
      const ptr = M._rc_result_image_data(i), size = M._rc_result_image_size(i);
      const bytes = M.HEAPU8.slice(ptr, ptr + size);
      const a = document.createElement('a');
      a.download = name;
      a.textContent = name;
      a.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      const li = document.createElement('li');
      li.append(a, ' (' + size + ' bytes)');
      list.append(li);
    }
  }

  function clearReport(status) {
    $('report').textContent = '';
    $('report').dataset.json = '';
    $('plot').textContent = '';
    $('images').textContent = '';
    $('read-status').textContent = status;
  }

  async function readRecording(file) {
    setBusy(true);
    document.body.dataset.reading = '1';
    $('record').disabled = true;  // one reading at a time
    $('recording').disabled = true;
    showReadError('');
    clearReport('Reading ' + file.name + '\u2026');
    try {
      const t0 = performance.now();
      call('rc_read_begin', ['string', 'string'], [file.name, $('verify-machine').value]);
      const head = new Uint8Array(await file.slice(0, 12).arrayBuffer());
      let isWav = String.fromCharCode(...head.slice(0, 4)) === 'RIFF' && String.fromCharCode(...head.slice(8, 12)) === 'WAVE';
      if (isWav) {
        if (!chunkBuffer) chunkBuffer = M._malloc(CHUNK);
        for (let at = 0; at < file.size; at += CHUNK) {
          const bytes = new Uint8Array(await file.slice(at, at + CHUNK).arrayBuffer());
          M.HEAPU8.set(bytes, chunkBuffer);
          const err = str('rc_read_wav_bytes', ['number', 'number'], [chunkBuffer, bytes.length]);
          if (err && /^sample format/.test(err)) {
            // Samples in a form read here only by the browser (A-law, say): decoded by it.
            call('rc_read_begin', ['string', 'string'], [file.name, $('verify-machine').value]);
            isWav = false;
          }
          if (err) break;
        }
      }
      if (!isWav) {
        // Whatever else the browser decodes, at the rate it decodes to.
        const ctx = new AudioContext();
        const audio = await ctx.decodeAudioData(await file.arrayBuffer());
        ctx.close();
        call('rc_read_float_format', ['number', 'number', 'string', 'string'],
             [audio.sampleRate, audio.numberOfChannels, 'Audio', 'decoded by the browser']);
        pushChannels(Array.from({length: audio.numberOfChannels}, (_, c) => audio.getChannelData(c)));
      }
      showReport(performance.now() - t0);
    } catch (e) {
      clearReport('');
      showReadError('failed read recording \'' + file.name + '\': ' + e.message);
    } finally {
      setBusy(false);
      delete document.body.dataset.reading;
      $('record').disabled = false;
      $('recording').disabled = false;
    }
  }

  // Channels of floats pushed to the reader interleaved, a chunk at a time.
  function pushChannels(channels) {
    const c = channels.length, frames = channels[0].length;
    const per = Math.floor(CHUNK / 4 / c);
    if (!chunkBuffer) chunkBuffer = M._malloc(CHUNK);
    for (let at = 0; at < frames; at += per) {
      const n = Math.min(per, frames - at);
      const heap = new Float32Array(M.HEAPF32.buffer, chunkBuffer, n * c);
      for (let i = 0; i < n; i++) for (let k = 0; k < c; k++) heap[i * c + k] = channels[k][at + i];
      M._rc_read_floats(chunkBuffer, n * c);
    }
  }

  $('recording').addEventListener('change', (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (file) readRecording(file);
  });

  // ---- the microphone ----
  let mic = null;
  async function startMic() {
    showReadError('');
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia(
          {audio: {echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1}});
    } catch (e) {
      showReadError('no microphone: ' + e.message);
      return;
    }
    const ctx = new AudioContext();
    const source = ctx.createMediaStreamSource(stream);
    const node = ctx.createScriptProcessor(4096, 1, 1);
    const t0 = performance.now();
    call('rc_read_begin', ['string', 'string'], ['microphone', $('verify-machine').value]);
    call('rc_read_float_format', ['number', 'number', 'string', 'string'], [ctx.sampleRate, 1, 'Microphone', '32-bit float']);
    const buf = M._malloc(4096 * 4);
    let seconds = 0;
    node.onaudioprocess = (e) => {
      const d = e.inputBuffer.getChannelData(0);
      M.HEAPF32.set(d, buf >> 2);
      M._rc_read_floats(buf, d.length);
      seconds += d.length / ctx.sampleRate;
      $('read-status').textContent = 'Recording: ' + clock(seconds);
    };
    source.connect(node);
    node.connect(ctx.destination);
    mic = {stream, ctx, source, node, buf, t0};
    $('recording').disabled = true;  // one reading at a time
    clearReport('Recording\u2026');
    document.body.dataset.recording = '1';
    $('record').textContent = 'Stop recording';
    $('record').setAttribute('aria-pressed', 'true');
  }
  function stopMic() {
    const m = mic;
    mic = null;
    m.node.onaudioprocess = null;
    m.source.disconnect();
    m.node.disconnect();
    for (const t of m.stream.getTracks()) t.stop();
    m.ctx.close();
    showReport(performance.now() - m.t0);
    M._free(m.buf);
    delete document.body.dataset.recording;
    $('recording').disabled = false;
    $('record').textContent = 'Record from the microphone';
    $('record').setAttribute('aria-pressed', 'false');
  }
  $('record').addEventListener('click', () => { if (mic) stopMic(); else startMic(); });

  document.body.dataset.ready = '1';
})().catch((e) => {
  document.getElementById('errors').textContent = 'The page could not start: ' + e.message;
});
