#!/usr/bin/env node
// docs/web.md's pictures of the page: loading on a slow line, a failure (opened
// as a file), a phone in portrait and in fullscreen on its side, a tablet in
// fullscreen upright, and a corner of the page on
// a screen at twice the density, drawn at the screen's pixels and, as before,
// stretched from 1280 x 1000, and the chart beside the canvas. Run by hand after
// scripts/web --build-only:  node tests/web/pictures.js [docs folder [chart]]
'use strict';
const path = require('node:path');
const { DIST, serve, launch, poll } = require('./lib/page');
const { recordConsole, started, clickCanvas, personPlace, toPage } = require('./lib/scene');

const DOCS = path.resolve(process.argv[2] || path.join(__dirname, '../../docs'));

async function main() {
  const server = await serve();
  // `chart` after the folder: that picture alone.
  if (process.argv[3] === 'chart') {
    try {
      await chartPicture(server);
    } finally {
      await server.close();
    }
    return;
  }
  const desktop = await launch({ viewport: { width: 1000, height: 860 } });
  const phone = await launch({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
  const dense = await launch({ viewport: { width: 1400, height: 1100 }, deviceScaleFactor: 2 });
  const tablet = await launch({ viewport: { width: 820, height: 1180 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
  try {
    let page = await desktop.context.newPage();
    const cdp = await desktop.context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false, latency: 400, downloadThroughput: 400e3 / 8, uploadThroughput: 400e3 / 8,
    });
    await page.goto(server.url, { waitUntil: 'commit' });
    await poll(async () => {
      const t = await page.locator('#progress').innerText().catch(() => '');
      const m = t.match(/([\d.]+) of ([\d.]+) MB/);
      return m && Number(m[1]) / Number(m[2]) > 0.4;
    }, 'the bar part of the way', 120);
    await page.screenshot({ path: path.join(DOCS, 'web-loading.png') });
    await page.close();

    page = await desktop.context.newPage();
    await page.goto(`file://${DIST}/index.html`);
    await poll(() => page.locator('#failure').isVisible(), 'the failure');
    await page.screenshot({ path: path.join(DOCS, 'web-failure.png') });
    await page.close();

    page = await desktop.context.newPage();
    let record = recordConsole(page);
    await page.goto(server.url);
    await started(page, record);
    await clickCanvas(page, personPlace(7));
    await poll(() => record.log.includes('Selected Person ID: 7 '), 'a selection');
    await page.screenshot({ path: path.join(DOCS, 'web.png') });
    await page.close();

    page = await phone.context.newPage();
    record = recordConsole(page);
    await page.goto(server.url);
    await started(page, record);
    await clickCanvas(page, personPlace(7));
    await poll(() => record.log.includes('Selected Person ID: 7 '), 'a selection');
    await page.screenshot({ path: path.join(DOCS, 'web-phone.png') });
    // On its side, in fullscreen: the whole frame, letterboxed, the page's buttons beside it.
    await page.setViewportSize({ width: 844, height: 390 });
    await page.getByRole('button', { name: 'Fullscreen (F)' }).tap();
    await poll(() => page.evaluate(() => document.fullscreenElement === document.documentElement), 'fullscreen');
    await poll(() => page.evaluate(() => Math.abs(document.getElementById('canvas').getBoundingClientRect().height - 390) < 1),
      'the canvas as high as the screen');
    await page.waitForTimeout(500);
    await page.screenshot({ path: path.join(DOCS, 'web-phone-fullscreen.png') });
    await page.close();

    // A tablet held upright, in fullscreen: the frame whole, the page's buttons under it.
    page = await tablet.context.newPage();
    record = recordConsole(page);
    await page.goto(server.url);
    await started(page, record);
    await page.getByRole('button', { name: 'Fullscreen (F)' }).tap();
    await poll(() => page.evaluate(() => document.fullscreenElement === document.documentElement), 'fullscreen');
    await page.touchscreen.tap(...(await toPage(page, personPlace(7))));
    await poll(() => record.log.includes('Selected Person ID: 7 '), 'a selection');
    await page.waitForTimeout(500);
    await page.screenshot({ path: path.join(DOCS, 'web-tablet-fullscreen.png'), scale: 'css' });
    await page.close();

    // The same corner twice: the canvas at the device's pixels, and the canvas held
    // at 1280 x 1000 (the page told a pixel ratio of 1) for the browser to stretch.
    for (const [name, ratio] of [['web-density-2x.png', 0], ['web-density-stretched.png', 1]]) {
      page = await dense.context.newPage();
      if (ratio) await page.addInitScript((r) => Object.defineProperty(window, 'devicePixelRatio', { get: () => r }), ratio);
      record = recordConsole(page);
      await page.goto(server.url);
      await started(page, record);
      const canvas = await page.locator('#canvas').boundingBox();
      await page.screenshot({ path: path.join(DOCS, name), clip: { x: canvas.x, y: canvas.y + 20, width: 320, height: 190 } });
      await page.close();
    }
    await chartPicture(server);
  } finally {
    await desktop.close();
    await phone.close();
    await dense.close();
    await tablet.close();
    await server.close();
  }
}

// The chart beside the canvas: a shared session with two moves, unfolded to
// tick 150, bubble 1 (which person 3 joins at tick 60) selected.
async function chartPicture(server) {
  const wide = await launch({ viewport: { width: 1920, height: 1000 } });
  try {
    const page = await wide.context.newPage();
    await page.goto(`${server.url}?seed=42&moves=0.12.3,60.3.1&tick=150`);
    await poll(() => page.evaluate(() => Module.quorvel && Module.quorvel.state && !!Module.quorvel.state()), 'the program', 90);
    await page.evaluate(() => { Module.quorvel.speed(1); Module.quorvel.selectBubble(1); });
    await poll(() => page.evaluate(() => { const s = Module.quorvel.state(); return s.tick === 150 && !s.playing; }),
      'the session at tick 150', 90);
    await page.waitForTimeout(600);
    await page.screenshot({ path: path.join(DOCS, 'web-chart.png'), clip: { x: 1080, y: 0, width: 840, height: 330 } });
    await page.close();
  } finally {
    await wide.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
