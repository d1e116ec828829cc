// The page on a phone (390 x 844 CSS pixels, touch), in chromium: the canvas
// as wide as the screen (as high, on its side), the keys as buttons under it
// doing what R, F, Up and Down do, the program's own layout unchanged, also in
// fullscreen.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { DIST, serve, launch, poll } = require('./lib/page');
const {
  BUBBLE, BACKGROUND, BUBBLE_CENTRES, BUBBLE_RADIUS, SELECTED_PERSON, near, over, pixel, beyondRim, boxOf, toPage,
  personPlace, personPixels, recordConsole, reportIn, settled, started,
} = require('./lib/scene');

let server;
let phone;
test.before(async () => {
  assert.ok(fs.existsSync(path.join(DIST, 'quorvel.wasm')), 'build-web/dist is missing: run scripts/web --build-only');
  server = await serve();
  phone = await launch({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 });
});
test.after(async () => {
  if (phone) await phone.close();
  if (server) await server.close();
});

// Whether the element at the middle of `name`'s button is that button, on screen:
// a finger can reach it.
async function reachable(page, name) {
  const box = await page.getByRole('button', { name }).boundingBox();
  const [w, h] = await page.evaluate(() => [innerWidth, innerHeight]);
  if (!box || box.x < 0 || box.y < 0 || box.x + box.width > w || box.y + box.height > h) return false;
  return page.evaluate(([x, y, name]) => {
    const e = document.elementFromPoint(x, y);
    return !!e && !!e.closest('button') && e.closest('button').textContent === name;
  }, [box.x + box.width / 2, box.y + box.height / 2, name]);
}

// A tap on Fullscreen: the whole page, its buttons with it, fills the screen; the
// frame stays 1280 x 1000 (letterboxed) and wholly in view, so all twenty people
// are there and a tap selects any; the page's buttons, Leave fullscreen among
// them, stay where a finger reaches them.
async function fillsTheScreen(page, record, [width, height]) {
  await page.getByRole('button', { name: 'Fullscreen (F)' }).tap();
  await poll(() => page.evaluate(() => document.fullscreenElement === document.documentElement), 'fullscreen');
  await poll(() => settled(page), 'all twenty people in fullscreen');
  const frame = await boxOf(page, '#canvas');
  assert.ok(Math.abs(frame.width / frame.height - 1.28) < 0.01 && frame.x >= 0 && frame.y >= 0 &&
    frame.x + frame.width <= width + 0.5 && frame.y + frame.height <= height + 0.5, `canvas ${JSON.stringify(frame)}`);
  assert.equal(await page.evaluate(() => Math.round(Module.canvas.width / Module.quorvel.canvasScale())), 1280);
  for (const id of [0, 19]) {
    await page.touchscreen.tap(...(await toPage(page, personPlace(id))));
    await poll(() => record.log.includes(`Selected Person ID: ${id} `), `"Selected Person ID: ${id} " from a tap`);
    await poll(async () => (await personPixels(page, personPlace(id), SELECTED_PERSON)) >= 150, `person ${id} in green`);
  }
  for (const name of ['Step forward', 'Play', 'Leave fullscreen (F)']) {
    assert.ok(await reachable(page, name), `${name} out of a finger's reach at ${width} x ${height}`);
  }
  await page.getByRole('button', { name: 'Leave fullscreen (F)' }).tap();
  await poll(() => page.evaluate(() => !document.fullscreenElement), 'the page again');
}

