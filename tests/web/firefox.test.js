// The main play checks in Debian's firefox-esr (headless, WebDriver BiDi):
// the page loads and draws, a click selects, the sound starts at the first
// click (on the title line), R regenerates, and nothing goes wrong in the console.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launchFirefox, poll, servedBrowser } = require('./lib/page');
const {
  BUBBLE, BACKGROUND, STAT_BAR, SELECTED_PERSON, near, over, beyondRim, countNear, personPixels, personPlace,
  clickCanvas, recordConsole, reportIn, started, sleep,
} = require('./lib/scene');

const its = servedBrowser(launchFirefox);

test('Firefox ESR plays the page', async (t) => {
  const page = await its.browser.browser.newPage();
  const record = recordConsole(page);
  await page.goto(its.server.url);

  await t.test('loads and draws the scene', async () => {
    await started(page, record);
    assert.equal(await page.evaluate(() => document.getElementById('status').textContent),
      'Click or press a key for sound');
  });

  // On the title line, away from the canvas and every control.
  await t.test('the first click, anywhere, starts the sound, the music with it', async () => {
    await page.click('h1');
    await poll(() => page.evaluate(() => !!Module.quorvel.audioNode()), 'the AudioWorklet');
    await poll(() => page.evaluate(() => Module.quorvel.audioContext().state === 'running'), 'a running AudioContext');
    await poll(() => page.evaluate(() => performance.getEntriesByType('resource')
      .some((e) => e.name.endsWith('/music.opus'))), 'the music fetched');
    // The worklet keeps asking for the mix: the main thread answers with blocks.
    await page.evaluate(() => {
      const port = Module.quorvel.audioNode().port;
      const post = port.postMessage.bind(port);
      window.sounding = 0;
      port.postMessage = (m, transfer) => {
        if (m.block && m.block.some((v) => v !== 0)) window.sounding++;
        post(m, transfer);
      };
    });
    await poll(() => page.evaluate(() => window.sounding > 5), 'the music reaching the browser');
    assert.equal(await page.evaluate(() => document.getElementById('status').textContent), '');
  });

  await t.test('a click selects a person; R makes new people; Up zooms', async () => {
    await clickCanvas(page, personPlace(7));
    await poll(() => record.log.includes('Selected Person ID: 7 '), '"Selected Person ID: 7 "');
    await poll(async () => (await countNear(page, 880, 16, 400, 968, STAT_BAR, 2)) > 200, 'the person panel');
    await poll(async () => (await personPixels(page, personPlace(7), SELECTED_PERSON)) >= 150, 'person 7 in green');
    await page.keyboard.press('r');
    await poll(() => reportIn(record.log, 2), 'a second generation report');
    const bubble = over(BUBBLE, BACKGROUND);
    await page.keyboard.down('ArrowUp');
    await poll(async () => near(await beyondRim(page), bubble), 'bubble 0 grown while Up is held');
    await page.keyboard.up('ArrowUp');
    await poll(async () => near(await beyondRim(page), BACKGROUND), 'bubble 0 back to its size');
  });

  await t.test('no errors or warnings but the program\'s own lines', async () => {
    await sleep(300);
    assert.deepEqual(record.pageErrors, []);
    assert.deepEqual(record.warning, []);
    assert.deepEqual(record.error, []);
  });
  await page.close();
});
