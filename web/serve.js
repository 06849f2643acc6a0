// Serves the built site folder on 127.0.0.1 at a free port (or PORT), as any
// static web host would: files as they are, nothing else.
//   node serve.js SITE_FOLDER
//
// Any page the user's browser has open can send this server requests, so
// none may end it or reach outside the folder: a path that is not plain
// (a NUL or other control character, bad percent-encoding, an encoded
// slash or backslash, a . or .. segment) gets 400; only a regular file
// whose real path (links resolved) lies inside the folder is served, else
// 404; anything that goes wrong while answering gets 500, and the server
// goes on.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const given = path.resolve(process.argv[2] || '.');
if (!fs.existsSync(path.join(given, 'index.html'))) {
  console.error(`serve: ${given} holds no built page (index.html): build it with scripts/build-web, or ./run-web`);
  process.exit(1);
}
const root = fs.realpathSync(given);
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png',
};

class Refusal extends Error {
  constructor(status) {
    super(String(status));
    this.status = status;
  }
}

// The request's path as names inside the folder, or a Refusal(400).
function NamesOf(target) {
  if (!target.startsWith('/')) throw new Refusal(400);  // absolute URLs, '*'
  let pathname = target;
  for (const mark of ['?', '#']) {
    const at = pathname.indexOf(mark);
    if (at >= 0) pathname = pathname.slice(0, at);
  }
  const names = [];
  for (const segment of pathname.split('/').slice(1)) {
    let name;
    try {
      name = decodeURIComponent(segment);  // throws on bad or incomplete escapes, and on invalid UTF-8
    } catch {
      throw new Refusal(400);
    }
    if (/[\u0000-\u001f\u007f/\\]/.test(name) || name === '.' || name === '..') throw new Refusal(400);
    names.push(name);
  }
  // '/' and 'sub/' are their folder's index.html; '//' inside is no path.
  if (names[names.length - 1] === '') names[names.length - 1] = 'index.html';
  if (names.includes('')) throw new Refusal(400);
  return names;
}

// The bytes of a regular file inside the folder, or a Refusal(404).
async function Read(names) {
  let real;
  try {
    real = await fs.promises.realpath(path.join(root, ...names));
  } catch {
    throw new Refusal(404);
  }
  if (!real.startsWith(root + path.sep)) throw new Refusal(404);  // a link out of the folder
  let file;
  try {
    // Never waits on a FIFO or a device: whatever opens is looked at first.
    file = await fs.promises.open(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOFOLLOW);
  } catch {
    throw new Refusal(404);
  }
  try {
    if (!(await file.stat()).isFile()) throw new Refusal(404);
    return { data: await file.readFile(), type: types[path.extname(real)] || 'application/octet-stream' };
  } finally {
    await file.close();
  }
}

function Answer(response, status, headers, body) {
  if (response.headersSent) {
    response.destroy();
    return;
  }
  response.writeHead(status, headers);
  response.end(body);
}

async function Serve(request, response) {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    Answer(response, 405, { Allow: 'GET, HEAD', 'Content-Type': 'text/plain' }, 'only GET and HEAD\n');
    return;
  }
  const { data, type } = await Read(NamesOf(request.url));
  Answer(response, 200, { 'Content-Type': type, 'Content-Length': data.length, 'Cache-Control': 'no-cache' },
    request.method === 'HEAD' ? undefined : data);
}

const texts = { 400: 'bad request\n', 404: 'not found\n', 500: 'the server failed to answer\n' };
const server = http.createServer((request, response) => {
  request.on('error', () => response.destroy());
  response.on('error', () => {});
  Serve(request, response).catch((error) => {
    const status = error instanceof Refusal ? error.status : 500;
    if (status === 500) console.error(`serve: ${request.method} ${JSON.stringify(request.url)}: ${error && error.stack}`);
    try {
      Answer(response, status, { 'Content-Type': 'text/plain' }, request.method === 'HEAD' ? undefined : texts[status]);
    } catch {
      response.destroy();
    }
  });
});
// A request the HTTP parser cannot read: 400, and the connection closes.
server.on('clientError', (error, socket) => {
  if (socket.writable && !socket.destroyed) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
  else socket.destroy();
});

server.on('error', (error) => {
  const port = process.env.PORT;
  if (error.code === 'EADDRINUSE') {
    console.error(`serve: port ${port} on 127.0.0.1 is taken: choose another with PORT=N, or leave PORT out for a free one`);
  } else if (error.code === 'EACCES') {
    console.error(`serve: port ${port} needs privileges: choose one above 1023 with PORT=N`);
  } else {
    console.error(`serve: cannot listen on 127.0.0.1 port ${port || '(free)'}: ${error.message}`);
  }
  process.exit(1);
});

const port = process.env.PORT === undefined ? 0 : Number(process.env.PORT);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`serve: PORT=${process.env.PORT} is no port number (0 to 65535)`);
  process.exit(64);
}
server.listen(port, '127.0.0.1', () => {
  const { port } = server.address();
  console.log(`The intro is served at http://127.0.0.1:${port}/ : open that address in a browser (Ctrl+C stops).`);
});
