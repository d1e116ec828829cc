// The page in Debian's chromium, headless: what a user sees, clicks and hears,
// and what reaches the console. Needs build-web/dist (scripts/web --build-only).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { DIST, serve, launch, poll } = require('./lib/page');

// The desktop's figures at the start-up window (scene 880 x 1000, zoom 0.85):
// bubble centres, bubble radius 178.5, person radius 17, one relative unit
// 161.5 pixels; members on a ring at 0.75, spaced by 2 pi / n, the first of
// bubble b at b x 36 degrees.
const BUBBLE_CENTRES = [[227.5, 287.5], [652.5, 287.5], [227.5, 712.5], [652.5, 712.5]];
const BUBBLE_RADIUS = 178.5;
const UNIT = 161.5;
const BACKGROUND = [20, 31, 55];
const BUBBLE = [20, 50, 150, 128];
const SELECTED_BUBBLE = [20, 50, 150, 230];
const PERSON = [102, 163, 193];
const SELECTED_PERSON = [114, 208, 112];
const STAT_BAR = [62, 103, 209];

function ringPlace(bubble, ordinal, members) {
  const theta = ordinal * (2 * Math.PI / members) + 0.6283185307179586 * bubble;
  const [cx, cy] = BUBBLE_CENTRES[bubble];
  return [cx + 0.75 * Math.cos(theta) * UNIT, cy + 0.75 * Math.sin(theta) * UNIT];
}
// Where person id sits right after generation: bubble id / 5, slot id % 5.
const personPlace = (id) => ringPlace(Math.floor(id / 5), id % 5, 5);

// Translucent bubble over the background, as the software renderer blends it.
const over = (c, under) => c.slice(0, 3).map((v, i) => Math.round((v * c[3] + under[i] * (255 - c[3])) / 255));

const near = (p, c, tolerance = 3) => Math.abs(p[0] - c[0]) <= tolerance && Math.abs(p[1] - c[1]) <= tolerance &&
  Math.abs(p[2] - c[2]) <= tolerance;

// Canvas pixels (canvas coordinates), read in the page.
async function pixel(page, x, y) {
  return page.evaluate(([x, y]) => {
    const d = document.getElementById('canvas').getContext('2d').getImageData(x, y, 1, 1).data;
    return [d[0], d[1], d[2]];
  }, [Math.round(x), Math.round(y)]);
}
// How many pixels of the box are within `tolerance` of `colour` on every channel.
async function countNear(page, x, y, w, h, colour, tolerance = 3) {
  return page.evaluate(([x, y, w, h, c, t]) => {
    const d = document.getElementById('canvas').getContext('2d').getImageData(x, y, w, h).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (Math.abs(d[i] - c[0]) <= t && Math.abs(d[i + 1] - c[1]) <= t && Math.abs(d[i + 2] - c[2]) <= t) n++;
    }
    return n;
  }, [Math.round(x), Math.round(y), w, h, colour, tolerance]);
}
// Pixels of `colour` in the box around a person's disc (radius 17, wobble up to 3.2).
const personPixels = (page, [x, y], colour) => countNear(page, x - 22, y - 22, 45, 45, colour, 2);

// A digest of a canvas region (FNV-1a), to see it change or hold.
async function digest(page, x, y, w, h) {
  return page.evaluate(([x, y, w, h]) => {
    const d = document.getElementById('canvas').getContext('2d').getImageData(x, y, w, h).data;
    let hash = 0x811c9dc5;
    for (let i = 0; i < d.length; i++) hash = Math.imul(hash ^ d[i], 0x01000193);
    return hash >>> 0;
  }, [x, y, w, h]);
}
const tickLine = (page) => digest(page, 6, 58, 140, 26);
async function holdsStill(page, read) {
  const first = await read();
  for (let i = 0; i < 4; i++) {
    await page.waitForTimeout(150);
    if ((await read()) !== first) return false;
  }
  return true;
}

// Canvas coordinates to page coordinates, whatever the canvas's CSS size.
async function toPage(page, [x, y]) {
  const box = await page.locator('#canvas').boundingBox();
  return [box.x + x * box.width / 1280, box.y + y * box.height / 1000];
}
async function clickCanvas(page, point) {
  const [x, y] = await toPage(page, point);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.waitForTimeout(100);
  await page.mouse.up();
}

// Opens the page and records the console: log lines, error lines, page errors.
async function openPage(context, url, { viewport } = {}) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  const record = { log: [], error: [], pageErrors: [] };
  page.on('console', (m) => {
    if (m.type() === 'log') record.log.push(m.text());
    if (m.type() === 'error') record.error.push(m.text());
  });
  page.on('pageerror', (e) => record.pageErrors.push(String(e)));
  await page.goto(url);
  return { page, record };
}

