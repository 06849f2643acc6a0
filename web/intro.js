// The page around the emulated PC: it loads the core (intro_core.js and its
// WebAssembly), puts mod and quirn in the core's folder, runs the machine in
// steps as its sound runs low, shows each frame as its sound is heard, and
// takes keys, touches and dropped files. The core does the rest, as the
// native intro does.
'use strict';

const RATE = 48000;              // the emulated PC's sound, samples a second
const FRAME_RATE = 70.086;       // the VGA's frames a second
const LEAD_SECONDS = 0.12;       // sound made ahead of the sound played
const FRAMES_PER_STEP = 2;       // frames run in one call into the core
const MENU = 0, PLAYING = 1, ENDED = 2;

const page = {
  canvas: document.getElementById('screen'),
  status: document.getElementById('status'),
  device: document.getElementById('device'),
  message: document.getElementById('message'),
  hint: document.getElementById('hint'),
  share: document.getElementById('share'),
  link: document.getElementById('link'),
};

let core = null;       // the WebAssembly module
let api = null;        // its entry points
let audio = null;      // { context, node, run, report, gaps } once sound runs
let state = MENU;
let startWall = 0;     // when the run started (performance.now, ms)
let madeSamples = 0;   // samples sent to the worklet since the sound started
let firstSample = 0;   // the machine's sample number the sound started at
let coreSamples = 0;   // samples taken from the core in this run
let shown = null;      // the ImageData on the screen
let testHolds = false; // a test drives the core itself
let menuPhase = -1;    // the menu's cursor phase on the screen
let soundPeak = 0;     // the largest magnitude sent to the worklet
let shownTime = -1;    // the virtual time of the picture shown, in seconds
let run = 0;           // counts the runs the page started: a sound that comes late is of an old one
let soundReady = false;  // the worklet takes this run's sound
const held = new Set();  // the emulated keys the page holds down
const keysSent = [];   // [code, press] of every key the page gave the core, for the tests
const shared = {};     // the files dropped or linked, for the link to share: { mod, text: { name, bytes } }
const native = document.createElement('canvas');  // the display at its own size

// ------------------------------------------------------------- the core

async function loadCore() {
  core = await createIntroCore({
    printErr: (text) => appendMessage(text),  // what the intro's host says, a line at a time
    print: (text) => console.log(text),
  });
  const c = (name, ret, args) => core.cwrap(name, ret, args);
  api = {
    setScript: c('web_set_script', 'number', ['string', 'string']),
    start: c('web_start', 'number', []),
    keyCode: c('web_key_code', 'number', ['string']),
    keyPositions: c('web_key_positions', 'string', []),
    menuKey: c('web_menu_key', 'number', ['number', 'number', 'number']),
    key: c('web_key', 'number', ['number', 'number']),
    runFrames: c('web_run_frames', 'number', ['number']),
    now: c('web_now', 'number', []),
    sound: c('web_sound', 'number', []),
    soundFirst: c('web_sound_first', 'number', []),
    soundCount: c('web_sound_count', 'number', []),
    soundTaken: c('web_sound_taken', null, []),
    pictures: c('web_pictures', 'number', []),
    takePicture: c('web_take_picture', 'number', ['number']),
    nextShot: c('web_next_picture_shot', 'number', []),
    showPictureAt: c('web_show_picture_at', 'number', ['number']),
    menuPicture: c('web_menu_picture', 'number', ['number']),
    picture: c('web_picture', 'number', []),
    pictureWidth: c('web_picture_width', 'number', []),
    pictureHeight: c('web_picture_height', 'number', []),
    deviceLabel: c('web_device_label', 'string', []),
    status: c('web_status', 'number', []),
    message: c('web_message', 'string', []),
    install: c('web_install', 'number', ['number', 'number', 'string']),
    maxFileBytes: c('web_max_file_bytes', 'number', []),
    tooLarge: c('web_too_large', 'string', ['string', 'number']),
    pictureShot: c('web_picture_shot', 'number', []),
    pictureTime: c('web_picture_time', 'number', []),
  };
  core.FS.mkdir('/intro');
  for (const name of ['mod', 'quirn']) {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
    core.FS.writeFile('/intro/' + name, new Uint8Array(await response.arrayBuffer()));
  }
}

