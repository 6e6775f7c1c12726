import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

// Serves the built page on 127.0.0.1 the way the program does: files of dist,
// and the page document for any path that is not one. "/__blank" is an empty
// document of the same origin, for writing local storage before a start.
// With `sources`, "/__src/<path>.js" serves the page's own source modules from
// that folder (those that a browser loads as they are, such as the bridge
// client).
export function startStaticServer(root, { sources } = {}) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (sources && path.startsWith('/__src/') && path.endsWith('.js')) {
      const file = normalize(join(sources, path.slice('/__src/'.length)));
      if (file.startsWith(sources + sep)) {
        try {
          if (statSync(file).isFile()) {
            res.writeHead(200, { 'content-type': TYPES['.js'] });
            createReadStream(file).pipe(res);
            return;
          }
        } catch {
          // not there: 404 below
        }
      }
      res.writeHead(404);
      res.end();
      return;
    }
    if (path === '/__blank') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><title>blank</title>');
      return;
    }
    let file = normalize(join(root, path));
    if (!file.startsWith(root + sep)) file = join(root, 'index.html');
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
    } catch {
      file = join(root, 'index.html');
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] || 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(done)) });
    });
  });
}
