// The web page in Debian's Chromium, headless, served as any static host
// serves it: the pictures and the sound of scripted runs against introcap's
// of the same runs, every key at the menu and while the intro plays, a
// stalled main thread, dropped files, and modules from links.
//   node tests/web/browser_test.mjs SITE_DIR RUN_DIR
// RUN_DIR is the native build's run folder (introcap, introtool, mod, quirn).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const [site, run] = process.argv.slice(2).map((p) => path.resolve(p));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-web-test-'));
// Debian's tecnoballz-data: one module too large for a link even compressed
// (169 KB, 101 KB as gzip), one that fits (45 KB, 15 KB).
const module = '/usr/share/games/tecnoballz/musics/mon-lapin_reg-zbb.mod';
const small = '/usr/share/games/tecnoballz/musics/area3-game.mod';
let server, browser, page, address;
// Another site, on another port: what it serves under /cors/ it lets other
// sites read, under /closed/ not; anything else is 404.
let files, filesAddress;
// How long a step waits for what it means before it fails: far longer than
// any takes on a slow or busy machine.
const patience = 120000;

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The pixels of an 8-bit RGB PNG, as introcap writes them.
function pngRgb(file) {
  const data = fs.readFileSync(file);
  let at = 8, width = 0, height = 0;
  const idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'bit depth');
      assert.equal(body[9], 2, 'colour type RGB');
    }
    if (type === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3, out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 3 ? out[y * stride + x - 3] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? out[(y - 1) * stride + x - 3] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 0xff;
    }
  }
  return { width, height, rgb: out };
}

// introcap's run of the same script, in a folder of its own; with `from`,
// a module that introtool packs as the intro's mod.
function introcap(name, keys, shots, from) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir);
  for (const f of ['mod', 'quirn']) fs.copyFileSync(path.join(run, f), path.join(dir, f));
  if (from) execFileSync(path.join(run, 'introtool'), ['pack', from, path.join(dir, 'mod')], { stdio: ['ignore', 'ignore', 'inherit'] });
  execFileSync(path.join(run, 'introcap'), ['--keys', keys, '--shots', shots, '--png-dir', '.', '--wav', 'cap.wav'],
    { cwd: dir, stdio: ['ignore', 'ignore', 'inherit'] });
  return dir;
}

function wavSamples(file, fromSeconds, seconds) {
  const data = fs.readFileSync(file);
  let at = 12;
  while (data.toString('latin1', at, at + 4) !== 'data') at += 8 + data.readUInt32LE(at + 4);
  const samples = data.subarray(at + 8);
  const first = Math.round(fromSeconds * 48000) * 2;
  return samples.subarray(first, first + Math.round(seconds * 48000) * 2);
}

async function openPage(at = address) {
  if (page) await page.close();
  page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(at);
  await page.waitForSelector('body[data-ready=true]', { timeout: patience });
  await page.addScriptTag({ path: path.join(here, 'page_test_api.js') });
}

before(async () => {
  server = spawn(process.execPath, [path.join(here, '../../web/serve.js'), site], { env: { ...process.env, PORT: '0' } });
  address = await new Promise((resolve, reject) => {
    server.stdout.on('data', (d) => {
      const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(String(d));
      if (m) resolve(m[0]);
    });
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}`)));
  });
  files = http.createServer((request, response) => {
    const m = /^\/(cors|closed)\/([\w.-]+)$/.exec(request.url);
    const file = m && path.join(work, 'served', m[2]);
    if (!m || !fs.existsSync(file)) {
      response.writeHead(404, { 'Access-Control-Allow-Origin': '*' }).end();
      return;
    }
    response.writeHead(200, m[1] === 'cors' ? { 'Access-Control-Allow-Origin': '*' } : {}).end(fs.readFileSync(file));
  });
  filesAddress = await new Promise((resolve) => files.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${files.address().port}`)));
  fs.mkdirSync(path.join(work, 'served'));
  fs.copyFileSync(small, path.join(work, 'served', path.basename(small)));
  fs.writeFileSync(path.join(work, 'served', 'hello.txt'), 'HELLO FROM A LINK\n');
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  await openPage();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
  if (files) files.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The menu, the title picture with its scroller and lamps, and the sound's