// The picture the core holds now, as ImageData (one kept for each size).
const images = new Map();
function corePicture() {
  const w = api.pictureWidth(), h = api.pictureHeight();
  let image = images.get(w * 65536 + h);
  if (!image) images.set(w * 65536 + h, (image = new ImageData(w, h)));
  image.data.set(core.HEAPU8.subarray(api.picture(), api.picture() + w * h * 4));
  return image;
}

// Every sample the core made since the last take but the first `skip`, as
// floats for the worklet (samples.skipped says how many were left out).
function takeSound(skip) {
  const count = api.soundCount();
  const left = Math.min(skip, count);
  const from = (api.sound() >> 1) + left;
  const samples = new Float32Array(count - left);
  const heap = core.HEAP16;
  let peak = soundPeak;
  for (let i = 0; i < samples.length; i++) {
    samples[i] = heap[from + i] / 32768;
    peak = Math.max(peak, Math.abs(samples[i]));
  }
  soundPeak = peak;
  api.soundTaken();
  samples.skipped = left;
  return samples;
}

// -------------------------------------------------------------- the screen

// The emulated display at 4:3 on the canvas, as sharp as the window shows
// it: the canvas holds the picture with each pixel repeated a whole number
// of times (nearest the size it is shown at, never less), and the browser
// brings that to the size on the screen, mixing only the pixels on the
// edge of two.
function draw(image) {
  if (!image) return;
  shown = image;
  const canvas = page.canvas;
  const ratio = window.devicePixelRatio || 1;
  const sx = Math.max(1, Math.ceil(canvas.clientWidth * ratio / image.width));
  const sy = Math.max(1, Math.ceil(canvas.clientHeight * ratio / image.height));
  if (canvas.width !== image.width * sx || canvas.height !== image.height * sy) {
    canvas.width = image.width * sx;
    canvas.height = image.height * sy;
  }
  if (native.width !== image.width || native.height !== image.height) {
    native.width = image.width;
    native.height = image.height;
  }
  native.getContext('2d', { alpha: false }).putImageData(image, 0, 0);
  const g = canvas.getContext('2d', { alpha: false });
  g.imageSmoothingEnabled = false;
  g.drawImage(native, 0, 0, canvas.width, canvas.height);
}

window.addEventListener('resize', () => draw(shown));

// --------------------------------------------------------------- the sound

// The worklet plays every sample it is given, in order, and when it runs
// dry (the page got no animation frames for a while: a busy main thread, a
// covered window) it waits, silent, for more. The sound's clock is what it
// has played: its last report (the samples played by a frame of the
// context's clock) moved on by the clock since, and never past what it was
// given. So after a stall the picture waits for the sound, and both go on
// together from where the sound stopped; when nothing stalls every sample
// is played at its place, as introcap writes them.
async function startSound(first) {
  soundReady = false;
  if (!audio) {
    const context = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
    await context.audioWorklet.addModule('sound_worklet.js');
    const node = new AudioWorkletNode(context, 'intro-sound', { outputChannelCount: [1] });
    node.connect(context.destination);
    audio = { context, node, run: 0, report: null, gaps: 0 };
    node.port.onmessage = (e) => {
      if (e.data.run !== audio.run) return;  // a report of a run before
      audio.report = { played: e.data.played, frame: e.data.frame };
      audio.gaps = e.data.gaps;
    };
  }
  await audio.context.resume();
  audio.run++;
  audio.node.port.postMessage({ start: audio.run });
  audio.report = { played: 0, frame: audio.context.currentTime * RATE };
  audio.gaps = 0;
  madeSamples = 0;
  firstSample = first;
  soundReady = true;
}

