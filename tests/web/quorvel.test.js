// The page in Debian's chromium, headless: what a user sees, clicks and hears,
// and what reaches the console. Needs build-web/dist (scripts/web --build-only).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { DIST, launch, poll, servedBrowser } = require('./lib/page');
const {
  BUBBLE_CENTRES, BACKGROUND, BUBBLE, PERSON, SELECTED_PERSON, STAT_BAR, BUBBLE_RADIUS,
  sleep, ringPlace, personPlace, over, near, pixel, countNear, personPixels, digest, tickLine, holdsStill, boxOf,
  toPage, clickCanvas, recordConsole, reportIn, settled, beyondRim, started, watchAudioBlocks,
} = require('./lib/scene');

// Installed before the page's own scripts: when the first frame reached the
// canvas, and whether anything made a ScriptProcessorNode.
function watchPage() {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    if (window.firstDrawn === undefined) window.firstDrawn = performance.now();
    return put.apply(this, args);
  };
  const make = BaseAudioContext.prototype.createScriptProcessor;
  BaseAudioContext.prototype.createScriptProcessor = function (...args) {
    window.scriptProcessorMade = true;
    return make.apply(this, args);
  };
}

async function openPage(context, url, { viewport } = {}) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  await page.addInitScript(watchPage);
  const record = recordConsole(page);
  await page.goto(url);
  return { page, record };
}

const fullscreen = (page) => page.evaluate(() => document.fullscreenElement === Module.canvas);

const its = servedBrowser(launch);