// first 10 s after the menu's key, for each device.
for (const [name, key] of [['speaker', '1'], ['sb', '2']]) {
  test(`the ${name} run's pictures and sound equal introcap's`, async () => {
    const keys = `0.5:${key},14:space`, shots = '0.2,3,9.5';
    const dir = introcap(name, keys, `${shots},end`);
    const got = await page.evaluate((o) => window.introTest.run(o),
      { keys, shots, until: 20, soundFrom: 0.5, soundSeconds: 10 });
    for (const ms of [200, 3000, 9500]) {
      const want = pngRgb(path.join(dir, `shot-${String(ms).padStart(6, '0')}.png`));
      assert.deepEqual(got.shots[ms], { width: want.width, height: want.height, sha256: sha256(want.rgb) }, `shot at ${ms} ms`);
    }
    const wav = wavSamples(path.join(dir, 'cap.wav'), 0.5, 10);
    assert.equal(got.core.sha256, sha256(wav), 'the core\'s sound');
    assert.deepEqual(got.worklet, { samples: 480000, sha256: sha256(wav) }, 'the worklet\'s sound');
    // The key at 14 s ends it: the last screen, the text mode's, as introcap leaves it.
    assert.equal(got.final.status, 0);
    const end = pngRgb(path.join(dir, 'shot-end.png'));
    assert.deepEqual({ width: got.final.width, height: got.final.height, sha256: got.final.sha256 },
      { width: end.width, height: end.height, sha256: sha256(end.rgb) }, 'the last screen');
  });
}

test('a dropped module plays, and a key ends the intro with the text screen', async () => {
  await page.evaluate(({ name, data }) => window.introTest.drop(name, data),
    { name: path.basename(module), data: fs.readFileSync(module).toString('base64') });
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('now runs with this module'), null, { timeout: patience }).catch(async (e) => { console.error('message:', await page.textContent('#message'), 'hint:', await page.textContent('#hint')); throw e; });
  assert.equal(await page.evaluate(() => window.introPage.state), 0);
  await page.keyboard.press('2');
  await page.waitForFunction(() => window.introPage.state === 1 && window.introPage.soundPeak > 0.05, null, { timeout: patience });
  assert.equal(await page.textContent('#device'), 'Playing through the Sound Blaster');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.introPage.state === 2, null, { timeout: patience });
  assert.deepEqual(await page.evaluate(() => window.introPage.shownSize), [720, 400]);
});

// Files the intro cannot take, each with introtool's own message on the page
// (pack's for what is offered as music, encode-text's for a text), and
// nothing else changed.
const refused = [
  ['junk.bin', Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 37 + 11) & 0xff)), 'pack'],
  ['big.bin', Buffer.alloc(5000000), 'pack'],
  ['long.txt', Buffer.from('HELLO WORLD. '.repeat(5540)), 'encode-text'],
];
for (const [name, bytes, command] of refused) {
  test(`a dropped ${name} gets the message introtool ${command} gives`, async () => {
    const file = path.join(work, name);
    fs.writeFileSync(file, bytes);
    let native = '';
    try {
      execFileSync(path.join(run, 'introtool'), [command, name, 'out'], { cwd: work, stdio: 'pipe' });
    } catch (e) {
      native = String(e.stderr).trim().replace(/^introtool: /, '');
    }
    assert.match(native, new RegExp(name.replace('.', '\\.')));
    await page.evaluate(() => { document.getElementById('message').textContent = ''; });
    await page.evaluate(({ n, data }) => window.introTest.drop(n, data), { n: name, data: bytes.toString('base64') });
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    assert.equal((await page.textContent('#message')).trim(), native);
    assert.notEqual(await page.evaluate(() => window.introPage.state), undefined);
  });
}

