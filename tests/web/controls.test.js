// The page's own controls, in chromium and firefox-esr: Step forward, Play and
// the speed act as the canvas's own do (the same state, one tick a Step), Tab
// reaches them and Space and Enter press them, a list chooses a person or a
// bubble whose panel numbers are text in a live region, and the page's other
// offers: the keys overlay, the share link, the embed mode.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { served, launch, launchFirefox, poll } = require('./lib/page');
const {
  clickCanvas, recordConsole, reportIn, started, personPlace, ringPlace, SELECTED_PERSON, personPixels, watchAudioBlocks,
} = require('./lib/scene');

const its = served();

// The program's state as the page reads it (seed, tick, playing, speed, selection, panel lines).
const state = (page) => page.evaluate(() => Module.quorvel.state());
const focused = (page) => page.evaluate(() => document.activeElement.id);
// The canvas's own Step forward and Play/Pause (frame coordinates).
const CANVAS_STEP = [116, 969];
const CANVAS_PLAY = [332, 969];

// Tab from the canvas until `id` has the focus; false after 12 presses.
async function tabTo(page, id) {
  for (let i = 0; i < 12; i++) {
    if ((await focused(page)) === id) return true;
    await page.keyboard.press('Tab');
  }
  return (await focused(page)) === id;
}

// `space`: the Space key's name for the driver (Playwright's "Space", Puppeteer's " ").
async function mirrored(page, record, space) {
  await started(page, record);
  await poll(() => page.evaluate(() => !document.getElementById('transport').hidden), 'the page\'s controls');
  const at = await state(page);
  assert.equal(at.tick, 0);
  assert.equal(at.playing, false);

  // Step forward from the keyboard: Tab reaches it, Space and Enter each take one tick, and only one.
  await page.focus('#canvas');
  assert.ok(await tabTo(page, 'step'), 'Tab never reached Step forward');
  await page.keyboard.press(space);
  await poll(async () => (await state(page)).tick === 1, 'tick 1 after Space on Step forward');
  await page.keyboard.press('Enter');
  await poll(async () => (await state(page)).tick === 2, 'tick 2 after Enter on Step forward');
  // The canvas's own Step forward counts on from there.
  await clickCanvas(page, CANVAS_STEP);
  await poll(async () => (await state(page)).tick === 3, 'tick 3 after the canvas\'s Step forward');
  assert.equal((await state(page)).playing, false, 'Step started playing');

  // Play from the keyboard is the canvas's Play: pressed, the canvas's Pause stops it, and the page's button says so.
  assert.ok(await tabTo(page, 'play'), 'Tab never reached Play');
  await page.keyboard.press('Enter');
  await poll(async () => (await state(page)).playing, 'playing after Enter on Play');
  // A toggle: its name stays Play (a screen reader hears "Play, pressed"), pressed says it plays.
  await poll(() => page.evaluate(() => document.getElementById('play').getAttribute('aria-pressed') === 'true'),
    'the page\'s Play pressed');
  assert.equal(await page.evaluate(() => document.getElementById('play').textContent), 'Play');
  const playing = (await state(page)).tick;
  await poll(async () => (await state(page)).tick > playing + 1, 'ticks while playing');
  await clickCanvas(page, CANVAS_PLAY);
  await poll(async () => !(await state(page)).playing, 'paused by the canvas\'s Pause');
  await poll(() => page.evaluate(() => document.getElementById('play').getAttribute('aria-pressed') === 'false'),
    'the page\'s Play released');

  // The speed: the arrow keys move the slider and the program's speed with it, and nothing else
  // (Up would zoom the scene if the program saw it).
  assert.ok(await tabTo(page, 'speed'), 'Tab never reached the speed');
  const before = (await state(page)).speed;
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await poll(async () => Math.abs((await state(page)).speed - (before + 0.02)) < 1e-3, 'the speed two steps up');
  await page.keyboard.press('End');
  await poll(async () => (await state(page)).speed === 1, 'the speed at its top');
  await poll(() => page.evaluate(() => document.getElementById('speed').getAttribute('aria-valuetext') === '100 %'),
    'the speed saying 100 %');
}

// WCAG's contrast ratio of two CSS colours (rgb() or rgba(), alpha over `under`).
function contrast(page, selector, under) {
  return page.evaluate(([selector, under]) => {
    const rgb = (c) => c.match(/[\d.]+/g).map(Number);
    const linear = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    const a = luminance(rgb(getComputedStyle(document.querySelector(selector)).color));
    const b = luminance(rgb(getComputedStyle(document.querySelector(under)).backgroundColor));
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  }, [selector, under]);
}

