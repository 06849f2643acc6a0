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
};

let core = null;       // the WebAssembly module
let api = null;        // its entry points
let audio = null;      // { context, node, start, played, gaps } once sound runs
let state = MENU;
let startWall = 0;     // when the run started (performance.now, ms)
let madeSamples = 0;   // samples sent to the worklet since the sound started
let firstSample = 0;   // the machine's sample number the sound started at
let coreSamples = 0;   // samples taken from the core in this run
let shown = null;      // the ImageData on the screen
let held = false;      // a test drives the core itself
let menuPhase = -1;    // the menu's cursor phase on the screen
let soundPeak = 0;     // the largest magnitude sent to the worklet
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
    menuKey: c('web_menu_key', 'number', ['string', 'number']),
    key: c('web_key', 'number', ['string', 'number']),
    runFrames: c('web_run_frames', 'number', ['number']),
    now: c('web_now', 'number', []),
    sound: c('web_sound', 'number', []),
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

async function startSound(fromSeconds) {
  if (!audio) {
    const context = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
    await context.audioWorklet.addModule('sound_worklet.js');
    const node = new AudioWorkletNode(context, 'intro-sound', { outputChannelCount: [1] });
    node.connect(context.destination);
    audio = { context, node, played: 0, gaps: 0 };
    node.port.onmessage = (e) => {
      audio.played = e.data.played;
      audio.gaps = e.data.gaps;
    };
  }
  await audio.context.resume();
  audio.node.port.postMessage({ clear: true });
  audio.played = 0;
  audio.startTime = audio.context.currentTime;
  madeSamples = 0;
  firstSample = Math.round(fromSeconds * RATE);
}

// The machine's sample the worklet plays now (by the context's clock), and
// the one heard now: what the worklet plays comes out of the speakers the
// context's latency later.
function playingSample() {
  if (!audio) return 0;
  const byClock = Math.max(0, (audio.context.currentTime - audio.startTime) * RATE);
  return firstSample + Math.min(byClock, madeSamples);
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
  api.setScript('', '');
  page.hint.textContent = 'Choose the sound: 1 for the PC speaker, any other key for the Sound Blaster. ' +
    'The sound starts with that key (a browser plays sound only after a key or a touch).';
  state = api.start();
  startWall = performance.now();
  menuPhase = -1;
  if (state === ENDED) ended();
}

async function menuKey(name) {
  const seconds = (performance.now() - startWall) / 1000;
  coreSamples = 0;
  state = api.menuKey(name, seconds);
  page.device.textContent = 'Playing through the ' + api.deviceLabel();
  page.hint.textContent = 'Any key ends the intro.';
  if (state === ENDED) {
    ended();
    return;
  }
  await startSound(seconds);
  sendSound();
}

function ended() {
  state = ENDED;
  if (audio) audio.node.port.postMessage({ clear: true });
  if (api.takePicture(1) >= 0) draw(corePicture());
  page.device.textContent = '';
  const status = api.status();
  page.hint.textContent = `The intro has ended (status ${status}). Press Enter or drop a module or a text to run it again.`;
  const reason = api.message();
  if (reason) appendMessage(reason);
}

function frame() {
  requestAnimationFrame(frame);
  if (!api || held) return;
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
  if (state !== PLAYING || !audio) return;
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
  if (api.showPictureAt(heardSample() / RATE)) draw(corePicture());
}

// ----------------------------------------------------------------- input

// The emulated keyboard's names for the page's keys (KeyboardEvent.code).
function keyName(e) {
  const code = e.code;
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (/^Numpad[0-9]$/.test(code)) return code.slice(6);
  if (/^F([1-9]|1[0-2])$/.test(code)) return code.toLowerCase();
  const names = {
    Space: 'space', Enter: 'enter', NumpadEnter: 'enter', Escape: 'esc', Backspace: 'backspace', Tab: 'tab',
    ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down',
    ShiftLeft: 'shift', ShiftRight: 'shift', ControlLeft: 'ctrl', ControlRight: 'ctrl',
    AltLeft: 'alt', AltRight: 'alt', Minus: '-', Equal: '=', Comma: ',', Period: '.', Slash: '/',
    Semicolon: ';', Quote: "'", BracketLeft: '[', BracketRight: ']', Backslash: '\\', Backquote: '`',
  };
  return names[code] || null;
}

function press(name, down) {
  if (!api || !name) return;
  if (state === MENU) {
    if (down) menuKey(name);
    return;
  }
  if (state === PLAYING) {
    api.key(name, down ? 1 : 0);
    return;
  }
  if (state === ENDED && down && name === 'enter') restart();
}

window.addEventListener('keydown', (e) => {
  if (e.repeat || e.ctrlKey || e.metaKey) return;  // the browser's own shortcuts stay its own
  const name = keyName(e);
  if (!name) return;
  e.preventDefault();
  press(name, true);
});
window.addEventListener('keyup', (e) => {
  const name = keyName(e);
  if (name && state === PLAYING) api.key(name, 0);
});

for (const button of document.querySelectorAll('[data-key]')) {
  button.addEventListener('click', () => {
    const name = button.dataset.key;
    if (state === ENDED) {
      restart();
      return;
    }
    press(name, true);
    if (state === PLAYING) setTimeout(() => api.key(name, 0), 100);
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

// ------------------------------------------------------------ dropped files

// A dropped file is a module (plain or stored) or a scroll text: the core
// tells them apart, makes the intro's mod or quirn of it as introtool does,
// and says in introtool's words what is wrong with one it cannot take.
async function dropped(file) {
  if (file.size > api.maxFileBytes()) {
    showMessage(api.tooLarge(file.name, file.size));
    return;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  const at = core._malloc(bytes.length || 1);
  if (!at) {
    showMessage(`${file.name}: there is no memory left in the page for it`);
    return;
  }
  core.HEAPU8.set(bytes, at);
  const kind = api.install(at, bytes.length, file.name);
  core._free(at);
  const said = api.message().trim();
  if (kind < 0) {
    showMessage(said);
    return;
  }
  if (audio) audio.node.port.postMessage({ clear: true });
  restart();
  showMessage((said ? said + '\n' : '') + `${file.name}: the intro now runs with this ${kind === 0 ? 'module' : 'scroll text'}.`);
}

document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  for (const file of e.dataTransfer.files) dropped(file);
});

// ------------------------------------------------------------------- start

loadCore()
  .then(() => {
    restart();
    requestAnimationFrame(frame);
    // For the page's tests: the core, and what the page did with it.
    window.introPage = {
      api, core, native,
      get state() { return state; },
      get gaps() { return audio ? audio.gaps : 0; },
      get soundPeak() { return soundPeak; },
      get shownSize() { return shown ? [shown.width, shown.height] : null; },
      hold(on) { held = on; },
    };
    document.body.dataset.ready = 'true';
  })
  .catch((e) => showMessage('The intro could not start: ' + e.message));