// Every key of the emulated keyboard: at the menu it means what it means to
// introcap (a key that types nothing leaves the menu waiting, 1 chooses the
// PC speaker, any other key the Sound Blaster), and while the intro plays
// it ends it. The core gets each press once and each release once, the
// menu's key's none (the run lets it go), and the browser keeps its own use
// of a key only with Ctrl, Alt or the system key, and of F5, F11 and F12.
test('every key means at the menu what it means to introcap, and ends the intro while it plays', async () => {
  await openPage();
  const positions = (await page.evaluate(() => window.introPage.api.keyPositions())).split(' ');
  assert.ok(positions.length >= 100, positions.join(' '));
  const dir = path.join(work, 'keys');
  fs.mkdirSync(dir);
  for (const f of ['mod', 'quirn']) fs.copyFileSync(path.join(run, f), path.join(dir, f));
  // introcap's screen at 1.5 s with the key at 0.5 s: still the text menu, or the title picture.
  const waitsAtMenu = (key) => {
    const out = path.join(dir, key);
    fs.mkdirSync(out);
    const r = spawnSync(path.join(run, 'introcap'), ['--keys', `0.5:${key}`, '--until', '1.5', '--shots', 'end', '--dump-dir', out],
      { cwd: dir, stdio: ['ignore', 'ignore', 'inherit'] });
    assert.equal(r.status, 124, `introcap with ${key}`);
    return fs.existsSync(path.join(out, 'shot-end.text'));
  };
  await page.evaluate(() => {
    window.prevented = {};
    window.addEventListener('keydown', (e) => { window.prevented[e.code] = e.defaultPrevented; });
  });
  const sent = () => page.evaluate(() => window.introPage.keysSent.length);
  const waitSent = (n) => page.waitForFunction((k) => window.introPage.keysSent.length >= k, n, { timeout: patience });
  const waitState = (want) => page.waitForFunction((w) => window.introPage.state === w, want, { timeout: patience });
  const code = (key) => page.evaluate((k) => window.introPage.api.keyCode(k), key);
  const two = await code('Digit2');
  // Playwright's keyboard has no key between Shift and Z of the 102-key
  // layout: the browser gets that one through its debugging protocol.
  const cdp = await page.context().newCDPSession(page);
  const keyboard = {
    async down(key) {
      if (key !== 'IntlBackslash') return page.keyboard.down(key);
      await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', code: key, key: '\\', windowsVirtualKeyCode: 226 });
    },
    async up(key) {
      if (key !== 'IntlBackslash') return page.keyboard.up(key);
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', code: key, key: '\\', windowsVirtualKeyCode: 226 });
    },
  };
  let silent = 0;
  for (const key of positions) {
    const k = await code(key);
    const menu = waitsAtMenu(key);
    const from = await sent();
    await keyboard.down(key);
    await waitSent(from + 1);
    const got = await page.evaluate(() => ({ state: window.introPage.state, device: document.getElementById('device').textContent }));
    let want;
    if (menu) {
      silent++;
      assert.equal(got.state, 0, `${key} at the menu: introcap waits there`);
      await keyboard.up(key);
      await waitSent(from + 2);
      await page.keyboard.press('Digit2');
      await waitState(1);
      want = [[k, true], [k, false], [two, true]];
    } else {
      assert.equal(got.state, 1, `${key} at the menu starts the intro`);
      assert.equal(got.device, `Playing through the ${key === 'Digit1' ? 'PC speaker' : 'Sound Blaster'}`, key);
      await keyboard.up(key);
      want = [[k, true]];
    }
    // The run's sound reaches the worklet whole, from the menu's key on.
    await page.waitForFunction(() => window.introPage.sound && window.introPage.sound.played > 0, null, { timeout: patience });
    assert.equal(await page.evaluate(() => window.introPage.soundLost), 0, `${key}: sound lost at the start`);
    await keyboard.down(key);
    await waitState(2).catch(() => assert.fail(`${key} does not end the intro`));
    await keyboard.up(key);
    want.push([k, true]);
    assert.deepEqual(await page.evaluate((f) => window.introPage.keysSent.slice(f), from), want, `the keys the core got for ${key}`);
    await page.keyboard.press('Enter');
    await waitState(0);
  }
  // Shift, Ctrl, Alt (both), CapsLock, NumLock, ScrollLock at least.
  assert.ok(silent >= 9, `${silent} keys leave the menu waiting`);
  const kept = new Set(['F5', 'F11', 'F12', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight']);
  const prevented = await page.evaluate(() => window.prevented);
  for (const key of positions) assert.equal(prevented[key], !kept.has(key), `the page takes ${key}'s default`);
  // A run from power-on for each key at the menu keeps none of the menu's sound.
  assert.ok(await page.evaluate(() => window.introPage.core.HEAPU8.length) <= 64 << 20, 'the heap stays small');
});

// A main thread kept busy (no animation frames for a while) lets the worklet
// run dry. After it the picture waits for the sound: a second of the
// sound's clock later the picture shown is that of the sound heard. The
// worklet's gaps are counted while the music plays only: not after its end,
// and a run starts with none.
test('after a stall picture and sound are together again, and gaps count only the music\'s', async () => {
  await openPage();
  const sound = () => page.evaluate(() => ({ ...window.introPage.sound, shown: window.introPage.shownTime, gaps: window.introPage.gaps }));
  // Wait until the worklet's clock is `seconds` past frame `from`.
  const clockPast = (from, seconds) => page.waitForFunction(([f, s]) => {
    const now = window.introPage.sound;
    return now && now.now > f + s * 48000;
  }, [from, seconds], { timeout: patience });
  await page.keyboard.press('Digit2');
  await page.waitForFunction(() => window.introPage.state === 1 && window.introPage.sound && window.introPage.sound.played > 48000,
    null, { timeout: patience });
  const before = await sound();
  await page.evaluate(() => {
    const end = performance.now() + 1500;
    while (performance.now() < end) { /* the page's main thread stalls */ }
  });
  const stalled = await sound();
  await clockPast(stalled.now, 1);
  await page.waitForFunction((f) => window.introPage.sound.frame > f, stalled.now, { timeout: patience });
  const after = await sound();
  assert.ok(after.gaps > before.gaps, `the worklet ran dry in the stall (gaps ${before.gaps}, then ${after.gaps})`);
  // The sound heard now by the worklet's own report, against the picture shown.
  const heard = (after.first + after.played + (after.now - after.frame) - after.latency) / 48000;
  assert.ok(Math.abs(after.shown - heard) < 0.25, `the picture at ${after.shown} s, the sound at ${heard} s`);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.introPage.state === 2, null, { timeout: patience });
  const ended = await sound();
  await clockPast(ended.now, 0.5);
  assert.equal((await sound()).gaps, ended.gaps, 'no gaps after the end');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.introPage.state === 0, null, { timeout: patience });
  const menu = await sound();
  await clockPast(menu.now, 0.5);
  assert.equal((await sound()).gaps, 0, 'a new run starts with no gaps, and the menu makes none');
});