function stopSound() {
  soundReady = false;
  if (audio) audio.node.port.postMessage({ stop: true });
}

// Samples played so far by the context's clock, from the worklet's last
// report, and never more than it was given.
function playedByClock() {
  const { played, frame } = audio.report;
  return Math.min(madeSamples, played + Math.max(0, audio.context.currentTime * RATE - frame));
}

// The machine's sample the worklet plays now, and the one heard now: what
// the worklet plays comes out of the speakers the context's latency later.
function playingSample() {
  if (!audio) return 0;
  return firstSample + playedByClock();
}
function heardSample() {
  if (!audio) return 0;
  const c = audio.context;
  const latency = (c.baseLatency || 0) + (c.outputLatency || 0);
  return Math.max(firstSample, playingSample() - latency * RATE);
}

// Hands the sound the core made to the worklet. The sound starts where the
// menu's key came: what the machine made before is the menu's silence.
function sendSound() {
  const start = coreSamples;
  const samples = takeSound(Math.max(0, firstSample - start));
  coreSamples = start + samples.skipped + samples.length;
  const count = samples.length;  // the transfer empties the array
  if (!count || !audio) return;
  // A worklet that has played all it had waits from now: its clock starts
  // again here (its next report says exactly where).
  if (playedByClock() >= madeSamples) audio.report = { played: madeSamples, frame: audio.context.currentTime * RATE };
  audio.node.port.postMessage({ samples }, [samples.buffer]);
  madeSamples += count;
}

// ----------------------------------------------------------------- the run

function showMessage(text) {
  if (!text) return;
  page.message.textContent = text;
  page.message.hidden = false;
  console.warn(text);
}

// One more line under what the message line already says.
function appendMessage(text) {
  if (!text) return;
  showMessage(page.message.hidden || !page.message.textContent ? text : page.message.textContent + '\n' + text);
}

function restart() {
  page.message.hidden = true;
  page.device.textContent = '';
  stopSound();
  if (audio) audio.gaps = 0;  // the gaps are the run's: after its end they still say how it went
  held.clear();
  api.setScript('', '');
  page.hint.textContent = 'Choose the sound: 1 for the PC speaker, any other key for the Sound Blaster. ' +
    'The sound starts with that key (a browser plays sound only after a key or a touch).';
  run++;
  state = api.start();
  startWall = performance.now();
  menuPhase = -1;
  shownTime = -1;
  if (state === ENDED) ended();
}

// A key at the menu, pressed or let go, at the time it came. A press that
// types nothing (Shift, Ctrl, Alt, CapsLock) leaves the menu waiting, as
// the native intro's does; any other starts the intro and its sound. The
// run lets that key go 0.1 s after its press, as introcap's KEY does, so
// the key's own release is not given again.
async function menuKey(code, down) {
  const seconds = (performance.now() - startWall) / 1000;
  const result = api.menuKey(code, down ? 1 : 0, seconds);
  keysSent.push([code, down]);
  if (result < 0) {
    showMessage('The menu did not take the key: ' + api.message() + '. The menu still waits; reload the page if no key helps.');
    return;
  }
  if (result === MENU) {
    if (down) held.add(code);
    else held.delete(code);
    menuPhase = -1;  // the run set aside now is another: its screen is drawn again
    return;
  }
  held.delete(code);
  state = result;
  coreSamples = api.soundFirst();
  if (state === ENDED) {
    ended();
    return;
  }
  page.device.textContent = 'Playing through the ' + api.deviceLabel();
  page.hint.textContent = 'Any key ends the intro.';
  // The machine waits meanwhile (frame() runs it only once the worklet
  // takes this run's sound), unless the run is over by then.
  const thisRun = run;
  try {
    await startSound(coreSamples);
  } catch (e) {
    showMessage('The sound could not start: ' + e.message + '. Reload the page to try again.');
    return;
  }
  if (thisRun !== run || state !== PLAYING) {
    stopSound();
    return;
  }
  sendSound();
}

