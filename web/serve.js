// Serves the built site folder on 127.0.0.1 at a free port (or PORT), as any
// static web host would: files as they are, nothing else.
//   node serve.js SITE_FOLDER
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const root = path.resolve(process.argv[2] || '.');
if (!fs.existsSync(path.join(root, 'index.html'))) {
  console.error(`serve: ${root} holds no built page (index.html): build it with scripts/build-web, or ./run-web`);
  process.exit(1);
}
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png',
};

const server = http.createServer((request, response) => {
  let name;
  try {
    name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  } catch {
    response.writeHead(400).end();
    return;
  }
  if (name.endsWith('/')) name += 'index.html';
  const file = path.join(root, path.normalize(name));
  if (!file.startsWith(root + path.sep)) {  // never outside the site
    response.writeHead(403).end();
    return;
  }
  fs.readFile(file, (error, data) => {
    if (error) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
    });
    response.end(data);
  });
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