// The run of a module brought in by a link: its pictures and sound those of
// introcap with the same module packed as the intro's mod.
const linkKeys = '0.5:2,6:space', linkShots = '0.2,3';
let linkDir = null;
async function assertRunsAsIntrocap(what) {
  linkDir = linkDir || introcap('linked', linkKeys, `${linkShots},end`, small);
  const got = await page.evaluate((o) => window.introTest.run(o),
    { keys: linkKeys, shots: linkShots, until: 10, soundFrom: 0.5, soundSeconds: 5 });
  for (const ms of [200, 3000]) {
    const want = pngRgb(path.join(linkDir, `shot-${String(ms).padStart(6, '0')}.png`));
    assert.deepEqual(got.shots[ms], { width: want.width, height: want.height, sha256: sha256(want.rgb) }, `${what}: shot at ${ms} ms`);
  }
  const wav = wavSamples(path.join(linkDir, 'cap.wav'), 0.5, 5);
  assert.deepEqual(got.worklet, { samples: 240000, sha256: sha256(wav) }, `${what}: the worklet's sound`);
}

const message = () => page.textContent('#message');
const messageSays = (text) => page.waitForFunction((t) => document.getElementById('message').textContent.includes(t), text,
  { timeout: patience }).catch(async () => assert.fail(`the page says ${JSON.stringify(await message())}, not ${JSON.stringify(text)}`));

