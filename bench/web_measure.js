#!/usr/bin/env node
// Quorvel's page in headless chromium on this machine (software rendering):
// frames per second over 10 s at rest and while playing at top speed, the main
// thread's busy time per frame, navigation to the first drawn frame on
// localhost, and the bytes the page transfers with gzip as a static server
// applies it. Run by hand after scripts/web --build-only:
//   (cd tests/web && npm ci) && node bench/web_measure.js [seconds]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { DIST, serve, launch, poll } = require('../tests/web/lib/page');

const SECONDS = Number(process.argv[2] || 10);

// Installed before the page's own scripts: times every frame the program runs
// (each is one requestAnimationFrame callback) and notes the first drawing.
function instrument() {
  const raf = window.requestAnimationFrame.bind(window);
  window.frameLog = [];
  window.requestAnimationFrame = (callback) => raf((stamp) => {
    const start = performance.now();
    callback(stamp);
    window.frameLog.push([start, performance.now() - start]);
  });
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    if (window.firstDrawn === undefined) window.firstDrawn = performance.now();
    return put.apply(this, args);
  };
}

async function taskSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value;
}

// Frames over the window: rate, our frame's own time, and all main-thread work per frame.
async function measure(page, cdp) {
  const startTask = await taskSeconds(cdp);
  const start = await page.evaluate(() => performance.now());
  await page.waitForTimeout(SECONDS * 1000);
  const end = await page.evaluate(() => performance.now());
  const endTask = await taskSeconds(cdp);
  const frames = await page.evaluate(([a, b]) => window.frameLog.filter(([t]) => t >= a && t < b), [start, end]);
  const own = frames.map(([, d]) => d).sort((a, b) => a - b);
  const mean = own.reduce((s, d) => s + d, 0) / own.length;
  return {
    fps: frames.length / ((end - start) / 1000),
    ownMean: mean,
    ownP95: own[Math.floor(own.length * 0.95)],
    busyPerFrame: ((endTask - startTask) * 1000) / frames.length,
  };
}

function row(label, m) {
  return `${label.padEnd(26)} ${m.fps.toFixed(1).padStart(6)} fps   frame code ${m.ownMean.toFixed(2)} ms ` +
    `(p95 ${m.ownP95.toFixed(2)})   main thread busy ${m.busyPerFrame.toFixed(2)} ms/frame`;
}

async function main() {
  if (!fs.existsSync(path.join(DIST, 'quorvel.wasm'))) throw new Error('no build-web/dist: run scripts/web --build-only');
  const server = await serve({ gzip: true });
  const browser = await launch();
  try {
    const page = await browser.context.newPage();
    // The browser already running, as when a link is opened; the page's first visit.
    await page.goto('about:blank');
    await page.waitForTimeout(500);
    await page.addInitScript(instrument);
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Performance.enable');
    await cdp.send('Network.enable');
    const transfers = new Map();
    cdp.on('Network.responseReceived', (e) => transfers.set(e.requestId, { url: e.response.url }));
    cdp.on('Network.loadingFinished', (e) => {
      if (transfers.has(e.requestId)) transfers.get(e.requestId).bytes = e.encodedDataLength;
    });

    await page.goto(server.url);
    await poll(() => page.evaluate(() => window.firstDrawn !== undefined), 'the first frame', 60);
    const firstDrawn = await page.evaluate(() => window.firstDrawn);
    // Sound on (a click on an empty spot), the opening zoom over.
    const box = await page.locator('#canvas').boundingBox();
    const at = (x, y) => [box.x + x * box.width / 1280, box.y + y * box.height / 1000];
    await page.mouse.click(...at(440, 500));
    await page.waitForTimeout(4000);

    const rest = await measure(page, cdp);
    await page.mouse.click(...at(332, 969)); // Play
    await page.mouse.click(...at(647, 969)); // speed slider to its top: a tick every frame
    await page.waitForTimeout(1000);
    const playing = await measure(page, cdp);

    let total = 0;
    const files = [];
    for (const { url, bytes } of transfers.values()) {
      if (bytes === undefined) continue;
      total += bytes;
      const name = decodeURIComponent(new URL(url).pathname).replace(/^\/$/, '/index.html').slice(1);
      const raw = fs.statSync(path.join(DIST, name)).size;
      files.push(`  ${name.padEnd(14)} ${String(raw).padStart(9)} bytes, ${String(bytes).padStart(9)} transferred ` +
        `(gzip -6: ${zlib.gzipSync(fs.readFileSync(path.join(DIST, name)), { level: 6 }).length})`);
    }

    const version = browser.context.browser() ? browser.context.browser().version() : '';
    console.log(`Quorvel in headless chromium ${version}, ${SECONDS} s per measurement`);
    console.log(row('at rest', rest));
    console.log(row('playing at top speed', playing));
    console.log(`navigation to first drawn frame: ${firstDrawn.toFixed(0)} ms`);
    console.log(`transferred with gzip: ${total} bytes (${(total / 1048576).toFixed(2)} MiB)`);
    for (const f of files) console.log(f);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