// The generation report: bubble lines each followed by its five person lines.
function reportIn(lines) {
  const start = lines.findIndex((l) => l.endsWith('bub 0'));
  if (start < 0 || lines.length < start + 24) return false;
  const expected = [];
  for (let b = 0; b < 4; b++) {
    expected.push(`bub ${b}`);
    for (let k = 0; k < 5; k++) expected.push(`    person ${5 * b + k}`);
  }
  const got = lines.slice(start, start + 24);
  got[0] = got[0].slice(got[0].length - 'bub 0'.length);
  assert.deepEqual(got, expected);
  return true;
}

// The opening zoom has settled (to within a pixel of the radius at 0.85) once
// every bubble's rim is where it belongs and every person on its ring place.
async function settled(page, selectedBubble = -1) {
  for (const [i, [cx, cy]] of BUBBLE_CENTRES.entries()) {
    const bubble = over(i === selectedBubble ? SELECTED_BUBBLE : BUBBLE, BACKGROUND);
    // All round: the centres lie on half pixels, so one side can settle before another.
    for (const [dx, dy] of [[0, -1], [1, 0], [0, 1], [-1, 0]]) {
      if (!near(await pixel(page, cx + dx * (BUBBLE_RADIUS - 2), cy + dy * (BUBBLE_RADIUS - 2)), bubble)) return false;
      if (!near(await pixel(page, cx + dx * (BUBBLE_RADIUS + 2), cy + dy * (BUBBLE_RADIUS + 2)), BACKGROUND)) return false;
    }
  }
  for (let id = 0; id < 20; id++) {
    if ((await personPixels(page, personPlace(id), PERSON)) < 150) return false;
  }
  return true;
}

let server;
let browser;
test.before(async () => {
  assert.ok(fs.existsSync(path.join(DIST, 'quorvel.wasm')), 'build-web/dist is missing: run scripts/web --build-only');
  server = await serve();
  browser = await launch();
});
test.after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