function ended() {
  state = ENDED;
  stopSound();
  held.clear();
  if (api.takePicture(1) >= 0) draw(corePicture());
  page.device.textContent = '';
  const status = api.status();
  page.hint.textContent = `The intro has ended (status ${status}). Press Enter or drop a module or a text to run it again.`;
  const reason = api.message();
  if (reason) appendMessage(reason);
}

function frame() {
  requestAnimationFrame(frame);
  if (!api || testHolds) return;
  if (state === MENU) {
    // The menu stands still but for the cursor, which the card blinks
    // every 8 frames: drawn again only then.
    const frames = Math.floor((performance.now() - startWall) / 1000 * FRAME_RATE);
    if (Math.floor(frames / 8) !== menuPhase) {
      menuPhase = Math.floor(frames / 8);
      api.menuPicture(frames);
      draw(corePicture());
    }
    return;
  }
  if (state !== PLAYING || !soundReady) return;
  // Run the machine until its sound is far enough ahead of what plays.
  const want = playingSample() + LEAD_SECONDS * RATE;
  let guard = 0;
  while (state === PLAYING && firstSample + madeSamples < want && guard++ < 64) {
    state = api.runFrames(FRAMES_PER_STEP);
    if (state !== PLAYING) break;  // the last screen waits in the core
    sendSound();
  }
  if (state === ENDED) {
    ended();
    return;
  }
  // Show the newest frame whose sound is being heard.
  if (api.showPictureAt(heardSample() / RATE)) {
    shownTime = api.pictureTime();
    draw(corePicture());
  }
}

// ----------------------------------------------------------------- input

// Every key of the emulated keyboard goes to it, by its position
// (KeyboardEvent.code, whatever the layout types), as the window's keys do:
// at the menu as the menu's key, while the intro plays as a key that ends
// it. The browser keeps its own use of a key, besides, only where the page
// must leave it: with Ctrl, Alt or the system key held (tabs, windows,
// history, zoom, Alt+Tab), F5 (reload), F11 (fullscreen) and F12 (its
// tools). Of every other key the page takes the default (scrolling with
// Space and the arrows, Tab's focus, a button's click).
const ENTER = 0x1C, NUMPAD_ENTER = 0xE01C;
function browserKeeps(e) {
  return e.ctrlKey || e.altKey || e.metaKey || e.code === 'F5' || e.code === 'F11' || e.code === 'F12';
}

// A key going down or up. A release reaches the emulated PC only for a key
// whose press did in this run.
function press(code, down) {
  if (!api || !code) return;
  if (state === MENU) {
    if (down || held.has(code)) menuKey(code, down);
    return;
  }
  if (state === PLAYING) {
    if (!down && !held.has(code)) return;
    if (api.key(code, down ? 1 : 0) !== 0) return;
    keysSent.push([code, down]);
    if (down) held.add(code);
    else held.delete(code);
    return;
  }
  if (state === ENDED && down && (code === ENTER || code === NUMPAD_ENTER)) restart();
}

function keyEvent(e, down) {
  const code = api && e.code ? api.keyCode(e.code) : 0;
  if (!code) return;
  if (!browserKeeps(e)) e.preventDefault();
  if (!e.repeat) press(code, down);
}
window.addEventListener('keydown', (e) => keyEvent(e, true));
window.addEventListener('keyup', (e) => keyEvent(e, false));
// Keys held when the page loses the keyboard (Alt+Tab) are let go: their
// releases would never come.
window.addEventListener('blur', () => {
  for (const code of [...held]) press(code, false);
});

for (const button of document.querySelectorAll('[data-key]')) {
  button.addEventListener('click', () => {
    if (state === ENDED) {
      restart();
      return;
    }
    const code = api.keyCode(button.dataset.key);
    press(code, true);
    if (held.has(code)) setTimeout(() => press(code, false), 100);
  });
}

