// The page's second visit without its server, in chromium: the service worker
// answers with the files it kept on the first; and the page can be installed
// (its manifest and icons as Chromium wants them).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { DIST, serve, launch, poll } = require('./lib/page');
const { recordConsole, started } = require('./lib/scene');

test('a second visit works with the server stopped; the page can be installed', async (t) => {
  assert.ok(fs.existsSync(path.join(DIST, 'quorvel.wasm')), 'build-web/dist is missing: run scripts/web --build-only');
  const server = await serve();
  let serving = true;
  const browser = await launch({ serviceWorkers: 'allow' });
  t.after(async () => {
    await browser.close();
    if (serving) await server.close();
  });
  let page = await browser.context.newPage();
  let record = recordConsole(page);
  await page.goto(server.url);
  await started(page, record);
  // Kept: the page and each file it loads, the music too.
  const kept = ['', 'quorvel.js', 'quorvel.wasm', 'quorvel.data', 'music.opus', 'quorvel-audio.js'];
  await poll(() => page.evaluate(async (names) => {
    const cache = await caches.open('quorvel');
    const found = await Promise.all(names.map((n) => cache.match(new URL(n, location.href).href)));
    return navigator.serviceWorker.controller && found.every(Boolean);
  }, kept), 'the service worker in control, every file kept', 60);

  const cdp = await browser.context.newCDPSession(page);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors, [], 'Chromium would not install the page');
  await page.close();

  await server.close();
  serving = false;
  page = await browser.context.newPage();
  record = recordConsole(page);
  const answer = await page.goto(`${server.url}?seed=42`);
  assert.equal(answer.fromServiceWorker(), true, 'the page itself not from the service worker');
  await started(page, record);
  assert.deepEqual(record.pageErrors, []);
  await page.close();
});