test('the page plays as the desktop program does', async (t) => {
  const { page, record } = await openPage(its.browser.context, its.server.url);

  await t.test('loads, prints the generation report and draws', async () => {
    await started(page, record);
    assert.deepEqual(record.pageErrors, []);
    assert.deepEqual(record.error, []);
    assert.match(await page.locator('h1').innerText(), /^Quorvel/);
    assert.match(await page.locator('#keys').innerText(), /F fullscreen/);
    assert.equal(await page.locator('#loading').isVisible(), false);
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

  await t.test('the music comes after the first frame and sounds from the first click on', async () => {
    const times = await page.evaluate(() => {
      const music = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/music.opus'));
      return { firstDrawn: window.firstDrawn, music: music && music.startTime };
    });
    assert.ok(times.music !== undefined, 'music.opus was never fetched');
    assert.ok(times.music >= times.firstDrawn, `music fetched at ${times.music} ms, first frame at ${times.firstDrawn} ms`);
    // No sound before a gesture: the page has not even made its AudioContext.
    assert.equal(await page.evaluate(() => Module.quorvel.audioContext()), null, 'audio before any gesture');
    assert.equal(await page.locator('#status').innerText(), 'Click or press a key for sound');
    // A click on an empty spot of the scene: no selection, but a gesture.
    await clickCanvas(page, [440, 500]);
    await poll(async () => (await page.locator('#status').innerText()) === '', 'the sound line gone');
    await poll(() => page.evaluate(() => !!Module.quorvel.audioNode()), 'the AudioWorklet');
    await watchAudioBlocks(page);
    await poll(() => page.evaluate(() => Module.quorvel.audioContext().state === 'running'), 'a running AudioContext');
    // Nothing else sounds after a click on an empty spot: what reaches the browser is the music.
    await poll(() => page.evaluate(() => window.audioBlocks.sounding > 5), 'the music reaching the browser');
    assert.equal(await page.evaluate(() => !!window.scriptProcessorMade), false, 'a ScriptProcessorNode');
  });

  await t.test('a click on a person selects it and shows the panel', async () => {
    await clickCanvas(page, personPlace(7));
    await poll(() => record.log.includes('Selected Person ID: 7 '), '"Selected Person ID: 7 "');
    await poll(async () => (await countNear(page, 880, 16, 400, 968, STAT_BAR, 2)) > 200, 'the person panel');
    await poll(async () => (await personPixels(page, personPlace(7), SELECTED_PERSON)) >= 150, 'person 7 in green');
  });

  await t.test('a drag to another bubble logs the membership lines', async () => {
    const from = await toPage(page, personPlace(12));
    const to = await toPage(page, BUBBLE_CENTRES[3]);
    await page.mouse.move(...from);
    await page.mouse.down();
    await sleep(100);
    await page.mouse.move(...to, { steps: 12 });
    await sleep(100);
    await page.mouse.up();
    await poll(() => record.log.includes('removing 2 from bub 2 with id 12'), 'the removing line');
    await poll(() => record.log.includes('adding 12 to bub 3 in slot 5'), 'the adding line');
    // Bubble 3 now holds six, person 12 (selected by the press) sixth on its ring.
    assert.ok(record.log.includes('Selected Person ID: 12 '));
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

  await t.test('Escape does nothing; Super+W stops the frames, leaves the last one and says so', async () => {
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
    await poll(async () => (await page.locator('#status').innerText()) === 'Stopped. Reload the page to play again.',
      'the stopped line');
  });

  await t.test('nothing in the console but the program\'s own lines', async () => {
    assert.deepEqual(record.pageErrors, []);
    assert.deepEqual(record.warning, []);
    // The selection lines are logs: no error line at all.
    assert.deepEqual(record.error, []);
  });
  await page.close();
});

test('in a smaller viewport the canvas shrinks, a click still lands on the right person, and the keys work', async () => {
  const { page, record } = await openPage(its.browser.context, its.server.url, { viewport: { width: 700, height: 600 } });
  await started(page, record);
  const box = await boxOf(page, '#canvas');
  assert.ok(box.width <= 700 && box.height <= 600 && Math.abs(box.width / box.height - 1.28) < 0.01,
    `canvas shown at ${box.width} x ${box.height}`);
  // Its pixels: the size shown (at a device pixel ratio of 1), the frame drawn at that scale.
  assert.deepEqual(await page.evaluate(() => [Module.canvas.width, Module.canvas.height]),
    [Math.round(box.width), Math.round(box.width * 1000 / 1280)]);

  // At this scale a person's disc is under 19 page pixels across.
  await clickCanvas(page, personPlace(16));
  await poll(() => record.log.includes('Selected Person ID: 16 '), '"Selected Person ID: 16 "');
  await clickCanvas(page, BUBBLE_CENTRES[1]);
  await poll(() => record.log.includes('Selected Bubble ID: 1 '), '"Selected Bubble ID: 1 "');

  const tap = async (key) => {
    await page.keyboard.down(key);
    await sleep(150);
    await page.keyboard.up(key);
  };
  // R: a new population, reported again.
  await tap('r');
  await poll(() => reportIn(record.log, 2), 'a second generation report');

  // Up held: the zoom grows past 0.85, so bubble 0 reaches beyond its rim; released, it eases back.
  const bubble = over(BUBBLE, BACKGROUND);
  await page.keyboard.down('ArrowUp');
  await poll(async () => near(await beyondRim(page), bubble), 'bubble 0 grown while Up is held');
  await page.keyboard.up('ArrowUp');
  await poll(async () => near(await beyondRim(page), BACKGROUND), 'bubble 0 back to its size');

  // F on a screen smaller than the frame (700 x 600): the whole page fills the
  // screen, the frame 1280 x 1000 letterboxed in it, all twenty people there;
  // F again: the page as it was.
  await tap('f');
  await poll(() => page.evaluate(() => document.fullscreenElement === document.documentElement), 'fullscreen');
  await poll(() => settled(page, 1), 'all twenty people in the letterboxed frame');
  assert.equal(await page.evaluate(() => Math.round(Module.canvas.width / Module.quorvel.canvasScale())), 1280);
  await tap('f');
  await poll(() => page.evaluate(([w]) => !document.fullscreenElement && Module.canvas.width === w, [Math.round(box.width)]),
    'the page again');
  await poll(() => settled(page, 1), 'the scene laid out for 1280 x 1000 again');
  await clickCanvas(page, personPlace(3));
  await poll(() => record.log.includes('Selected Person ID: 3 '), '"Selected Person ID: 3 " after fullscreen');
  await page.close();
});

test('keys with Ctrl are the browser\'s; F tapped within one frame still toggles fullscreen', async () => {
  const { page, record } = await openPage(its.browser.context, its.server.url);
  await started(page, record);
  const cdp = await its.browser.context.newCDPSession(page);
  const key = (type, k, modifiers = 0) => cdp.send('Input.dispatchKeyEvent', {
    type, modifiers, key: k, code: `Key${k.toUpperCase()}`, windowsVirtualKeyCode: k.toUpperCase().charCodeAt(0),
    ...(type === 'keyDown' && !modifiers ? { text: k } : {}),
  });
  // Ctrl+F, then R alone: once R's new population is reported, the frame after Ctrl+F has run.
  await key('rawKeyDown', 'Control', 2);
  await key('rawKeyDown', 'f', 2);
  await key('keyUp', 'f', 2);
  await key('keyUp', 'Control');
  await page.keyboard.press('r');
  await poll(() => reportIn(record.log, 2), 'the report after R');
  assert.equal(await fullscreen(page), false, 'Ctrl+F toggled fullscreen');

  // F down and up sent together, so that one frame sees both.
  await Promise.all([key('keyDown', 'f'), key('keyUp', 'f')]);
  await poll(() => fullscreen(page), 'fullscreen after a one-frame tap of F');
  // A screen that holds the frame (1400 x 1100): the canvas alone, drawn at the
  // screen's size, the scene laid out for it.
  const [w, h] = await page.evaluate(() => [screen.width, screen.height]);
  await poll(() => page.evaluate(([w, h]) => Module.canvas.width === w && Module.canvas.height === h, [w, h]),
    'the canvas at the screen\'s size');
  // Bubble 0's centre for that window: scene centre ((w - 400) / 2, h / 2) less 0.85 h / 4.
  const fullCentre = [Math.floor((w - 400) / 2) - 0.85 * h / 4, Math.floor(h / 2) - 0.85 * h / 4];
  await poll(async () => near(await pixel(page, ...fullCentre), over(BUBBLE, BACKGROUND)), 'bubble 0 laid out for the screen');
  await Promise.all([key('keyDown', 'f'), key('keyUp', 'f')]);
  await poll(async () => !(await fullscreen(page)), 'fullscreen off after a second tap');
  await page.close();
});

test('the page introduces itself: title, description, preview, icon, noscript, an accessible canvas', async () => {
  const page = await its.browser.context.newPage();
  const record = recordConsole(page);
  await page.goto(its.server.url);
  // Read once the program runs: its window must not take the page's title.
  await poll(() => reportIn(record.log), 'the generation report', 90);
  assert.match(await page.title(), /^Quorvel: .{20,}/);
  const meta = (selector) => page.locator(selector).getAttribute('content');
  assert.ok((await meta('meta[name="description"]')).length > 50);
  assert.ok(await meta('meta[property="og:title"]'));
  assert.ok(await meta('meta[property="og:description"]'));
  assert.match(await page.locator('#stage noscript').innerHTML(), /JavaScript/);
  // Built without its address, the page names no preview: Open Graph wants an absolute one.
  assert.equal(await page.locator('meta[property="og:image"]').count(), 0);
  // The icons, the preview and the manifest are there, of their types.
  const manifest = await page.locator('link[rel="manifest"]').getAttribute('href');
  const files = [[await page.locator('link[rel="icon"]').getAttribute('href'), 'image/svg+xml'],
    ['quorvel-preview.png', 'image/png'], ['quorvel-192.png', 'image/png'], ['quorvel-512.png', 'image/png']];
  for (const [url, type] of files) {
    const response = await page.request.get(new URL(url, its.server.url).href);
    assert.equal(response.status(), 200, url);
    assert.equal(response.headers()['content-type'], type, url);
  }
  const app = await (await page.request.get(new URL(manifest, its.server.url).href)).json();
  assert.equal(app.short_name, 'Quorvel');
  assert.ok(app.icons.some((i) => i.sizes === '512x512'));
  // The canvas takes the focus from the keyboard and says what it is.
  assert.equal(await page.locator('#canvas').getAttribute('tabindex'), '0');
  assert.match(await page.locator('#canvas').getAttribute('aria-label'), /Quorvel/);
  const described = await page.locator('#canvas').getAttribute('aria-describedby');
  assert.match(await page.locator(`#${described}`).textContent(), /bubble/);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'canvas');
  await page.close();
});

test('a missing or bad resource gives one warning line naming it, and the page plays on', async () => {
  const page = await its.browser.context.newPage();
  const record = recordConsole(page);
  // The packed resources as the page loader lists them: name, start, end.
  const loader = fs.readFileSync(path.join(DIST, 'quorvel.js'), 'utf8');
  const files = [...loader.matchAll(/"filename":\s*"([^"]+)",\s*"start":\s*(\d+),\s*"end":\s*(\d+)/g)]
    .map((m) => ({ name: m[1], start: Number(m[2]), end: Number(m[3]) }));
  assert.ok(files.some((f) => f.name === '/resources/button.wav'), 'packed resources not found in quorvel.js');
  // play.wav and the font go missing; button.wav loses its header; the music is not there.
  const changed = loader.replace('"/resources/play.wav"', '"/resources/gone-play.wav"')
    .replace('"/resources/consolab.ttf"', '"/resources/gone-consolab.ttf"');
  await page.route('**/quorvel.js', (route) => route.fulfill({ contentType: 'text/javascript', body: changed }));
  await page.route('**/index.html', async (route) => {
    const html = fs.readFileSync(path.join(DIST, 'index.html'), 'utf8');
    route.fulfill({ contentType: 'text/html', body: html.replace(/("quorvel\.js": )\d+/, `$1${Buffer.byteLength(changed)}`) });
  });
  await page.route('**/quorvel.data', (route) => {
    const data = fs.readFileSync(path.join(DIST, 'quorvel.data'));
    const button = files.find((f) => f.name === '/resources/button.wav');
    data.fill(0, button.start, button.start + 12);
    route.fulfill({ contentType: 'application/octet-stream', body: data });
  });
  await page.route('**/music.opus', (route) => route.fulfill({ status: 404, body: '' }));
  await page.goto(its.server.url + 'index.html');
  await started(page, record);
  const expected = ['resources/play.wav', 'resources/button.wav', 'resources/consolab.ttf', 'resources/music.wav'];
  // The program's lines; the browser's own about the refused fetch aside.
  const warnings = () => record.error.filter((l) => !l.startsWith('Failed to load resource'));
  await poll(() => warnings().length >= expected.length, 'four warnings');
  await sleep(500);
  assert.deepEqual(record.pageErrors, []);
  assert.equal(warnings().length, expected.length, `warnings: ${JSON.stringify(record.error)}`);
  for (const name of expected) {
    assert.equal(warnings().filter((l) => l.startsWith('WARNING: ') && l.includes(name)).length, 1, name);
  }
  assert.ok(warnings().some((l) => l.includes('music.opus: HTTP 404')), 'the music\'s warning names the fetch');
  // Clicks still work: Step forward without its cue.
  const before = await tickLine(page);
  await clickCanvas(page, [116, 969]);
  await poll(async () => (await tickLine(page)) !== before, 'the Tick line after Step forward');
  await page.close();
});

test('told its address at build time, the page names its preview absolutely', () => {
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'quorvel-page-'));
  try {
    for (const name of ['quorvel.js', 'quorvel.wasm', 'quorvel.data']) fs.writeFileSync(path.join(dir, name), 'x');
    const tool = (name) => execFileSync('sh', ['-c', `command -v ${name} || true`]).toString().trim();
    execFileSync('cmake', [`-DDIST=${dir}`, `-DSOURCE_DIR=${path.resolve(__dirname, '../..')}`, `-DGZIP=${tool('gzip')}`,
      '-DBROTLI=', `-DRSVG=${tool('rsvg-convert')}`, '-DWEB_URL=https://example.org/quorvel',
      '-P', path.resolve(__dirname, '../../cmake/web_page.cmake')]);
    const html = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
    assert.match(html, /<meta property="og:image" content="https:\/\/example\.org\/quorvel\/quorvel-preview\.png">/);
    assert.match(html, /<meta property="og:url" content="https:\/\/example\.org\/quorvel\/">/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
