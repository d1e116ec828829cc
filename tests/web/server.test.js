// scripts/web's server: each file with its own type, its compressed twin to a
// browser that takes that encoding, nothing else.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const { DIST, serve } = require('./lib/page');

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
