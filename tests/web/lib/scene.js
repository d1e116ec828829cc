// What the browser tests read off the page, for Chromium (playwright-core) and
// Firefox (puppeteer-core) alike: the scene's pixels, canvas coordinates,
// clicks, and the console.
'use strict';
const assert = require('node:assert/strict');
const { poll } = require('./page');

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
// raylib's numbers for the keys the page's buttons send.
const KEY = { R: 82, F: 70, UP: 265, DOWN: 264 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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

// The canvas's pixels in a box of the frame, copied to a canvas of the test's own:
// reading the page's canvas back itself would make the browser warn about it. The
// canvas holds the frame at the page's scale; each frame pixel reads the canvas
// pixel nearest it, never a blend.
const READ = `(function (x, y, w, h) {
  const probe = window.testProbe || (window.testProbe = document.createElement('canvas'));
  probe.width = w;
  probe.height = h;
  const context = probe.getContext('2d', { willReadFrequently: true });
  const canvas = document.getElementById('canvas');
  const q = window.Module && Module.quorvel;
  const s = q && q.canvasScale ? q.canvasScale() : 1;
  context.imageSmoothingEnabled = false;
  context.drawImage(canvas, -x, -y, canvas.width / s, canvas.height / s);
  return context.getImageData(0, 0, w, h).data;
})`;

// Pixels of the frame (frame coordinates), read in the page.
async function pixel(page, x, y) {
  return page.evaluate(([x, y, read]) => {
    const d = eval(read)(x, y, 1, 1);
    return [d[0], d[1], d[2]];
  }, [Math.round(x), Math.round(y), READ]);
}
// How many pixels of the box are within `tolerance` of `colour` on every channel.
async function countNear(page, x, y, w, h, colour, tolerance = 3) {
  return page.evaluate(([x, y, w, h, c, t, read]) => {
    const d = eval(read)(x, y, w, h);
    let n = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (Math.abs(d[i] - c[0]) <= t && Math.abs(d[i + 1] - c[1]) <= t && Math.abs(d[i + 2] - c[2]) <= t) n++;
    }
    return n;
  }, [Math.round(x), Math.round(y), w, h, colour, tolerance, READ]);
}
// Pixels of `colour` in the box around a person's disc (radius 17, wobble up to 3.2).
const personPixels = (page, [x, y], colour) => countNear(page, x - 22, y - 22, 45, 45, colour, 2);

// A digest of a canvas region (FNV-1a), to see it change or hold.
async function digest(page, x, y, w, h) {
  return page.evaluate(([x, y, w, h, read]) => {
    const d = eval(read)(x, y, w, h);
    let hash = 0x811c9dc5;
    for (let i = 0; i < d.length; i++) hash = Math.imul(hash ^ d[i], 0x01000193);
    return hash >>> 0;
  }, [x, y, w, h, READ]);
}
const tickLine = (page) => digest(page, 6, 58, 140, 26);
async function holdsStill(page, read) {
  const first = await read();
  for (let i = 0; i < 4; i++) {
    await sleep(150);
    if ((await read()) !== first) return false;
  }
  return true;
}

// An element's box in page coordinates.
const boxOf = (page, selector) => page.evaluate(([s]) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return { x: r.x, y: r.y, width: r.width, height: r.height };
}, [selector]);

// Canvas coordinates to page coordinates, whatever the canvas's CSS size.
async function toPage(page, [x, y]) {
  const box = await boxOf(page, '#canvas');
  return [box.x + x * box.width / 1280, box.y + y * box.height / 1000];
}
async function clickCanvas(page, point) {
  const [x, y] = await toPage(page, point);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await sleep(100);
  await page.mouse.up();
}

// Mix blocks the page hands to its AudioWorklet from now on: all, and those not silent.
async function watchAudioBlocks(page) {
  await page.evaluate(() => {
    const port = Module.quorvel.audioNode().port;
    const post = port.postMessage.bind(port);
    window.audioBlocks = { all: 0, sounding: 0 };
    port.postMessage = (message, transfer) => {
      if (message.block) {
        window.audioBlocks.all++;
        if (message.block.some((v) => v !== 0)) window.audioBlocks.sounding++;
      }
      post(message, transfer);
    };
  });
}

// Records the console of a page: log lines, error lines, warnings, page errors.
function recordConsole(page) {
  const record = { log: [], error: [], warning: [], pageErrors: [] };
  page.on('console', (m) => {
    const type = m.type();
    if (type === 'log') record.log.push(m.text());
    else if (type === 'error') record.error.push(m.text());
    // Playwright's own line where a test turned the page's service worker off.
    else if ((type === 'warning' || type === 'warn') && m.text() !== 'Service Worker registration blocked by Playwright') {
      record.warning.push(m.text());
    }
  });
  page.on('pageerror', (e) => record.pageErrors.push(String(e)));
  return record;
}

// The generation report: bubble lines each followed by its five person lines.
function reportIn(lines, which = 1) {
  const starts = lines.map((l, i) => (l.endsWith('bub 0') ? i : -1)).filter((i) => i >= 0);
  const start = starts[which - 1];
  if (start === undefined || lines.length < start + 24) return false;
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
  // Two canvas pixels off the rim, past its soft edge, however small the canvas.
  const scale = await page.evaluate(() => (Module.quorvel && Module.quorvel.canvasScale ? Module.quorvel.canvasScale() : 1));
  const off = Math.max(2, 2 / scale);
  for (const [i, [cx, cy]] of BUBBLE_CENTRES.entries()) {
    const bubble = over(i === selectedBubble ? SELECTED_BUBBLE : BUBBLE, BACKGROUND);
    // All round: the centres lie on half pixels, so one side can settle before another.
    for (const [dx, dy] of [[0, -1], [1, 0], [0, 1], [-1, 0]]) {
      if (!near(await pixel(page, cx + dx * (BUBBLE_RADIUS - off), cy + dy * (BUBBLE_RADIUS - off)), bubble)) return false;
      if (!near(await pixel(page, cx + dx * (BUBBLE_RADIUS + off), cy + dy * (BUBBLE_RADIUS + off)), BACKGROUND)) return false;
    }
  }
  for (let id = 0; id < 20; id++) {
    if ((await personPixels(page, personPlace(id), PERSON)) < 150) return false;
  }
  return true;
}

// Bubble 0 reaches beyond its rim: the zoom has grown past 0.85.
const beyondRim = (page) => pixel(page, BUBBLE_CENTRES[0][0], BUBBLE_CENTRES[0][1] - BUBBLE_RADIUS - 12);

// Loaded and settled: the report printed, all twenty people on their rings.
async function started(page, record) {
  await poll(() => reportIn(record.log), 'the generation report', 90);
  await poll(() => settled(page), 'all twenty people on their rings', 60);
}

module.exports = {
  BUBBLE_CENTRES, BUBBLE_RADIUS, BACKGROUND, BUBBLE, SELECTED_BUBBLE, PERSON, SELECTED_PERSON, STAT_BAR, KEY,
  sleep, ringPlace, personPlace, over, near, pixel, countNear, personPixels, digest, tickLine, holdsStill, boxOf,
  toPage, clickCanvas, recordConsole, reportIn, settled, beyondRim, started, watchAudioBlocks,
};
