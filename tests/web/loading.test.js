// The page while it loads, and when it cannot: the progress bar on a slow
// line, and each failure told in words in place of the canvas, in chromium.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { DIST, launch, poll, servedBrowser } = require('./lib/page');
const { recordConsole, started } = require('./lib/scene');

const its = servedBrowser(launch);

const visible = (page, selector) => page.locator(selector).isVisible();

test('on a slow line a progress bar counts the bytes, then the first frame takes its place', async () => {
  const page = await its.browser.context.newPage();
  const record = recordConsole(page);
  const cdp = await its.browser.context.newCDPSession(page);
  await cdp.send('Network.enable');
  // 3 Mbit/s: slow enough to watch the bar move, quick enough for a test.
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false, latency: 100, downloadThroughput: 3e6 / 8, uploadThroughput: 3e6 / 8,
  });
  await page.goto(its.server.url, { waitUntil: 'commit' });
  const sizes = JSON.parse(fs.readFileSync(path.join(DIST, 'index.html'), 'utf8').match(/var FILES = (\{[^}]*\})/)[1]);
  const total = (Object.values(sizes).reduce((a, b) => a + b, 0) / 1e6).toFixed(2);
  // Part of the way: some bytes in, not all.
  const partWay = await poll(async () => {
    if (!(await visible(page, '#loading'))) return false;
    const text = await page.locator('#progress').innerText();
    const m = text.match(/^Loading Quorvel… (\d+\.\d\d) of (\d+\.\d\d) MB$/);
    const width = await page.evaluate(() => parseFloat(document.getElementById('fill').style.width));
    return m && Number(m[1]) > 0 && Number(m[1]) < Number(m[2]) && width > 0 && width < 100 && { text, total: m[2] };
  }, 'the progress bar part of the way', 60);
  assert.equal(partWay.total, total);
  assert.equal(await page.locator('#loading').getAttribute('role'), 'progressbar');
  await started(page, record);
  assert.equal(await visible(page, '#loading'), false);
  assert.deepEqual(record.pageErrors, []);
  await page.close();
});

// Each failure: the canvas gives way to a message saying what happened and what to do.
async function failure(page) {
  await poll(() => visible(page, '#failure'), 'the failure message', 60);
  assert.equal(await visible(page, '#canvas'), false, 'the canvas beside the message');
  assert.equal(await visible(page, '#loading'), false, 'the progress bar beside the message');
  return page.locator('#failure').innerText();
}

const CASES = [
  {
    name: 'opened as a file',
    url: () => `file://${DIST}/index.html`,
    says: [/has to come from a web server/, /file:\/\//, /scripts\/web/, /http:\/\/127\.0\.0\.1:8080\//],
  },
  {
    name: 'quorvel.data missing',
    route: ['**/quorvel.data', (route) => route.fulfill({ status: 404, body: 'Not found' })],
    says: [/quorvel\.data could not be loaded/, /404/, /scripts\/web/],
  },
  {
    name: 'quorvel.wasm cut short',
    route: ['**/quorvel.wasm', (route) => {
      const wasm = fs.readFileSync(path.join(DIST, 'quorvel.wasm'));
      route.fulfill({ contentType: 'application/wasm', body: wasm.subarray(0, wasm.length >> 1) });
    }],
    says: [/quorvel\.wasm arrived incomplete/, /scripts\/web/],
  },
  {
    name: 'quorvel.wasm damaged (it does not compile)',
    route: ['**/quorvel.wasm', (route) => {
      const wasm = fs.readFileSync(path.join(DIST, 'quorvel.wasm'));
      wasm.fill(0x55, 8, 4096);
      route.fulfill({ contentType: 'application/wasm', body: wasm });
    }],
    says: [/could not start/, /quorvel\.wasm/, /scripts\/web/],
  },
  {
    name: 'a browser without WebAssembly',
    init: () => { delete window.WebAssembly; },
    says: [/cannot run WebAssembly/, /Firefox, Chrome/],
  },
];

for (const c of CASES) {
  test(`failure in words: ${c.name}`, async () => {
    const page = await its.browser.context.newPage();
    if (c.route) await page.route(...c.route);
    if (c.init) await page.addInitScript(c.init);
    await page.goto(c.url ? c.url() : its.server.url);
    const text = await failure(page);
    for (const pattern of c.says) assert.match(text, pattern);
    await page.close();
  });
}

test('failure in words: the program crashes while it runs', async () => {
  const page = await its.browser.context.newPage();
  const record = recordConsole(page);
  await page.goto(its.server.url);
  await started(page, record);
  // Asked for room for more music than memory can hold, the program aborts.
  await page.evaluate(() => setTimeout(() => Module._quorvel_music_space(0, 0x7fffffff)));
  const text = await failure(page);
  assert.match(text, /stopped with an error/);
  assert.match(text, /Reload the page/);
  await page.close();
});

test('a download that stalls says so after 15 s, and Try again loads the page', async () => {
  const page = await its.browser.context.newPage();
  const record = recordConsole(page);
  // The first request for quorvel.data never answers; the next one does.
  let asked = 0;
  await page.route('**/quorvel.data', (route) => {
    asked++;
    if (asked > 1) route.continue();
  });
  await page.goto(its.server.url);
  await poll(() => visible(page, '#retry'), 'the stall message and its retry button', 60);
  assert.match(await page.locator('#loading').innerText(), /Nothing has arrived for 15 seconds \(\d\.\d\d of \d\.\d\d MB are in\)/);
  await page.locator('#retry').click();
  await started(page, record);
  assert.equal(asked, 2);
  assert.deepEqual(record.pageErrors, []);
  await page.close();
});

test('a request an extension or a filter blocks is named as blocked; a server gone as a broken connection', async () => {
  let page = await its.browser.context.newPage();
  await page.route('**/quorvel.data', (route) => route.abort('blockedbyclient'));
  await page.goto(its.server.url);
  let text = await failure(page);
  assert.match(text, /blocked quorvel\.data/);
  assert.match(text, /extension/);
  assert.doesNotMatch(text, /connection broke/);
  await page.close();

  page = await its.browser.context.newPage();
  // Everything after the page itself finds no server.
  await page.route(/quorvel\.(data|svg)$/, (route) => route.abort('connectionrefused'));
  await page.goto(its.server.url);
  text = await failure(page);
  assert.match(text, /connection broke while loading quorvel\.data: the server does not answer/);
  await page.close();
});

test('without JavaScript: the noscript text where the canvas would be, and no bar', async () => {
  const browser = await launch({ javaScriptEnabled: false });
  try {
    const page = await browser.context.newPage();
    await page.goto(its.server.url);
    const text = page.locator('#stage .instead');
    assert.equal(await text.isVisible(), true);
    assert.match(await text.innerText(), /turn JavaScript on/);
    for (const selector of ['#loading', '#canvas', '#transport']) {
      assert.equal(await visible(page, selector), false, `${selector} without JavaScript`);
    }
    // In the canvas's place: the top of the stage, under the title.
    const box = await text.boundingBox();
    const stage = await page.locator('#stage').boundingBox();
    assert.ok(Math.abs(box.y - stage.y) < 1 && box.height > 300, `noscript text at ${JSON.stringify(box)}`);
  } finally {
    await browser.close();
  }
});