test('?mod= fetches a module from a site that allows it, and says why one could not be fetched', async () => {
  const name = path.basename(small);
  await openPage(`${address}?mod=${encodeURIComponent(`${filesAddress}/cors/${name}`)}`);
  await messageSays(`${name}: the intro now runs with this module.`);
  await assertRunsAsIntrocap('?mod=');
  await openPage(`${address}?text=${encodeURIComponent(`${filesAddress}/cors/hello.txt`)}`);
  await messageSays('hello.txt: the intro now runs with this scroll text.');
  for (const [where, says] of [
    [`${filesAddress}/closed/${name}`, 'its server did not answer, or does not let other sites read it'],
    [`${filesAddress}/cors/none.mod`, 'its server answered 404'],
    [`${address}none.mod`, 'its server answered 404'],
  ]) {
    await openPage(`${address}?mod=${encodeURIComponent(where)}`);
    await messageSays(`could not fetch ${where}: ${says}`);
    assert.equal(await page.evaluate(() => window.introPage.state), 0, 'the intro waits at its menu with its own module');
  }
});

test('a copied link carries a dropped module in its fragment and opens the page with it', async () => {
  await openPage();
  assert.equal(await page.isVisible('#share'), false, 'no link before a drop');
  const drop = (file) => page.evaluate(({ n, data }) => window.introTest.drop(n, data),
    { n: path.basename(file), data: fs.readFileSync(file).toString('base64') });
  await drop(small);
  await messageSays('now runs with this module');
  await page.click('#share');
  await page.waitForFunction(() => !document.getElementById('link').hidden, null, { timeout: patience });
  const link = await page.inputValue('#link');
  assert.ok(link.startsWith(`${address}#`), link);
  assert.ok(link.length < 65536 * 4 / 3 + 200, `a link of ${link.length} characters`);
  await openPage(link);
  await messageSays(`${path.basename(small)}: the intro now runs with this module.`);
  await assertRunsAsIntrocap('the link');
  // A module too large for a link even compressed gets a message instead.
  await openPage();
  await drop(module);
  await messageSays('now runs with this module');
  await page.click('#share');
  await messageSays('bytes compressed, more than the 65536 a link carries');
  // A damaged link says so, and the intro keeps its own module.
  await openPage(`${address}#mod=AAAA&modname=x.mod`);
  await messageSays('x.mod: the link is damaged');
  assert.equal(await page.evaluate(() => window.introPage.state), 0);
});

// At phone size, by touch: the buttons stand for the keys, and the link to
// share fits the screen.
test('at phone size the buttons choose the sound, end the intro and run it again', async () => {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  const phone = await context.newPage();
  try {
    await phone.goto(address);
    await phone.waitForSelector('body[data-ready=true]', { timeout: patience });
    const state = (want) => phone.waitForFunction((w) => window.introPage.state === w, want, { timeout: patience });
    await phone.tap('button[data-key=Digit1]');
    await state(1);
    assert.equal(await phone.textContent('#device'), 'Playing through the PC speaker');
    await phone.tap('button[data-key=Space]');
    await state(2);
    await phone.tap('button[data-key=Space]');
    await state(0);
    await phone.evaluate(({ n, data }) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], n));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, { n: path.basename(small), data: fs.readFileSync(small).toString('base64') });
    await phone.waitForSelector('#share:not([hidden])', { timeout: patience });
    await phone.tap('#share');
    await phone.waitForSelector('#link:not([hidden])', { timeout: patience });
    const box = await phone.locator('#link').boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 390, `the link's field at ${box.x} to ${box.x + box.width}`);
  } finally {
    await context.close();
  }
});