test('on a phone the keys are buttons under a canvas as wide as the screen', async () => {
  const page = await phone.context.newPage();
  const record = recordConsole(page);
  await page.goto(server.url);
  await started(page, record);

  // Portrait: the canvas takes the whole width at the screen's full density (3 device
  // pixels to the CSS pixel: 1170 x 914), the program still lays out 1280 x 1000.
  const canvas = await boxOf(page, '#canvas');
  assert.ok(Math.abs(canvas.width - 390) < 1, `canvas ${canvas.width} wide`);
  assert.deepEqual(await page.evaluate(() => [Module.canvas.width, Module.canvas.height]), [1170, 914]);
  assert.equal(await page.locator('#keys').isVisible(), false, 'the keyboard line on a phone');
  // The first visit upright suggests turning the phone; OK puts it away.
  assert.equal(await page.locator('#turn').isVisible(), true, 'no suggestion to turn the phone');
  await page.getByRole('button', { name: 'OK' }).tap();
  assert.equal(await page.locator('#turn').isVisible(), false);
  const button = (name) => page.getByRole('button', { name });
  const names = ['New people (R)', 'Fullscreen (F)', 'Zoom in', 'Zoom out'];
  for (const name of names) {
    const box = await button(name).boundingBox();
    assert.ok(box.width >= 44 && box.height >= 44, `${name}: ${box.width} x ${box.height}`);
    assert.ok(box.y >= canvas.y + canvas.height && box.y + box.height <= 844, `${name} under the canvas, on screen`);
  }

  // A tap on New people: a new population, as R makes it.
  await button('New people (R)').tap();
  await poll(() => reportIn(record.log, 2), 'a second generation report');

  // Zoom in held by a finger: bubble 0 grows past its rim; lifted, it eases back.
  const cdp = await phone.context.newCDPSession(page);
  const finger = async (name, type) => {
    const box = await button(name).boundingBox();
    const touchPoints = type === 'touchEnd' ? [] : [{ x: box.x + box.width / 2, y: box.y + box.height / 2 }];
    await cdp.send('Input.dispatchTouchEvent', { type, touchPoints });
  };
  const bubble = over(BUBBLE, BACKGROUND);
  await finger('Zoom in', 'touchStart');
  await poll(async () => near(await beyondRim(page), bubble), 'bubble 0 grown while Zoom in is held');
  await finger('Zoom in', 'touchEnd');
  await poll(async () => near(await beyondRim(page), BACKGROUND), 'bubble 0 back to its size');
  // Zoom out held: bubble 0 shrinks inside its rim.
  const insideRim = () => pixel(page, BUBBLE_CENTRES[0][0], BUBBLE_CENTRES[0][1] - BUBBLE_RADIUS + 12);
  await finger('Zoom out', 'touchStart');
  await poll(async () => near(await insideRim(), BACKGROUND), 'bubble 0 shrunk while Zoom out is held');
  await finger('Zoom out', 'touchEnd');
  await poll(async () => near(await insideRim(), bubble), 'bubble 0 back to its size');

  // The page's Step forward and Play at a finger's size, under the canvas.
  for (const name of ['Step forward', 'Play']) {
    const box = await button(name).boundingBox();
    assert.ok(box.width >= 44 && box.height >= 44 && box.y + box.height <= 844, `${name}: ${JSON.stringify(box)}`);
  }
  const speed = await page.locator('#speed').boundingBox();
  assert.ok(speed.height >= 44 && speed.width >= 200, `the speed: ${JSON.stringify(speed)}`);

  // The links on the title's line and in "What is this?" at a finger's size.
  for (const name of ['What is this?', /^Share/]) {
    const box = await page.getByRole(name === 'What is this?' ? 'button' : 'link', { name }).boundingBox();
    assert.ok(box.height >= 44 && box.width >= 44, `${name}: ${box.width} x ${box.height}`);
  }
  await button('What is this?').tap();
  const licences = await page.getByRole('link', { name: 'the licences' }).boundingBox();
  assert.ok(licences.height >= 44, `the licences link: ${licences.height} high`);
  await button('Close').tap();

  await fillsTheScreen(page, record, [390, 844]);
  assert.deepEqual(record.pageErrors, []);
  await page.close();
});

test('a phone on its side: the canvas as high as the screen, the controls beside it', async () => {
  const page = await phone.context.newPage();
  await page.setViewportSize({ width: 844, height: 390 });
  const record = recordConsole(page);
  await page.goto(server.url);
  await started(page, record);
  const canvas = await boxOf(page, '#canvas');
  assert.ok(Math.abs(canvas.height - 390) < 1 && canvas.x < 1, `canvas ${JSON.stringify(canvas)}`);
  // Seen once already (the first test's page): no suggestion to turn the phone.
  assert.equal(await page.locator('#turn').isVisible(), false);
  for (const name of ['Step forward', 'Play', 'New people (R)', 'Fullscreen (F)']) {
    const box = await page.getByRole('button', { name }).boundingBox();
    assert.ok(box.x >= canvas.x + canvas.width && box.height >= 44 && box.y + box.height <= 390,
      `${name} beside the canvas: ${JSON.stringify(box)}`);
  }
  await page.getByRole('button', { name: 'Step forward' }).tap();
  await poll(() => page.evaluate(() => Module.quorvel.state().tick === 1), 'a tick from the page\'s Step forward');
  await page.close();
});

// Tablets, upright and on their side: fullscreen as on a phone, the frame whole.
test('tablets in fullscreen: the whole frame, the page\'s buttons within reach', async (t) => {
  const tablet = await launch({ viewport: { width: 820, height: 1180 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
  t.after(() => tablet.close());
  for (const size of [[820, 1180], [1180, 820]]) {
    await t.test(`${size[0]} x ${size[1]}`, async () => {
      const page = await tablet.context.newPage();
      await page.setViewportSize({ width: size[0], height: size[1] });
      const record = recordConsole(page);
      await page.goto(server.url);
      await started(page, record);
      await fillsTheScreen(page, record, size);
      assert.deepEqual(record.pageErrors, []);
      await page.close();
    });
  }
});