document.getElementById('fullscreen').addEventListener('click', () => {
  const box = document.getElementById('display');
  if (document.fullscreenElement) document.exitFullscreen();
  else box.requestFullscreen().catch((e) => showMessage('Fullscreen is not allowed here: ' + e.message));
});

// A page in the background gets no animation frames, so the machine would
// stop while its sound ran on into silence: the sound's clock stops with it
// instead, and both go on together when the page comes back.
document.addEventListener('visibilitychange', () => {
  if (!audio || state !== PLAYING) return;
  if (document.hidden) audio.context.suspend();
  else audio.context.resume();
});

// ------------------------------------------------------ the intro's files

// A module (plain or stored) or a scroll text, dropped or linked: the core
// tells them apart, makes the intro's mod or quirn of it as introtool does,
// and says in introtool's words what is wrong with one it cannot take.
// Returns what it said (a text's warnings, then what the intro now runs
// with); throws with the reason for a file it refused.
function installFile(name, bytes) {
  if (bytes.length > api.maxFileBytes()) throw new Error(api.tooLarge(name, bytes.length));
  const at = core._malloc(bytes.length || 1);
  if (!at) throw new Error(`${name}: there is no memory left in the page for it`);
  core.HEAPU8.set(bytes, at);
  const kind = api.install(at, bytes.length, name);
  core._free(at);
  const said = api.message().trim();
  if (kind < 0) throw new Error(said);
  shared[kind === 0 ? 'mod' : 'text'] = { name, bytes };
  return (said ? said + '\n' : '') + `${name}: the intro now runs with this ${kind === 0 ? 'module' : 'scroll text'}.`;
}

// Files from a drop or a link, each { name, load: async () => bytes }: the
// intro starts again with those taken, and the page says what became of
// each.
async function useFiles(files) {
  const said = [];
  let taken = 0;
  for (const file of files) {
    try {
      said.push(installFile(file.name, await file.load()));
      taken++;
    } catch (e) {
      said.push(e.message);
    }
  }
  if (taken) restart();
  showMessage(said.join('\n'));
  page.share.hidden = !shared.mod && !shared.text;
}

document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  useFiles([...e.dataTransfer.files].map((file) => ({
    name: file.name,
    load: async () => {
      if (file.size > api.maxFileBytes()) throw new Error(api.tooLarge(file.name, file.size));
      return new Uint8Array(await file.arrayBuffer());
    },
  })));
});

// Reads a stream whole, refusing it past the largest file the core takes.
async function readAll(stream, name) {
  const parts = [];
  let size = 0;
  const reader = stream.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > api.maxFileBytes()) {
      reader.cancel();
      throw new Error(api.tooLarge(name, size));
    }
    parts.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

// ?mod=URL and ?text=URL: the page fetches the file (from its own site, or
// from one that lets other sites read it) and starts with it, as with a
// dropped one.
function fromAddress(given) {
  let url;
  try {
    url = new URL(given, location.href);
  } catch (e) {
    return { name: given, load: async () => { throw new Error(`${given} is not a web address: link to the file with ?mod=ADDRESS or ?text=ADDRESS`); } };
  }
  const name = decodeURIComponent(url.pathname.split('/').pop() || '') || url.href;
  return {
    name,
    load: async () => {
      let response;
      try {
        response = await fetch(url, { credentials: 'omit' });
      } catch (e) {
        throw new Error(`could not fetch ${url.href}: its server did not answer, or does not let other sites read it ` +
          `(it must send Access-Control-Allow-Origin); put the file on this page's own site or on one that does (${e.message})`);
      }
      if (!response.ok) {
        throw new Error(`could not fetch ${url.href}: its server answered ${response.status} ${response.statusText}`.trim() +
          '; check the address in the link');
      }
      return readAll(response.body, name);
    },
  };
}

