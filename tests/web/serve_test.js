// The web page's static server (web/serve.js) against hostile requests, as
// any page in the user's browser could send them: each gets its refusal,
// nothing outside the site folder is served, the server never ends, and a
// good request after them all still gets the file.
//   node serve_test.js SERVE_JS
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const serveJs = path.resolve(process.argv[2]);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-test-'));
const site = path.join(work, 'site');
const secret = 'the secret outside the site\n';
const page = '<!doctype html><title>intro</title>\n';

function MakeSite() {
  fs.mkdirSync(path.join(site, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(site, 'index.html'), page);
  fs.writeFileSync(path.join(site, 'sub', 'index.html'), 'sub\n');
  fs.writeFileSync(path.join(work, 'secret.txt'), secret);
  fs.symlinkSync('../secret.txt', path.join(site, 'out.txt'));  // a link out of the site
  fs.symlinkSync('..', path.join(site, 'up'));                 // a folder link out of it
  fs.symlinkSync('index.html', path.join(site, 'same.html'));  // a link inside it
  execFileSync('mkfifo', [path.join(site, 'pipe')]);           // opened, it would wait for a writer
}

// The raw bytes to the server; resolves with what came back.
function Send(port, bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.setTimeout(10000, () => {
      socket.destroy();
      reject(new Error('no answer within 10 s'));
    });
    socket.on('connect', () => socket.write(Buffer.from(bytes, 'latin1')));  // the server closes (Connection: close)
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('close', () => resolve(Buffer.concat(chunks).toString('latin1')));
  });
}

const Get = (target, method = 'GET') => `${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`;

// [what, raw request, status]
const cases = [
  ['a NUL in the path', Get('/%00'), 400],
  ['a NUL before an extension', Get('/index.html%00.png'), 400],
  ['a control character', Get('/index%0a.html'), 400],
  ['a bad escape', Get('/%zz'), 400],
  ['an incomplete escape', Get('/index.html%2'), 400],
  ['an escape of invalid UTF-8', Get('/%C0%AF'), 400],
  ['a raw .. out of the site', Get('/../secret.txt'), 400],
  ['an escaped .. out of the site', Get('/%2e%2e/secret.txt'), 400],
  ['an escaped .. inside a folder', Get('/sub/%2E%2E/%2e%2e/secret.txt'), 400],
  ['an encoded slash', Get('/..%2fsecret.txt'), 400],
  ['an encoded backslash', Get('/..%5csecret.txt'), 400],
  ['a . segment', Get('/./index.html'), 400],
  ['an empty segment', Get('//index.html'), 400],
  ['an absolute URL', Get('http://127.0.0.1/../secret.txt'), 400],
  ['an asterisk', Get('*', 'OPTIONS'), 405],
  ['a request line that is no HTTP', 'GARBAGE\r\n\r\n', 400],
  ['a raw NUL in the request line', Get('/\u0000'), 400],
  ['a link out of the site', Get('/out.txt'), 404],
  ['a file through a folder link out of the site', Get('/up/secret.txt'), 404],
  ['a FIFO', Get('/pipe'), 404],
  ['a folder', Get('/sub'), 404],
  ['a missing file', Get('/nothing.js'), 404],
  ['a very long name', Get('/' + 'a'.repeat(4000)), 404],
  ['a method other than GET and HEAD', Get('/index.html', 'POST'), 405],
  ['a folder with its index', Get('/sub/'), 200],
  ['a link inside the site', Get('/same.html'), 200],
];

async function Main() {
  MakeSite();
  const server = spawn(process.execPath, [serveJs, site], { env: { ...process.env, PORT: '0' }, stdio: ['ignore', 'pipe', 'pipe'] });
  let said = '';
  server.stderr.on('data', (d) => { said += d; });
  let failures = 0;
  try {
    const port = await new Promise((resolve, reject) => {
      let out = '';
      server.stdout.on('data', (d) => {
        out += d;
        const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
        if (m) resolve(Number(m[1]));
      });
      server.on('exit', (code) => reject(new Error(`the server ended with ${code} before it listened: ${said}`)));
    });
    for (const [what, request, status] of cases) {
      let answer;
      try {
        answer = await Send(port, request);
      } catch (error) {
        answer = `(${error.message})`;
      }
      const got = /^HTTP\/1\.1 (\d+)/.exec(answer);
      if (!got || Number(got[1]) !== status || answer.includes(secret.trim())) {
        console.error(`serve test: ${what}: wanted ${status}, got ${JSON.stringify(answer.slice(0, 200))}`);
        ++failures;
      }
    }
    // After them all the server still runs and serves the page.
    const answer = await Send(port, Get('/'));
    if (server.exitCode !== null || !answer.startsWith('HTTP/1.1 200') || !answer.endsWith('\r\n\r\n' + page)) {
      console.error(`serve test: the page after the hostile requests: ${JSON.stringify(answer.slice(0, 200))} ${said}`);
      ++failures;
    }
  } finally {
    server.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
  if (failures) {
    console.error(`serve test: ${failures} of ${cases.length + 1} failed`);
    process.exit(1);
  }
  console.log(`serve test: passed (${cases.length} hostile requests, then the page)`);
}

Main().catch((error) => {
  console.error(`serve test: ${error.stack}`);
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(1);
});
