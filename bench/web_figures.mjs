// The web page's figures in Debian's Chromium, headless: the page's load
// time from a local server, the size of its WebAssembly, the core's speed
// (virtual seconds run per second, no sound device in the way), and the
// processor time of the whole browser while the intro plays.
//   node bench/web_figures.mjs [SITE_DIR] [RUN_DIR]     (./run-benchmarks runs it)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(path.join(root, 'tests/web/package.json'))('playwright-core');
const site = path.resolve(process.argv[2] || path.join(root, 'build-web/site'));
const ticks = 100;  // clock ticks a second in /proc (USER_HZ)

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Processor seconds of each descendant of a process, by its kind:
// Chromium's --type (renderer: the page; gpu-process: drawing and
// compositing, in the processor when headless; utility: the audio service)
// or its name.
function treeSeconds(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const command = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      const type = /--type=([a-z-]+)/.exec(command);
      const kind = type ? type[1] : stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(entry), kind, seconds: (Number(fields[11]) + Number(fields[12])) / ticks });
    } catch {
      // a process that ended meanwhile
    }
  }
  const byPid = new Map();
  const walk = (p) => {
    for (const c of children.get(p) || []) {
      byPid.set(c.pid, c);
      walk(c.pid);
    }
  };
  walk(pid);
  return byPid;
}

const wasm = fs.readFileSync(path.join(site, 'intro_core.wasm'));
const js = fs.readFileSync(path.join(site, 'intro_core.js'));
const kib = (n) => `${(n / 1024).toFixed(0)} KiB`;
console.log(`WebAssembly: ${kib(wasm.length)}, ${kib(zlib.gzipSync(wasm, { level: 9 }).length)} gzip, ` +
  `${kib(zlib.brotliCompressSync(wasm).length)} brotli; its script ${kib(js.length)}, ` +
  `${kib(zlib.gzipSync(js, { level: 9 }).length)} gzip`);

const server = spawn(process.execPath, [path.join(root, 'web/serve.js'), site], { env: { ...process.env, PORT: '0' } });
const address = await new Promise((resolve) => server.stdout.on('data', (d) => {
  const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(String(d));
  if (m) resolve(m[0]);
}));
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
});
try {
  const loads = [];
  for (let i = 0; i < 5; i++) {
    const context = await browser.newContext();  // no cache from the last load
    const page = await context.newPage();
    const start = Date.now();
    await page.goto(address);
    await page.waitForSelector('body[data-ready=true]');
    loads.push(Date.now() - start);
    await context.close();
  }
  console.log(`page load to the menu (local server, fresh cache): ${median(loads)} ms median of 5 (${Math.min(...loads)} to ${Math.max(...loads)})`);

  const page = await browser.newPage();
  await page.goto(address);
  await page.waitForSelector('body[data-ready=true]');
  await page.addScriptTag({ path: path.join(root, 'tests/web/page_test_api.js') });
  for (const [name, key] of [['PC speaker', '1'], ['Sound Blaster', '2']]) {
    const r = await page.evaluate((k) => window.introTest.run({ keys: `0.5:${k}`, shots: '', until: 120 }), key);
    console.log(`the core, ${name}: ${r.virtualSeconds.toFixed(0)} s of the intro in ${r.coreSeconds.toFixed(2)} s, ` +
      `${(r.virtualSeconds / r.coreSeconds).toFixed(0)} times real time`);
  }

  // A key at the menu runs the intro again from power-on up to the key's
  // time: a key that types nothing (Shift) after 5 and 60 s at the menu,
  // the page busy meanwhile, and the heap after them.
  for (const seconds of [5, 60]) {
    const r = await page.evaluate((t) => {
      const { api, core } = window.introPage;
      api.setScript('', '');
      api.start();
      const start = performance.now();
      const state = api.menuKey(api.keyCode('ShiftLeft'), 1, t);
      return { ms: performance.now() - start, state, heap: core.HEAPU8.length };
    }, seconds);
    console.log(`Shift at the menu after ${seconds} s: ${r.ms.toFixed(0)} ms to run up to it again (state ${r.state}), ` +
      `the heap ${(r.heap / 1048576).toFixed(0)} MiB`);
  }

  // Playing as a user plays it: the menu's key, then 20 s of music.
  await page.reload();
  await page.waitForSelector('body[data-ready=true]');
  await page.keyboard.press('2');
  await page.waitForTimeout(2000);
  // The browser's processes are this one's descendants (and the server).
  const pid = process.pid;
  {
    const before = treeSeconds(pid), start = Date.now();
    await page.waitForTimeout(20000);
    const after = treeSeconds(pid), wall = (Date.now() - start) / 1000;
    const kinds = new Map();
    for (const [p, now] of after) {
      const used = now.seconds - (before.has(p) ? before.get(p).seconds : 0);
      if (used > 0) kinds.set(now.kind, (kinds.get(now.kind) || 0) + used);
    }
    const total = [...kinds.values()].reduce((a, b) => a + b, 0);
    const parts = [...kinds].sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${(100 * v / wall).toFixed(1)}%`);
    const gaps = await page.evaluate(() => window.introPage.gaps);
    console.log(`while playing, over ${wall.toFixed(0)} s: the page (its renderer process) ` +
      `${(100 * (kinds.get('renderer') || 0) / wall).toFixed(1)}% of a core; the whole browser ${(100 * total / wall).toFixed(1)}% ` +
      `(${parts.join(', ')}); ${gaps} gaps in the sound`);
  }
} finally {
  await browser.close();
  server.kill();
}
