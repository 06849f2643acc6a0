// The web page in Debian's Chromium, headless, served as any static host
// serves it: the pictures and the sound of scripted runs against introcap's
// of the same runs, a dropped module and a dropped non-module, and a key
// that ends the intro.
//   node tests/web/browser_test.mjs SITE_DIR RUN_DIR
// RUN_DIR is the native build's run folder (introcap, introtool, mod, quirn).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const [site, run] = process.argv.slice(2).map((p) => path.resolve(p));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-web-test-'));
const module = '/usr/share/games/tecnoballz/musics/mon-lapin_reg-zbb.mod';  // Debian's tecnoballz-data
let server, browser, page, address;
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

// introcap's run of the same script, in a folder of its own.
function introcap(name, keys, shots) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir);
  for (const f of ['mod', 'quirn']) fs.copyFileSync(path.join(run, f), path.join(dir, f));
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

async function openPage() {
  page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(address);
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
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  await openPage();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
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

// Files that are no module of this player, each with introtool pack's own
// message on the page, and nothing else changed.
const refused = [
  ['junk.bin', Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 37 + 11) & 0xff))],
  ['big.bin', Buffer.alloc(5000000)],
];
for (const [name, bytes] of refused) {
  test(`a dropped ${name} gets the message introtool gives`, async () => {
    const file = path.join(work, name);
    fs.writeFileSync(file, bytes);
    let native = '';
    try {
      execFileSync(path.join(run, 'introtool'), ['pack', name, 'out.mod'], { cwd: work, stdio: 'pipe' });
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
