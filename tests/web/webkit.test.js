// The main paths in WebKit, Safari's engine (Debian's MiniBrowser through
// WebKitWebDriver, in an Xvfb of the test's own): the scene is drawn, a click
// selects a person, Step forward advances the Tick line once.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { poll, servedBrowser } = require('./lib/page');
const { launchWebKit } = require('./lib/webkit');
const {
  STAT_BAR, SELECTED_PERSON, countNear, personPixels, personPlace, clickCanvas, settled, tickLine, holdsStill,
} = require('./lib/scene');

const its = servedBrowser(launchWebKit);

test('WebKit plays the page', async (t) => {
  const { page } = its.browser;
  await page.goto(its.server.url);

  await t.test('loads and draws the scene', async () => {
    await poll(() => settled(page), 'all twenty people on their rings', 120);
    assert.equal(await page.evaluate(() => document.getElementById('loading').offsetParent), null, 'the loading bar still shows');
  });

  await t.test('a click on a person selects it and shows the panel', async () => {
    await clickCanvas(page, personPlace(7));
    await poll(async () => (await countNear(page, 880, 16, 400, 968, STAT_BAR, 2)) > 200, 'the person panel');
    await poll(async () => (await personPixels(page, personPlace(7), SELECTED_PERSON)) >= 150, 'person 7 in green');
  });

  await t.test('Step forward advances the Tick line once', async () => {
    await poll(() => holdsStill(page, () => tickLine(page)), 'the Tick line at rest');
    const before = await tickLine(page);
    await clickCanvas(page, [116, 969]);
    await poll(async () => (await tickLine(page)) !== before, 'the Tick line after Step forward');
    assert.ok(await holdsStill(page, () => tickLine(page)), 'the Tick line kept moving after one Step');
  });
});
