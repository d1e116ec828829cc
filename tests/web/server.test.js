// scripts/web's server: each file with its own type, its compressed twin to a
// browser that takes that encoding, nothing else; and what lets it be left
// running (validators, ranges, its folder only, bounded connections).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { DIST, poll, serve } = require('./lib/page');

let server;
test.before(async () => {
  assert.ok(fs.existsSync(path.join(DIST, 'quorvel.wasm')), 'build-web/dist is missing: run scripts/web --build-only');
  server = await serve();
});
test.after(async () => {
  if (server) await server.close();
});

// The bytes as they come over the wire (fetch would undo the encoding).
function get(name, acceptEncoding) {
  return new Promise((resolve, reject) => {
    http.get(server.url + name, { headers: { 'Accept-Encoding': acceptEncoding } }, (response) => {
      const parts = [];
      response.on('data', (p) => parts.push(p));
      response.on('end', () => resolve({ status: response.statusCode, type: response.headers['content-type'],
        encoding: response.headers['content-encoding'] || null, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
}

const FILES = [
  ['', 'index.html', 'text/html; charset=utf-8'],
  ['quorvel.js', 'quorvel.js', 'text/javascript; charset=utf-8'],
  ['quorvel.wasm', 'quorvel.wasm', 'application/wasm'],
  ['quorvel.data', 'quorvel.data', 'application/octet-stream'],
  ['quorvel-audio.js', 'quorvel-audio.js', 'text/javascript; charset=utf-8'],
  ['quorvel.svg', 'quorvel.svg', 'image/svg+xml'],
];

test('each file goes out as brotli, gzip or itself, as the browser accepts, with its own type', async () => {
  for (const [url, file, type] of FILES) {
    const original = fs.readFileSync(path.join(DIST, file));
    for (const [accept, encoding, decode] of [
      ['gzip, deflate, br', 'br', zlib.brotliDecompressSync],
      ['gzip, deflate', 'gzip', zlib.gunzipSync],
      ['br;q=0, gzip', 'gzip', zlib.gunzipSync],
      ['identity', null, (b) => b],
    ]) {
      const r = await get(url, accept);
      assert.equal(r.status, 200, `${file} for ${accept}`);
      assert.equal(r.type, type, `${file}'s type`);
      assert.equal(r.encoding, encoding, `${file} for ${accept}`);
      assert.ok(decode(r.body).equals(original), `${file} as ${encoding} is the file`);
    }
  }
  // The music is compressed already: always itself.
  const music = await get('music.opus', 'gzip, br');
  assert.equal(music.type, 'audio/ogg; codecs=opus');
  assert.equal(music.encoding, null);
});

// The licences: linked from the page, served as text, holding Quorvel's and
// that of every piece packaging/notices.list puts into the browser build.
test('the page links NOTICES.txt, which holds every licence the page carries', async () => {
  const page = (await get('', 'identity')).body.toString();
  assert.match(page, /<a href="NOTICES.txt"[^>]*>/, 'no link to NOTICES.txt on the page');
  const notices = await get('NOTICES.txt', 'identity');
  assert.equal(notices.status, 200, 'NOTICES.txt is not served');
  assert.equal(notices.type, 'text/plain; charset=utf-8');
  const text = notices.body.toString();
  const root = path.join(__dirname, '..', '..');
  const licence = fs.readFileSync(path.join(root, 'LICENSE'), 'utf8');
  assert.ok(text.includes(licence), 'NOTICES.txt lacks LICENSE word for word');
  assert.equal((await get('LICENSE.txt', 'identity')).body.toString(), licence, 'LICENSE.txt is not LICENSE');
  const list = fs.readFileSync(path.join(root, 'packaging', 'notices.list'), 'utf8');
  const pieces = [...list.matchAll(/^name: (.*)\nin: (.*)$/gm)].filter((m) => m[2].split(' ').includes('web'));
  assert.ok(pieces.length > 0, 'notices.list names nothing for the web');
  for (const [, name] of pieces) assert.ok(text.split('\n').includes(name), `NOTICES.txt lacks ${name}`);
  for (const line of ['The FreeType Project LICENSE', 'License: bitstream-vera', 'License: zlib/libpng']) {
    assert.ok(text.includes(line), `NOTICES.txt lacks '${line}'`);
  }
});

test('missing files and the twins themselves are not found', async () => {
  for (const name of ['nothing.js', 'quorvel.wasm.gz', 'quorvel.wasm.br', '../README.md']) {
    assert.equal((await get(name, 'gzip')).status, 404, name);
  }
});

// A folder of the tests' own beside one it must never serve, served with short
// timeouts and room for four connections.
async function fixtureServer({ keepErrors = false } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-server-'));
  const dir = path.join(root, 'site');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(root, 'secret.txt'), 'not for the web');
  fs.mkdirSync(path.join(root, 'private'));
  fs.writeFileSync(path.join(root, 'private', 'key.txt'), 'not for the web either');
  fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><title>fixture</title>');
  const data = Buffer.alloc(5000);
  for (let i = 0; i < data.length; i++) data[i] = (i * 7) & 0xff;
  fs.writeFileSync(path.join(dir, 'page.data'), data);
  fs.writeFileSync(path.join(dir, 'page.data.gz'), zlib.gzipSync(data));
  fs.writeFileSync(path.join(dir, 'app.webmanifest'), '{"name": "fixture"}');
  fs.writeFileSync(path.join(dir, 'sw.js'), 'self.addEventListener("fetch", () => {});');
  fs.writeFileSync(path.join(dir, 'page.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
  fs.symlinkSync(path.join(root, 'secret.txt'), path.join(dir, 'secret.txt'));
  fs.symlinkSync(path.join(root, 'private'), path.join(dir, 'private'));
  fs.symlinkSync('page.data', path.join(dir, 'same.data'));
  const server = await serve({ dir, options: ['--idle-timeout', '1', '--request-timeout', '2', '--max-connections', '4'], keepErrors });
  return { ...server, dir, data, close: async () => { await server.close(); fs.rmSync(root, { recursive: true, force: true }); } };
}

// One request on a connection of its own; the path goes out as written (no `..` folded).
function ask(url, target, { method = 'GET', headers = {} } = {}) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const request = http.request({ hostname, port, path: target, method, headers, agent: false }, (response) => {
      const parts = [];
      response.on('data', (p) => parts.push(p));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(parts) }));
    });
    request.on('error', reject);
    request.end();
  });
}

// A raw connection: resolves `closed` when the server ends it.
function connect(url) {
  const { hostname, port } = new URL(url);
  const socket = net.connect(Number(port), hostname);
  socket.on('error', () => {});
  socket.resume();
  const closed = new Promise((r) => socket.on('close', r));
  return new Promise((resolve) => socket.on('connect', () => resolve({ socket, closed })));
}

test('left running: validators, ranges, its own folder only, bounded connections', async (t) => {
  const site = await fixtureServer();
  t.after(() => site.close());

  await t.test('each type as a browser, a manifest and a service worker want it', async () => {
    for (const [name, type] of [['', 'text/html; charset=utf-8'], ['app.webmanifest', 'application/manifest+json'],
      ['sw.js', 'text/javascript; charset=utf-8'], ['page.wasm', 'application/wasm'],
      ['page.data', 'application/octet-stream']]) {
      const r = await ask(site.url, `/${name}`);
      assert.equal(r.status, 200, name);
      assert.equal(r.headers['content-type'], type, name);
    }
  });

  await t.test('an unchanged file is a 304 without a body; a changed one comes again', async () => {
    const first = await ask(site.url, '/page.data');
    const { etag, 'last-modified': modified } = first.headers;
    assert.match(etag, /^"[^"]+"$/);
    assert.ok(first.body.equals(site.data));
    assert.equal(new Date(modified).getTime(), Math.floor(fs.statSync(path.join(site.dir, 'page.data')).mtimeMs / 1000) * 1000);
    // The gzip twin is another representation: another tag.
    const gzip = await ask(site.url, '/page.data', { headers: { 'Accept-Encoding': 'gzip' } });
    assert.equal(gzip.headers['content-encoding'], 'gzip');
    assert.notEqual(gzip.headers.etag, etag);
    for (const [headers, status] of [
      [{ 'If-None-Match': etag }, 304],
      [{ 'If-None-Match': `"other", W/${etag}` }, 304],
      [{ 'If-Modified-Since': modified }, 304],
      [{ 'If-None-Match': '"other"', 'If-Modified-Since': modified }, 200],  // the tag decides
      [{ 'If-None-Match': gzip.headers.etag }, 200],
      [{ 'If-None-Match': gzip.headers.etag, 'Accept-Encoding': 'gzip' }, 304],
      [{ 'If-Modified-Since': 'Thu, 01 Jan 1970 00:00:00 GMT' }, 200],
      [{ 'If-Modified-Since': 'not a date' }, 200],
    ]) {
      const r = await ask(site.url, '/page.data', { headers });
      assert.equal(r.status, status, JSON.stringify(headers));
      if (status === 304) {
        assert.equal(r.body.length, 0);
        assert.equal(r.headers.etag, headers['If-None-Match'] ? r.headers.etag : etag);
      }
    }
    // Rebuilt: the old tag no longer matches.
    const changed = Buffer.from(site.data);
    changed[0] ^= 1;
    fs.writeFileSync(path.join(site.dir, 'page.data'), changed);
    fs.utimesSync(path.join(site.dir, 'page.data'), new Date(), new Date(Date.now() + 5000));
    const again = await ask(site.url, '/page.data', { headers: { 'If-None-Match': etag } });
    assert.equal(again.status, 200);
    assert.ok(again.body.equals(changed));
    site.data = changed;
  });

  await t.test('a range comes as 206, one past the end as 416, several as the whole file', async () => {
    const size = site.data.length;
    const { etag } = (await ask(site.url, '/page.data')).headers;
    for (const [range, status, first, last] of [
      ['bytes=0-0', 206, 0, 0],
      ['bytes=100-199', 206, 100, 199],
      ['bytes=4990-', 206, 4990, size - 1],
      ['bytes=4990-99999', 206, 4990, size - 1],
      ['bytes=-10', 206, size - 10, size - 1],
      ['bytes=5000-', 416],
      ['bytes=-0', 416],
      ['bytes=0-1,5-6', 200, 0, size - 1],
      ['bytes=9-3', 200, 0, size - 1],
      ['lines=1-2', 200, 0, size - 1],
    ]) {
      const r = await ask(site.url, '/page.data', { headers: { Range: range } });
      assert.equal(r.status, status, range);
      if (status === 416) {
        assert.equal(r.headers['content-range'], `bytes */${size}`, range);
        continue;
      }
      assert.ok(r.body.equals(site.data.subarray(first, last + 1)), `${range}: bytes ${first}-${last}`);
      if (status === 206) assert.equal(r.headers['content-range'], `bytes ${first}-${last}/${size}`, range);
    }
    // A range of a file changed since the part the browser holds: all of it.
    const stale = await ask(site.url, '/page.data', { headers: { Range: 'bytes=0-9', 'If-Range': '"old"' } });
    assert.equal(stale.status, 200);
    const fresh = await ask(site.url, '/page.data', { headers: { Range: 'bytes=0-9', 'If-Range': etag } });
    assert.equal(fresh.status, 206);
  });

  await t.test('nothing outside its folder, through .. or a symlink', async () => {
    for (const target of ['/secret.txt', '/private/key.txt', '/../secret.txt', '/%2e%2e/secret.txt',
      '/..%2fsecret.txt', '/page.data.gz', '/a%00b']) {
      const r = await ask(site.url, target);
      assert.equal(r.status, 404, target);
      assert.ok(!r.body.includes('not for the web'), target);
    }
    // A symlink within the folder is served.
    assert.ok((await ask(site.url, '/same.data')).body.equals(site.data));
  });

  await t.test('idle and slow connections are closed, and the threads stay few', async () => {
    // Silent after connecting: closed after the idle timeout (1 s).
    const idle = await connect(site.url);
    await poll(() => idle.socket.destroyed || idle.socket.readableEnded, 'the idle connection closed', 30);
    // A byte every 0.3 s keeps each read within the idle timeout: the head's
    // deadline (2 s) closes it.
    const slow = await connect(site.url);
    const drip = setInterval(() => slow.socket.write('G'), 300);
    try {
      await poll(() => slow.socket.readableEnded || slow.socket.destroyed, 'the slow connection closed', 30);
    } finally {
      clearInterval(drip);
    }
    // Twenty connections opened and left silent: the server closes what it
    // cannot keep, still answers a request, and its threads stay within the cap.
    const crowd = await Promise.all(Array.from({ length: 20 }, () => connect(site.url)));
    const threads = () => Number(fs.readFileSync(`/proc/${site.pid}/status`, 'utf8').match(/^Threads:\s+(\d+)/m)[1]);
    let most = 0;
    for (let i = 0; i < 5; i++) {
      assert.equal((await ask(site.url, '/')).status, 200);
      most = Math.max(most, threads());
    }
    // Four connections, the main thread and the watcher.
    assert.ok(most <= 6, `${most} threads`);
    for (const c of crowd) c.socket.destroy();
  });

  await t.test('HTTP/1.1: several requests on one connection', async () => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const { hostname, port } = new URL(site.url);
    const sockets = new Set();
    for (const target of ['/', '/page.data', '/sw.js']) {
      await new Promise((resolve, reject) => {
        http.get({ hostname, port, path: target, agent }, (response) => {
          assert.equal(response.statusCode, 200, target);
          assert.equal(response.httpVersion, '1.1');
          sockets.add(response.socket);
          response.resume();
          response.on('end', resolve);
        }).on('error', reject);
      });
    }
    agent.destroy();
    assert.equal(sockets.size, 1);
  });
});

// Bytes sent as written on a connection of their own; every byte the server
// sends until it closes the connection (its idle timeout ends a quiet one).
async function exchange(url, bytes) {
  const { socket, closed } = await connect(url);
  const parts = [];
  socket.removeAllListeners('data');
  socket.on('data', (p) => parts.push(p));
  socket.write(bytes);
  await Promise.race([closed, new Promise((r) => setTimeout(r, 20000))]);
  socket.destroy();
  return Buffer.concat(parts);
}

// The answers in `raw`, each {status, headers}; anything that is no answer
// (a page without a status line) as {bare}.
function answers(raw) {
  const found = [];
  let rest = raw;
  while (rest.length) {
    const end = rest.indexOf('\r\n\r\n');
    const head = rest.subarray(0, end < 0 ? rest.length : end).toString('latin1');
    const m = head.match(/^HTTP\/1\.[01] (\d{3}) /);
    if (end < 0 || !m) {
      found.push({ bare: rest.toString('latin1').slice(0, 80) });
      break;
    }
    const headers = {};
    for (const line of head.split('\r\n').slice(1)) {
      const at = line.indexOf(':');
      headers[line.slice(0, at).toLowerCase()] = line.slice(at + 1).trim();
    }
    const length = Number(headers['content-length'] || 0);
    found.push({ status: Number(m[1]), headers });
    rest = rest.subarray(end + 4 + length);
  }
  return found;
}

// A client that frames its request as no browser does: each gets one answer
// with a status line, the body never taken as a request of its own.
test('a hostile client: bodies read per Content-Length, the unreadable refused with 400', async (t) => {
  const site = await fixtureServer({ keepErrors: true });
  t.after(() => site.close());
  const head = (lines) => `GET / HTTP/1.1\r\nHost: t\r\n${lines.map((l) => `${l}\r\n`).join('')}\r\n`;
  const inner = 'GET /page.data HTTP/1.1\r\nHost: t\r\n\r\n';
  const last = 'GET /sw.js HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n';
  const digits = '9'.repeat(5000);
  const rows = [
    // [what, bytes, the statuses expected in order]
    ['a GET whose body reads as a request', head([`Content-Length: ${inner.length}`]) + inner + last, [200, 200]],
    ['a GET with an empty body', head(['Content-Length: 0']) + last, [200, 200]],
    ['two Content-Lengths', head(['Content-Length: 0', `Content-Length: ${inner.length}`]) + inner, [400]],
    ['a Content-Length listing two', head([`Content-Length: ${inner.length}, ${inner.length}`]) + inner, [400]],
    ['a Content-Length that is no number', head(['Content-Length: abc']) + last, [400]],
    ['a body too big to take', head(['Content-Length: 1000000000000']) + inner, [413]],
    ['Transfer-Encoding and Content-Length', head(['Transfer-Encoding: chunked', 'Content-Length: 5']) + '0\r\n\r\n' + last, [400]],
    ['a chunked GET', head(['Transfer-Encoding: chunked']) + '5\r\nhello\r\n0\r\n\r\n', [400]],
    ['HTTP/0.9', 'GET /\r\n\r\n', [400]],
    ['a request line of one word', 'hello\r\n\r\n', [400]],
    ['a header line without a colon', head(['not a header', 'Accept: */*']), [400]],
    ['a space before a header\'s colon', head([`Content-Length : ${inner.length}`]) + inner, [400]],
    ['a q of three parts', head(['Accept-Encoding: gzip;q=1.2.3']), [400]],
    ['a q above 1', head(['Accept-Encoding: gzip;q=2']), [400]],
    ['a first byte of 5,000 digits', head([`Range: bytes=${digits}-`]), [416]],
    ['a last byte of 5,000 digits', head([`Range: bytes=0-${digits}`]), [206]],
    ['a suffix of 5,000 digits', head([`Range: bytes=-${digits}`]), [206]],
  ];
  for (const [what, bytes, statuses] of rows) {
    await t.test(what, async () => {
      const got = answers(await exchange(site.url, bytes));
      assert.deepEqual(got.map((a) => a.status ?? a.bare), statuses);
      // The request that follows a body is answered as itself.
      if (statuses.length === 2) assert.equal(got[1].headers['content-type'], 'text/javascript; charset=utf-8');
      for (const a of got.filter((a) => a.status === 400 || a.status === 413)) assert.equal(a.headers.connection, 'close', what);
    });
  }
  // A whole range of a 5,000-digit suffix is the file.
  const whole = await ask(site.url, '/page.data', { headers: { Range: `bytes=-${digits}` } });
  assert.equal(whole.headers['content-range'], `bytes 0-${site.data.length - 1}/${site.data.length}`);
  // The server goes on answering, and says at most a line a request.
  assert.equal((await ask(site.url, '/')).status, 200);
  const said = site.errors().split('\n').filter(Boolean);
  assert.ok(said.length <= rows.length, `${said.length} lines on stderr:\n${said.slice(0, 5).join('\n')}`);
  assert.ok(!/Traceback/.test(site.errors()), site.errors().slice(0, 400));
});
