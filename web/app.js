// The page: gathers tape files and settings, has the WebAssembly module record them (the same
// code as the command line), plays the WAV through Web Audio or offers it for download, and
// reads a recording (a file, or the microphone) back into verify's report.
//
// State for scripts and tests: body[data-ready] once the module runs, body[data-busy] while a
// recording is being made or read, #download[href] once the WAV is made, #report[data-json];
// each field's own error in the .field-error beside it, a reading's in #read-errors.
'use strict';

(async function main() {
  const $ = (id) => document.getElementById(id);
  const M = await createReelcast();
  const FS = M.FS;
  const str = (name, types, args) => M.ccall(name, 'string', types, args);
  const call = (name, types, args) => M.ccall(name, null, types, args);

  const IMAGE_EXTENSIONS = /\.(mzf|mzt|m12|mzb)$/i;
  // A file larger than the largest tape image the program reads is not read into the page.
  const MAX_INPUT_BYTES = 128 * 1024 * 1024;
  const items = [];  // {file, bytes, kind: 'image' | 'binary', li}
  let wav = null;    // {blob, header, size, url, name, log, makeMs}
  let makeTimer = 0;

  // ---- helpers (the form's own in page_form.js) ----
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
  // The inputs refused when they were picked (too large for the page), shown until others are.
  let inputNotice = '';
  function addFiles(fileList) {
    const refused = [];
    const files = Array.from(fileList).filter((f) => {
      if (f.size <= MAX_INPUT_BYTES) return true;
      refused.push('failed read input file \'' + f.name + '\': file too long (' + f.size + '/' + MAX_INPUT_BYTES + ' bytes)');
      return false;
    });
    Promise.all(files.map((f) => f.arrayBuffer())).then((buffers) => {
      files.forEach((file, i) => {
        const kind = IMAGE_EXTENSIONS.test(file.name) ? 'image' : 'binary';
        const li = $(kind === 'image' ? 'image-item' : 'binary-form').content.firstElementChild.cloneNode(true);
        const item = {file, bytes: new Uint8Array(buffers[i]), kind, li};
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
      });
      scheduleMake();
    }).catch((e) => {
      refused.push('failed read input file: ' + e.message);
      inputNotice = refused.join('\n');
      showError(inputNotice);
    });
    inputNotice = refused.join('\n');
    showError(inputNotice);
  }
  $('files').addEventListener('change', (e) => { addFiles(e.target.files); e.target.value = ''; });
  // Files dropped anywhere on the page: on "Read a recording back" the first is read as a
  // recording, elsewhere they are taken as tape files, so that a file dropped beside the zone is
  // never opened by the browser in place of the page (and all its work lost).
  const drop = $('drop');
  const readSection = $('h-read').closest('section');
  let reading = false;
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
    if (!readSection.contains(e.target)) {
      addFiles(files);
    } else if (!reading && !mic) {
      readRecording(files[0]);
    }
  });
  for (const id of ['machine', 'polarity', 'format', 'turbo-speed', 'rate', 'bits', 'level']) {
    $(id).addEventListener('input', scheduleMake);
    $(id).addEventListener('change', scheduleMake);
  }

  // ---- making the WAV ----
  // The recordings are written into devices that keep what is written as it comes, piece by
  // piece: a file in the memory file system would be copied over and over as it grows.
  const sink = {chunks: [], size: 0, keep: true};
  FS.registerDevice(FS.makedev(64, 0), {
    open() {}, close() {},
    write(stream, buffer, offset, length) {
      if (sink.keep) sink.chunks.push(buffer.slice(offset, offset + length));
      sink.size += length;
      return length;
    },
  });
  FS.mkdir('/out');
  FS.mkdev('/out/tape.wav', 0o666, FS.makedev(64, 0));
  const resetSink = (keep) => { sink.chunks = []; sink.size = 0; sink.keep = keep; };

  function forgetWav() {
    if (wav) URL.revokeObjectURL(wav.url);
    wav = null;
    $('download').removeAttribute('href');
    $('download').setAttribute('aria-disabled', 'true');
    $('play').disabled = true;
  }

  function scheduleMake() {
    forgetWav();
    showError(inputNotice);
    clearFieldErrors();
    setBusy(true);
    clearTimeout(makeTimer);
    makeTimer = setTimeout(() => { try { makeWav(); } finally { setBusy(false); } }, 150);
  }

  // Writes the inputs under their own names into /job (the folder the job runs in, so that
  // messages name them as the command line would) and sets the options up.
  function prepareJob(list, outPath) {
    FS.chdir('/');
    rmTree('/job');
    FS.mkdir('/job');
    FS.chdir('/job');
    // A name met again (or one no file can have here) goes into a folder of its own, named by
    // a number that no input's own name takes.
    const names = new Set(list.map((item) => item.file.name));
    const used = new Set();
    let folder = 0;
    list.forEach((item) => {
      let path = item.file.name;
      if (used.has(path) || path.includes('/') || path === '' || path === '.' || path === '..') {
        do { folder += 1; } while (names.has(String(folder)) || used.has(String(folder)));
        used.add(String(folder));
        FS.mkdir(String(folder));
        path = folder + '/' + path;
      }
      used.add(path);
      FS.writeFile(path, item.bytes);
      item.path = path;
    });
    call('rc_settings_reset', ['number'], [$('polarity').value === 'inverted' ? 1 : 0]);
    const set = (name, value) => call('rc_settings_set', ['string', 'string'], [name, value]);
    set('machine', $('machine').value);
    if ($('rate').value.trim() !== '') set('rate', $('rate').value.trim());
    set('bits', $('bits').value);
    if ($('level').value.trim() !== '') set('level', $('level').value.trim());
    set('format', $('format').value);
    set('turbo-speed', $('turbo-speed').value);
    return str('rc_job_begin', ['string'], [outPath]);
  }

  function addItem(item) {
    if (item.kind === 'image') {
      call('rc_job_add_image', ['string'], [item.path]);
      return '';
    }
    const field = (name) => item.li.querySelector('[data-field="' + name + '"]').value;
    return str('rc_job_add_binary', ['string', 'string', 'string', 'string', 'string', 'string'],
               [item.path, field('file-attrib'), field('file-name'), field('load-addr'), field('exec-addr'), field('comment')]);
  }

  // Sets a job of `list` up and plans it as the runner checks it before recording, without
  // recording: '' (its length then in rc_plan_seconds) or the command line's error text.
  function planJob(list) {
    const settingsError = prepareJob(list, '/out/tape.wav');
    for (const item of list) {
      const err = addItem(item);
      if (err) return err;
    }
    return settingsError || str('rc_job_plan', [], []);
  }

  // Runs a job of `list` into `outPath`: '' or the command line's error text. With
  // `fitsPage`, a recording too long for the page is refused before it is made.
  function runJob(list, outPath, fitsPage) {
    const settingsError = prepareJob(list, outPath);
    // A binary's fields are read before the settings, as `simple` reads them.
    for (const item of list) {
      const err = addItem(item);
      if (err) return err;
    }
    if (settingsError) return settingsError;
    if (fitsPage) {
      const tooLong = str('rc_job_fits_page', [], []);
      if (tooLong) return tooLong;
    }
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

  function makeWav() {
    forgetWav();
    if (items.length === 0) { $('log').textContent = ''; return; }
    const t0 = performance.now();
    resetSink(true);
    let err;
    try {
      err = runJob(items, '/out/tape.wav', true);
    } catch (e) {
      err = 'failed do converting: ' + e.message;
    }
    const name = items[0].file.name.replace(/\.[^.]*$/, '') + '.wav';
    // The lines name the WAV file as it is downloaded, not the module's own path for it.
    const log = M.UTF8ToString(M._rc_job_log()).split('/out/tape.wav').join(name);
    $('log').textContent = log;
    // Bytes ignored in an image, and the like: shown, not only inside the closed box.
    $('warnings').textContent = log.split('\n').filter((l) => l.startsWith('Warning:')).join('\n');
    try { showImageContents(); } catch (e) { err = err || e.message; }
    if (err) {
      resetSink(false);
      showError(inputNotice ? inputNotice + '\n' + err : err);
      showFieldErrors();
      return;
    }
    const chunks = sink.chunks;
    // The WAV file is kept once, in the Blob; its pieces are let go.
    const blob = new Blob(chunks, {type: 'audio/wav'});
    const header = chunks[0].slice(0, 44);
    wav = {blob, header, size: sink.size, url: URL.createObjectURL(blob), name, log,
           makeMs: performance.now() - t0};
    resetSink(false);
    const a = $('download');
    a.download = name;
    a.href = wav.url;
    a.removeAttribute('aria-disabled');
    a.dataset.makeMs = wav.makeMs.toFixed(1);
    $('play').disabled = false;
  }

  // Each field's own error beside it, all of them at once: every field checked alone, the
  // others left at values that read, by the same code and with the same texts as the job.
  function showFieldErrors() {
    const settingsAlone = (id) => {
      call('rc_settings_reset', ['number'], [0]);
      call('rc_settings_set', ['string', 'string'], ['machine', $('machine').value]);
      call('rc_settings_set', ['string', 'string'], [id, $(id).value.trim()]);
      return str('rc_job_begin', ['string'], ['/out/tape.wav']);
    };
    for (const id of ['rate', 'level']) {
      if ($(id).value.trim() !== '') markField($(id), settingsAlone(id));
    }
    resetSink(false);
    for (const item of items) {
      if (item.kind !== 'binary') continue;
      const field = (name) => item.li.querySelector('[data-field="' + name + '"]');
      const alone = (name) => {
        const value = (n, otherwise) => (n === name ? field(n).value : otherwise);
        settingsAlone('machine');
        const err = str('rc_job_add_binary', ['string', 'string', 'string', 'string', 'string', 'string'],
                        [item.path, value('file-attrib', '01'), field('file-name').value, value('load-addr', '0'),
                         value('exec-addr', ''), field('comment').value]);
        return err || (name === 'file-attrib' ? str('rc_job_run', [], []) : '');
      };
      for (const name of ['file-attrib', 'load-addr', 'exec-addr']) markField(field(name), alone(name));
    }
  }

  // When each tape file starts on the recording: each planned alone (an image's split into
  // images of one tape file each) by the runner's checks, which measure its length without
  // recording it.
  function timeline() {
    const parts = [];
    let at = 0;
    const timeAlone = (item, label) => {
      if (planJob([item])) return false;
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
    return parts;
  }

  // ---- playing ----
  // The WAV file is played from its Blob a few seconds at a time, each piece scheduled to follow
  // the one before without a gap, so that a long tape takes no more of the tab's memory than a
  // short one.
  const PIECE_SECONDS = 2, AHEAD_SECONDS = 6;
  let player = null;
  $('play').addEventListener('click', async () => {
    if (!wav || player) return;
    const made = wav;
    const parts = timeline();
    const view = new DataView(made.header.buffer, made.header.byteOffset, 44);
    const rate = view.getUint32(24, true), bits = view.getUint16(34, true), dataBytes = view.getUint32(40, true);
    const bytesPerSample = bits / 8;
    const n = Math.floor(dataBytes / bytesPerSample);
    const ctx = new AudioContext({sampleRate: rate});
    const duration = n / rate;
    const p = {ctx, sources: new Set(), start: ctx.currentTime + 0.1, duration, parts, stopped: false, timer: 0,
               next: 0, filling: false, ended: false};
    player = p;
    const update = () => {
      const t = Math.max(0, Math.min(duration, ctx.currentTime - p.start));
      $('progress').value = duration ? Math.round(1000 * t / duration) : 1000;
      const part = parts.find((q) => t < q.end) || parts[parts.length - 1];
      const which = part ? ' \u2014 Tape File ' + (parts.indexOf(part) + 1) + ' of ' + parts.length + ': ' + part.label : '';
      $('playing').textContent = clock(t) + ' played, ' + clock(duration - t) + ' to go' + which;
    };
    p.finish = () => {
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
    // Schedules the pieces that start within AHEAD_SECONDS from now.
    const fill = async () => {
      if (p.filling || p.ended) return;
      p.filling = true;
      try {
        while (!p.stopped && p.next < n && p.start + p.next / rate < ctx.currentTime + AHEAD_SECONDS) {
          const count = Math.min(PIECE_SECONDS * rate, n - p.next);
          const from = 44 + p.next * bytesPerSample;
          const bytes = await made.blob.slice(from, from + count * bytesPerSample).arrayBuffer();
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
            if (p.stopped || (p.next >= n && p.sources.size === 0)) p.finish();
          };
        }
        if (n === 0) p.finish();
      } finally {
        p.filling = false;
      }
    };
    p.timer = setInterval(() => { update(); fill(); }, 100);
    update();
    $('play').disabled = true;
    $('stop').disabled = false;
    $('stop').focus();
    fill();
  });
  $('stop').addEventListener('click', () => {
    if (!player) return;
    const p = player;
    p.stopped = true;
    if (p.sources.size === 0) p.finish();
    for (const src of Array.from(p.sources)) src.stop();
  });

  // ---- reading back ----
  const CHUNK = 4 << 20;
  let chunkBuffer = 0;
  function showReport(readMs) {
    const err = str('rc_read_finish', [], []);
    const text = M.UTF8ToString(M._rc_result_text());
    const verdict = M.UTF8ToString(M._rc_result_verdict());
    const report = $('report');
    report.textContent = err ? err : text;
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
    reading = true;
    try {
      await readRecordingNow(file);
    } finally {
      reading = false;
    }
  }
  async function readRecordingNow(file) {
    setBusy(true);
    showReadError('');
    $('record').disabled = true;  // one reading at a time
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
        const refused = str('rc_read_float_format', ['number', 'number', 'string', 'string'],
                            [audio.sampleRate, audio.numberOfChannels, 'Audio', 'decoded by the browser']);
        if (refused) throw new Error(refused);
        pushChannels(Array.from({length: audio.numberOfChannels}, (_, c) => audio.getChannelData(c)));
      }
      showReport(performance.now() - t0);
    } catch (e) {
      clearReport('');
      showReadError('failed read recording \'' + file.name + '\': ' + e.message);
    } finally {
      setBusy(false);
      $('record').disabled = false;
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

  // The picture: fitted to the width, or at its own size on a tap (or Enter).
  const togglePlot = () => {
    const on = $('plot').classList.toggle('enlarged');
    $('plot').setAttribute('aria-pressed', String(on));
  };
  $('plot').addEventListener('click', togglePlot);
  $('plot').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); togglePlot(); }
  });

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
    const refused = str('rc_read_float_format', ['number', 'number', 'string', 'string'],
                        [ctx.sampleRate, 1, 'Microphone', '32-bit float']);
    if (refused) {
      for (const t of stream.getTracks()) t.stop();
      ctx.close();
      showReadError('failed read recording \'microphone\': ' + refused);
      return;
    }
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