async function inspected(page, record) {
  // From the keyboard alone: the list's End is the last bubble, four up from there the last person.
  const readout = () => page.evaluate(() => document.getElementById('readout').textContent);
  await page.focus('#inspect');
  await page.keyboard.press('End');
  await poll(() => record.log.includes('Selected Bubble ID: 3 '), '"Selected Bubble ID: 3 "');
  await poll(async () => /^Bubble 3, tick \d+.*Group Similarity: /s.test(await readout()), 'the bubble\'s readout');
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowUp');
  // Selected as a click selects: the line, the green disc, the panel; its numbers as text.
  await poll(() => record.log.includes('Selected Person ID: 19 '), '"Selected Person ID: 19 "');
  await poll(async () => (await personPixels(page, personPlace(19), SELECTED_PERSON)) >= 150, 'person 19 in green');
  await poll(async () => /^Person 19, tick \d+/.test(await readout()), 'the readout naming person 19');
  const panel = (await state(page)).panel;
  assert.equal(panel.length, 17, `the person panel's lines: ${panel}`);
  for (const line of panel) assert.ok((await readout()).includes(line), `"${line}" missing from the readout`);
  assert.equal(await page.evaluate(() => document.getElementById('readout').getAttribute('aria-live')), 'polite');

  // "Move to" from the keyboard: Tab from the list to the bubbles (person 19 is in
  // bubble 3: the other three offered), Down to bubble 1, Tab to Move, Enter. What a
  // drop does: the membership lines, person 19 in bubble 1's sixth place on its ring.
  await poll(() => page.evaluate(() => !document.getElementById('move-box').hidden), 'the Move to control');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'move-to');
  assert.deepEqual(await page.evaluate(() => [...document.getElementById('move-to').options].map((o) => o.value)),
    ['0', '1', '2']);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'move');
  const logged = record.log.length;
  await page.keyboard.press('Enter');
  await poll(() => {
    const lines = record.log.slice(logged);
    return lines.includes('removing 4 from bub 3 with id 19') && lines.includes('adding 19 to bub 1 in slot 5');
  }, 'the membership lines of person 19 moving to bubble 1');
  assert.equal(await page.evaluate(() => Module.quorvel.bubbleOf(19)), 1);
  await poll(async () => (await personPixels(page, ringPlace(1, 5, 6), SELECTED_PERSON)) >= 150,
    'person 19 in its place in bubble 1');
  await poll(async () => JSON.stringify(await page.evaluate(() => [...document.getElementById('move-to').options]
    .map((o) => o.value))) === '["0","2","3"]', 'the other bubbles offered again');
  assert.equal((await state(page)).person, 19, 'the move changed the selection');

  // A click on the canvas moves the list with it.
  await page.focus('#canvas');
  await clickCanvas(page, personPlace(4));
  await poll(() => page.evaluate(() => document.getElementById('inspect').value === 'person 4'), 'the list at person 4');
}