test('the page plays as the desktop program does', async (t) => {
  const { page, record } = await openPage(browser.context, server.url);

  await t.test('loads, prints the generation report and draws without console errors', async () => {
    await poll(() => reportIn(record.log), 'the generation report', 60);
    await poll(() => settled(page), 'all twenty people on their rings', 60);
    assert.deepEqual(record.pageErrors, []);
    assert.deepEqual(record.error, []);
    const title = await page.locator('h1').innerText();
    assert.match(title, /^Quorvel/);
    assert.match(await page.locator('p').innerText(), /F fullscreen/);
  });

  await t.test('bubbles and people in their colours at their places', async () => {
    const bubble = over(BUBBLE, BACKGROUND);
    for (const [cx, cy] of BUBBLE_CENTRES) {
      // The middle and just inside the rim, all round, are bubble; just outside is background.
      assert.ok(near(await pixel(page, cx, cy), bubble), `bubble at ${cx},${cy}`);
      for (const [dx, dy] of [[0, -1], [1, 0], [0, 1], [-1, 0]]) {
        const inside = [cx + dx * (BUBBLE_RADIUS - 2), cy + dy * (BUBBLE_RADIUS - 2)];
        const outside = [cx + dx * (BUBBLE_RADIUS + 2), cy + dy * (BUBBLE_RADIUS + 2)];
        assert.ok(near(await pixel(page, ...inside), bubble), `bubble inside its rim at ${inside}`);
        assert.ok(near(await pixel(page, ...outside), BACKGROUND), `background outside the rim at ${outside}`);
      }
    }
    for (let id = 0; id < 20; id++) {
      assert.ok((await personPixels(page, personPlace(id), PERSON)) >= 150, `person ${id}`);
    }
    // Nobody selected: the panel strip is empty background.
    assert.equal(await countNear(page, 880, 16, 400, 968, BACKGROUND, 0), 400 * 968);
  });

  await t.test('audio runs from the first click on', async () => {
    // No sound before a gesture: the page has not even made its AudioContext.
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => !!(Module.SDL2 && Module.SDL2.audioContext)), false, 'audio before any gesture');
    // A click on an empty spot of the scene: no selection, but a gesture.
    await clickCanvas(page, [440, 500]);
    await poll(() => page.evaluate(() => !!(Module.SDL2 && Module.SDL2.audio && Module.SDL2.audio.scriptProcessorNode)),
      'the audio device');
    // Every block the mixer hands to the browser from now on, watched from the page.
    await page.evaluate(() => {
      const node = Module.SDL2.audio.scriptProcessorNode;
      const mix = node.onaudioprocess;
      window.audioBlocks = { all: 0, sounding: 0 };
      node.onaudioprocess = (e) => {
        mix(e);
        window.audioBlocks.all++;
        if (e.outputBuffer.getChannelData(0).some((v) => v !== 0)) window.audioBlocks.sounding++;
      };
    });
    await poll(() => page.evaluate(() => Module.SDL2.audioContext.state === 'running'), 'a running AudioContext');
    await poll(() => page.evaluate(() => window.audioBlocks.sounding > 5), 'mixed sound reaching the browser');
  });

  await t.test('a click on a person selects it and shows the panel', async () => {
    await clickCanvas(page, personPlace(7));
    await poll(() => record.error.includes('Selected Person ID: 7 '), '"Selected Person ID: 7 "');
    await poll(async () => (await countNear(page, 880, 16, 400, 968, STAT_BAR, 2)) > 200, 'the person panel');
    await poll(async () => (await personPixels(page, personPlace(7), SELECTED_PERSON)) >= 150, 'person 7 in green');
  });

  await t.test('a drag to another bubble logs the membership lines', async () => {
    const from = await toPage(page, personPlace(12));
    const to = await toPage(page, BUBBLE_CENTRES[3]);
    await page.mouse.move(...from);
    await page.mouse.down();
    await page.waitForTimeout(100);
    await page.mouse.move(...to, { steps: 12 });
    await page.waitForTimeout(100);
    await page.mouse.up();
    await poll(() => record.log.includes('removing 2 from bub 2 with id 12'), 'the removing line');
    await poll(() => record.log.includes('adding 12 to bub 3 in slot 5'), 'the adding line');
    // Bubble 3 now holds six, person 12 (selected by the press) sixth on its ring.
    assert.ok(record.error.includes('Selected Person ID: 12 '));
    await poll(async () => (await personPixels(page, ringPlace(3, 5, 6), SELECTED_PERSON)) >= 150,
      'person 12 on bubble 3\'s ring');
  });

  await t.test('Step forward advances the Tick line once; Play keeps it going', async () => {
    assert.ok(await holdsStill(page, () => tickLine(page)), 'Tick line moves while paused');
    let before = await tickLine(page);
    await clickCanvas(page, [116, 969]);
    await poll(async () => (await tickLine(page)) !== before, 'the Tick line after Step forward');
    assert.ok(await holdsStill(page, () => tickLine(page)), 'Tick line kept moving after one Step');

    before = await tickLine(page);
    await clickCanvas(page, [332, 969]);
    await poll(async () => (await tickLine(page)) !== before, 'a tick after Play');
    const after = await tickLine(page);
    await poll(async () => (await tickLine(page)) !== after, 'a second tick with no further input');
    await clickCanvas(page, [332, 969]);
    await poll(() => holdsStill(page, () => tickLine(page)), 'the Tick line at rest after Pause');
  });

  await t.test('Escape does nothing; Super+W stops the frames and leaves the last one shown', async () => {
    const scene = () => digest(page, 0, 100, 880, 840);
    await page.keyboard.press('Escape');
    // Frames go on: the people's wobble keeps changing the scene.
    const before = await scene();
    await poll(async () => (await scene()) !== before, 'frames after Escape');

    await page.keyboard.down('Meta');
    await page.keyboard.press('w');
    await page.keyboard.up('Meta');
    await poll(() => holdsStill(page, scene), 'the frames to stop');
    // The last frame stays: the scene is still there.
    assert.ok((await personPixels(page, personPlace(0), PERSON)) >= 150);
    assert.deepEqual(record.pageErrors, []);
  });
  await page.close();
});