// The link to share: the dropped module and text, each compressed (gzip,
// by the browser's CompressionStream) and in base64url, in the address's
// fragment, which the browser never sends to a server. A file up to
// LINK_BYTES compressed goes into a link.
const LINK_BYTES = 65536;
const toBase64Url = (bytes) => {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
};
const fromBase64Url = (text) => Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
const gzip = async (bytes) => new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer());

function fromFragment(params, kind) {
  const name = params.get(kind + 'name') || (kind === 'mod' ? 'the linked module' : 'the linked scroll text');
  return {
    name,
    load: async () => {
      try {
        const packed = fromBase64Url(params.get(kind));
        return await readAll(new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip')), name);
      } catch (e) {
        if (/more than the/.test(e.message)) throw e;
        throw new Error(`${name}: the link is damaged (${e.message}); ask for the link again`);
      }
    },
  };
}

// The files the page's address names: ?mod= and ?text= to fetch, or a
// shared link's fragment.
function linkedFiles() {
  const files = [];
  const query = new URLSearchParams(location.search);
  const fragment = new URLSearchParams(location.hash.slice(1));
  for (const kind of ['mod', 'text']) {
    if (fragment.has(kind)) files.push(fromFragment(fragment, kind));
    else if (query.has(kind)) files.push(fromAddress(query.get(kind)));
  }
  return files;
}

async function shareLink() {
  const params = new URLSearchParams();
  for (const kind of ['mod', 'text']) {
    const file = shared[kind];
    if (!file) continue;
    const packed = await gzip(file.bytes);
    if (packed.length > LINK_BYTES) {
      showMessage(`${file.name} is ${packed.length} bytes compressed, more than the ${LINK_BYTES} a link carries: ` +
        `put it on a web site and share ${location.origin}${location.pathname}?${kind}=ITS_ADDRESS instead`);
      page.link.hidden = true;
      return;
    }
    params.set(kind, toBase64Url(packed));
    params.set(kind + 'name', file.name);
  }
  const link = `${location.origin}${location.pathname}#${params}`;
  page.link.value = link;
  page.link.hidden = false;
  page.link.select();
  try {
    await navigator.clipboard.writeText(link);
    showMessage('The link is copied: it opens this page with the same files (they travel in the link itself; no server gets them).');
  } catch (e) {
    showMessage(`The browser did not let the page copy the link (${e.message}): copy it from the field below.`);
  }
}

page.share.addEventListener('click', () => {
  shareLink().catch((e) => showMessage('The link could not be made: ' + e.message));
});
// A shared link opened in a tab that shows the page already changes only
// the fragment.
window.addEventListener('hashchange', () => {
  const files = linkedFiles();
  if (api && files.length) useFiles(files);
});

// ------------------------------------------------------------------- start

loadCore()
  .then(async () => {
    restart();
    requestAnimationFrame(frame);
    // For the page's tests: the core, and what the page did with it.
    window.introPage = {
      api, core, native, keysSent,
      get state() { return state; },
      get gaps() { return audio ? audio.gaps : 0; },
      // The worklet's last report and the context's clock now.
      get sound() {
        return audio && audio.report && { ...audio.report, first: firstSample, now: audio.context.currentTime * RATE,
          latency: ((audio.context.baseLatency || 0) + (audio.context.outputLatency || 0)) * RATE };
      },
      get shownTime() { return shownTime; },
      // Samples taken from the core in this run that never reached the worklet.
      get soundLost() { return soundReady ? coreSamples - firstSample - madeSamples : 0; },
      get soundPeak() { return soundPeak; },
      get shownSize() { return shown ? [shown.width, shown.height] : null; },
      hold(on) { testHolds = on; },
    };
    const files = linkedFiles();
    if (files.length) await useFiles(files);
    document.body.dataset.ready = 'true';
  })
  .catch((e) => showMessage('The intro could not start: ' + e.message));