test('chromium: the page\'s controls are the canvas\'s', async (t) => {
  const browser = await launch();
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  const record = recordConsole(page);
  await page.goto(its.server.url);
  await t.test('Step, Play and the speed from the keyboard', () => mirrored(page, record, 'Space'));
  await t.test('the speed heard as written, Play as a toggle', async () => {
    // Chromium gives a range input's value, not its aria-valuetext: the value is the percentage.
    assert.equal(await page.locator('#speed').ariaSnapshot(), '- slider "Speed": "100"');
    assert.equal(await page.locator('#play').ariaSnapshot(), '- button "Play"');
  });
  await t.test('a person and a bubble from the list, their numbers as text', () => inspected(page, record));

  await t.test('the page\'s Step forward and Play sound the canvas\'s cues', async () => {
    // No music: what sounds is the cues.
    const quiet = await browser.context.newPage();
    const quietRecord = recordConsole(quiet);
    await quiet.route('**/music.opus', (route) => route.fulfill({ status: 404, body: '' }));
    await quiet.goto(its.server.url);
    await started(quiet, quietRecord);
    // A click on an empty spot: sound allowed, nothing played.
    await clickCanvas(quiet, [440, 500]);
    await poll(() => quiet.evaluate(() => !!Module.quorvel.audioNode()), 'the AudioWorklet');
    await watchAudioBlocks(quiet);
    const silentFor = async (n) => {
      await quiet.evaluate(() => { window.audioBlocks = { all: 0, sounding: 0 }; });
      await poll(() => quiet.evaluate((k) => window.audioBlocks.all >= k, n), `${n} mix blocks`);
      return quiet.evaluate(() => window.audioBlocks.sounding === 0);
    };
    for (const id of ['step', 'play']) {
      await poll(() => silentFor(10), 'the mix silent');
      await quiet.locator(`#${id}`).click();
      await poll(() => quiet.evaluate(() => window.audioBlocks.sounding > 0), `the cue of the page's ${id}`);
    }
    // Paused again, person 0 inspected: Move sounds the drop's cue.
    await quiet.locator('#play').click();
    await quiet.selectOption('#inspect', 'person 0');
    await poll(() => quiet.evaluate(() => !document.getElementById('move-box').hidden), 'the Move to control');
    await poll(() => silentFor(10), 'the mix silent');
    await quiet.selectOption('#move-to', '2');
    await quiet.locator('#move').click();
    await poll(() => quiet.evaluate(() => window.audioBlocks.sounding > 0), 'the cue of the page\'s Move');
    assert.equal(await quiet.evaluate(() => Module.quorvel.bubbleOf(0)), 2);
    await quiet.close();
  });

  await t.test('? opens the keys, Escape closes them; What is this? explains', async () => {
    await page.focus('#canvas');
    await page.keyboard.press('Shift+Slash');
    await poll(() => page.evaluate(() => document.getElementById('keys-box').open), 'the keys overlay');
    assert.match(await page.locator('#keys-box').innerText(), /New people/);
    await page.keyboard.press('Escape');
    await poll(() => page.evaluate(() => !document.getElementById('keys-box').open), 'the keys overlay closed');
    await page.getByRole('button', { name: 'What is this?' }).click();
    assert.match(await page.locator('#about-box').innerText(), /twenty people/i);
    // Its link readable on its background (WCAG AA: 4.5:1).
    const ratio = await contrast(page, '#about-box a', '#about-box');
    assert.ok(ratio >= 4.5, `the licences link at ${ratio.toFixed(2)}:1`);
    await page.keyboard.press('Escape');
  });

  await t.test('Share links to this seed; R draws another and the link follows', async () => {
    const seed = (await state(page)).seed;
    // The link carries the session too (its tick, or play=1): scenario.test.js tests those.
    const linkSeed = async () => new URL(await page.locator('#share').getAttribute('href')).searchParams.get('seed');
    await poll(async () => (await linkSeed()) === String(seed), `the share link for seed ${seed}`);
    await page.focus('#canvas');
    await page.keyboard.press('r');
    await poll(() => reportIn(record.log, 2), 'a second generation report');
    const next = (await state(page)).seed;
    assert.notEqual(next, seed, 'R kept the seed');
    await poll(async () => (await linkSeed()) === String(next), 'the share link following R');
    // That link gives the people R made.
    const shared = await browser.context.newPage();
    const sharedRecord = recordConsole(shared);
    await shared.goto(`${its.server.url}?seed=${next}`);
    await poll(() => reportIn(sharedRecord.log), 'the shared page\'s report');
    // The report's lines from its first (the people's numbers, then "bub 0") on.
    const reportLines = (lines, which) => {
      const starts = lines.map((l, i) => (l.endsWith('bub 0') ? i : -1)).filter((i) => i >= 0);
      return lines.slice(starts[which - 1], starts[which - 1] + 24);
    };
    assert.deepEqual(reportLines(sharedRecord.log, 1), reportLines(record.log, 2));
    await shared.close();
  });

  await t.test('?embed=1: the canvas and its controls alone', async () => {
    const embedded = await browser.context.newPage();
    await embedded.setViewportSize({ width: 640, height: 600 });
    const embeddedRecord = recordConsole(embedded);
    await embedded.goto(`${its.server.url}?embed=1`);
    await started(embedded, embeddedRecord);
    for (const selector of ['h1', '#keys', '#about-button']) {
      assert.equal(await embedded.locator(selector).isVisible(), false, `${selector} in the embed`);
    }
    for (const selector of ['#canvas', '#step', '#play', '#speed']) {
      assert.equal(await embedded.locator(selector).isVisible(), true, `${selector} missing from the embed`);
    }
    const canvas = await embedded.locator('#canvas').boundingBox();
    assert.ok(canvas.width >= 600, `the embed's canvas only ${canvas.width} wide`);
    // Narrow frames: the controls wrap, each whole, nothing wider or taller than the
    // frame, Move to among them (a person inspected).
    await embedded.selectOption('#inspect', 'person 3');
    await poll(() => embedded.evaluate(() => !document.getElementById('move-box').hidden), 'the Move to control');
    for (const [width, height] of [[360, 420], [320, 420]]) {
      await embedded.setViewportSize({ width, height });
      await poll(async () => (await embedded.locator('#canvas').boundingBox()).width <= width, 'the canvas narrowed');
      assert.equal(await embedded.evaluate(() => document.documentElement.scrollWidth), width, `scrolls sideways at ${width}`);
      assert.ok(await embedded.evaluate(() => document.documentElement.scrollHeight) <= height, `cut off below at ${width}`);
      for (const selector of ['#step', '#play', '#speed', '#inspect', '#move-to', '#move', '#share']) {
        const box = await embedded.locator(selector).boundingBox();
        assert.ok(box && box.x >= 0 && box.x + box.width <= width, `${selector} at ${width}: ${JSON.stringify(box)}`);
        assert.ok(await embedded.evaluate((s) => { const e = document.querySelector(s); return e.scrollWidth <= e.clientWidth + 1; },
          selector), `${selector} squashed at ${width}`);
      }
    }
    await embedded.close();
  });
  assert.deepEqual(record.pageErrors, []);
  assert.deepEqual(record.warning, []);
  await page.close();
});

test('firefox: the page\'s controls are the canvas\'s', async (t) => {
  const browser = await launchFirefox();
  t.after(() => browser.close());
  const page = await browser.browser.newPage();
  const record = recordConsole(page);
  await page.goto(its.server.url);
  await t.test('Step, Play and the speed from the keyboard', () => mirrored(page, record, ' '));
  await t.test('a person and a bubble from the list, their numbers as text', () => inspected(page, record));
  assert.deepEqual(record.pageErrors, []);
  await page.close();
});