test('in a smaller viewport the canvas shrinks, a click still lands on the right person, and the keys work', async () => {
  const { page, record } = await openPage(browser.context, server.url, { viewport: { width: 700, height: 600 } });
  await poll(() => reportIn(record.log), 'the generation report', 60);
  await poll(() => settled(page), 'all twenty people on their rings', 60);
  const box = await page.locator('#canvas').boundingBox();
  assert.ok(box.width <= 700 && box.height <= 600 && Math.abs(box.width / box.height - 1.28) < 0.01,
    `canvas shown at ${box.width} x ${box.height}`);
  const size = await page.evaluate(() => [Module.canvas.width, Module.canvas.height]);
  assert.deepEqual(size, [1280, 1000]);

  // At this scale a person's disc is under 19 page pixels across.
  await clickCanvas(page, personPlace(16));
  await poll(() => record.error.includes('Selected Person ID: 16 '), '"Selected Person ID: 16 "');
  await clickCanvas(page, BUBBLE_CENTRES[1]);
  await poll(() => record.error.includes('Selected Bubble ID: 1 '), '"Selected Bubble ID: 1 "');

  // Keys, held as a hand holds them: a browser grants fullscreen only within a
  // key's or click's own event, here the release of F.
  const tap = async (key) => {
    await page.keyboard.down(key);
    await page.waitForTimeout(150);
    await page.keyboard.up(key);
  };
  // R: a new population, reported again.
  await tap('r');
  await poll(() => record.log.filter((l) => l.endsWith('bub 0')).length === 2, 'a second generation report');

  // Up held: the zoom grows past 0.85, so bubble 0 reaches beyond its rim; released, it eases back.
  const bubble = over(BUBBLE, BACKGROUND);
  const [cx, cy] = BUBBLE_CENTRES[0];
  const beyondRim = () => pixel(page, cx, cy - BUBBLE_RADIUS - 12);
  await page.keyboard.down('ArrowUp');
  await poll(async () => near(await beyondRim(), bubble), 'bubble 0 grown while Up is held');
  await page.keyboard.up('ArrowUp');
  await poll(async () => near(await beyondRim(), BACKGROUND), 'bubble 0 back to its size');

  // F: the browser's fullscreen for the canvas, drawn at the screen's size,
  // the scene laid out for it; F again: back to 1280 x 1000.
  const screenSize = await page.evaluate(() => [screen.width, screen.height]);
  await tap('f');
  await poll(() => page.evaluate(() => document.fullscreenElement === Module.canvas), 'fullscreen');
  await poll(async () => {
    const size = await page.evaluate(() => [Module.canvas.width, Module.canvas.height]);
    return size[0] === screenSize[0] && size[1] === screenSize[1];
  }, 'the canvas at the screen\'s size');
  // Bubble 0's centre for that window: scene centre ((w - 400) / 2, h / 2) less 0.85 h / 4.
  const [w, h] = screenSize;
  const fullCentre = [Math.floor((w - 400) / 2) - 0.85 * h / 4, Math.floor(h / 2) - 0.85 * h / 4];
  await poll(async () => near(await pixel(page, ...fullCentre), bubble), 'bubble 0 laid out for the screen');
  await tap('f');
  await poll(() => page.evaluate(() => !document.fullscreenElement && Module.canvas.width === 1280 &&
    Module.canvas.height === 1000), 'the page again');
  await poll(() => settled(page, 1), 'the scene laid out for 1280 x 1000 again');
  await clickCanvas(page, personPlace(3));
  await poll(() => record.error.includes('Selected Person ID: 3 '), '"Selected Person ID: 3 " after fullscreen');
  await page.close();
});

test('a missing or bad resource gives one warning line naming it, and the page plays on', async () => {
  const page = await browser.context.newPage();
  const record = { log: [], error: [], pageErrors: [] };
  page.on('console', (m) => (m.type() === 'error' ? record.error : record.log).push(m.text()));
  page.on('pageerror', (e) => record.pageErrors.push(String(e)));
  // The packed resources as the page loader lists them: name, start, end.
  const loader = fs.readFileSync(path.join(DIST, 'quorvel.js'), 'utf8');
  const files = [...loader.matchAll(/"filename":\s*"([^"]+)",\s*"start":\s*(\d+),\s*"end":\s*(\d+)/g)]
    .map((m) => ({ name: m[1], start: Number(m[2]), end: Number(m[3]) }));
  assert.ok(files.some((f) => f.name === '/resources/button.wav'), 'packed resources not found in quorvel.js');
  // play.wav and the font go missing; button.wav loses its header.
  await page.route('**/quorvel.js', (route) => route.fulfill({
    contentType: 'text/javascript',
    body: loader.replace('"/resources/play.wav"', '"/resources/gone-play.wav"')
      .replace('"/resources/consolab.ttf"', '"/resources/gone-consolab.ttf"'),
  }));
  await page.route('**/quorvel.data', (route) => {
    const data = fs.readFileSync(path.join(DIST, 'quorvel.data'));
    const button = files.find((f) => f.name === '/resources/button.wav');
    data.fill(0, button.start, button.start + 12);
    route.fulfill({ contentType: 'application/octet-stream', body: data });
  });
  await page.goto(server.url);
  await poll(() => reportIn(record.log), 'the generation report', 60);
  await poll(() => settled(page), 'all twenty people on their rings', 60);
  await page.waitForTimeout(500);
  assert.deepEqual(record.pageErrors, []);
  assert.equal(record.error.length, 3, `warnings: ${JSON.stringify(record.error)}`);
  for (const name of ['resources/play.wav', 'resources/button.wav', 'resources/consolab.ttf']) {
    assert.equal(record.error.filter((l) => l.startsWith('WARNING: ') && l.includes(name)).length, 1, name);
  }
  // Clicks still work: Step forward without its cue.
  const before = await tickLine(page);
  await clickCanvas(page, [116, 969]);
  await poll(async () => (await tickLine(page)) !== before, 'the Tick line after Step forward');
  await page.close();
});
