// A screen at twice the density (deviceScaleFactor 2), in chromium and firefox-esr:
// the canvas holds twice its CSS size in pixels, the frame drawn at that scale, and
// a click lands on the person under it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { DIST, serve, launch, launchFirefox, poll } = require('./lib/page');
const { SELECTED_PERSON, personPixels, personPlace, boxOf, clickCanvas, recordConsole, started } = require('./lib/scene');

let server;
test.before(async () => {
  assert.ok(fs.existsSync(path.join(DIST, 'quorvel.wasm')), 'build-web/dist is missing: run scripts/web --build-only');
  server = await serve();
});
test.after(async () => {
  if (server) await server.close();
});

async function twiceTheDensity(page, record) {
  await started(page, record);
  const box = await boxOf(page, '#canvas');
  // 1400 x 1100 CSS pixels leave the canvas its full 1280 x 1000.
  assert.deepEqual([box.width, box.height], [1280, 1000]);
  assert.deepEqual(await page.evaluate(() => [devicePixelRatio, Module.canvas.width, Module.canvas.height]),
    [2, 2560, 2000]);
  for (const id of [4, 11, 18]) {
    await clickCanvas(page, personPlace(id));
    await poll(() => record.log.includes(`Selected Person ID: ${id} `), `"Selected Person ID: ${id} "`);
    await poll(async () => (await personPixels(page, personPlace(id), SELECTED_PERSON)) >= 150, `person ${id} in green`);
  }
  assert.deepEqual(record.pageErrors, []);
}

test('chromium at device scale 2', async () => {
  const browser = await launch({ viewport: { width: 1400, height: 1100 }, deviceScaleFactor: 2 });
  try {
    const page = await browser.context.newPage();
    const record = recordConsole(page);
    await page.goto(server.url);
    await twiceTheDensity(page, record);
  } finally {
    await browser.close();
  }
});

test('firefox-esr at device scale 2', async () => {
  const browser = await launchFirefox();
  try {
    const page = await browser.browser.newPage();
    await page.setViewport({ width: 1400, height: 1100, deviceScaleFactor: 2 });
    const record = recordConsole(page);
    await page.goto(server.url);
    await twiceTheDensity(page, record);
  } finally {
    await browser.close();
  }
});
