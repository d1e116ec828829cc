#!/usr/bin/env node
// Quorvel's page in headless chromium on this machine (software rendering),
// served by scripts/web's own server (precompressed files): frames per second
// over 10 s at rest and while playing at top speed, the main thread's busy
// time per frame, navigation to the first drawn frame on localhost, the bytes
// transferred before the first frame and in all, and on a line of 400 kbit/s
// (Chrome's Slow 3G profile: 2 s latency) when the progress bar and the first
// frame show. Each figure beside its goal. Run by hand after scripts/web --build-only:
//   (cd tests/web && npm ci) && node bench/web_measure.js [seconds] [--before DIST] [--start]
// --start: the start's figures alone.
// --before: another build's dist (an earlier commit built side by side, served
// by that commit's own server): the page at rest (renderer and GPU process CPU,
// main-thread time per frame) and the bytes of a repeat visit, before and after.
// The start: long tasks on the main thread, the CPU slowed 4x as Lighthouse's
// mobile run has it; and, once (cd bench/lighthouse && npm ci) has installed
// it, Lighthouse's mobile run itself (its four scores, total blocking time,
// long tasks, largest element), in Debian's chromium, beside --before's when given.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { DIST, serve, launch, poll } = require('../tests/web/lib/page');

const args = process.argv.slice(2);
const startOnly = args.includes('--start');
if (startOnly) args.splice(args.indexOf('--start'), 1);
const beforeAt = args.indexOf('--before');
const BEFORE = beforeAt >= 0 ? path.resolve(args.splice(beforeAt, 2)[1] || '') : null;
const SECONDS = Number(args[0] || 10);
// Lighthouse's mobile run slows the CPU this much (and a task over 50 ms blocks).
const SLOWDOWN = 4;
const LONG_TASK_MS = 50;

// Installed before the page's own scripts: times every frame the program runs
// (each is one requestAnimationFrame callback, or at rest a timer's) and notes
// the first drawing.
function instrument() {
  const raf = window.requestAnimationFrame.bind(window);
  const timer = window.setTimeout.bind(window);
  window.frameLog = [];
  const timed = (callback) => (...args) => {
    const start = performance.now();
    callback(...args);
    window.frameLog.push([start, performance.now() - start]);
  };
  window.requestAnimationFrame = (callback) => raf(timed(callback));
  window.setTimeout = (callback, ...rest) => timer(typeof callback === 'function' ? timed(callback) : callback, ...rest);
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    if (window.firstDrawn === undefined) window.firstDrawn = performance.now();
    return put.apply(this, args);
  };
}

// CPU seconds so far of the browser's renderer and GPU processes (the
// browser is a child of this node process), read from /proc.
function browserCpu() {
  const parent = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(pid), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch (e) { /* ended meanwhile */ }
  }
  const ours = (pid) => {
    for (let p = pid; p > 1 && parent.has(p); p = parent.get(p).ppid) if (p === process.pid) return true;
    return false;
  };
  const cpu = { renderer: 0, gpu: 0 };
  for (const [pid, { ticks }] of parent) {
    if (!ours(pid)) continue;
    let cmd = '';
    try { cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch (e) { continue; }
    if (cmd.includes('--type=renderer')) cpu.renderer += ticks / 100;
    else if (cmd.includes('--type=gpu-process')) cpu.gpu += ticks / 100;
  }
  return cpu;
}

async function taskSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value;
}

// Frames over the window: rate, our frame's own time, and all main-thread work per frame.
async function measure(page, cdp) {
  const startTask = await taskSeconds(cdp);
  const startCpu = browserCpu();
  const start = await page.evaluate(() => performance.now());
  await page.waitForTimeout(SECONDS * 1000);
  const end = await page.evaluate(() => performance.now());
  const endCpu = browserCpu();
  const endTask = await taskSeconds(cdp);
  const frames = await page.evaluate(([a, b]) => window.frameLog.filter(([t]) => t >= a && t < b), [start, end]);
  const own = frames.map(([, d]) => d).sort((a, b) => a - b);
  const mean = own.reduce((s, d) => s + d, 0) / own.length;
  return {
    fps: frames.length / ((end - start) / 1000),
    ownMean: mean,
    ownP95: own[Math.floor(own.length * 0.95)],
    busyPerFrame: ((endTask - startTask) * 1000) / frames.length,
    // The display's frame, 1/60 s, however many the program runs.
    busyPerRefresh: ((endTask - startTask) * 1000) / ((end - start) / 1000) / 60,
    renderer: (100 * (endCpu.renderer - startCpu.renderer) * 1000) / (end - start),
    gpu: (100 * (endCpu.gpu - startCpu.gpu) * 1000) / (end - start),
  };
}

// Bytes on the wire (headers and compressed bodies) of the page and what it
// fetched: before the first frame was drawn, and in all.
async function transferred(page) {
  return page.evaluate(() => {
    const entries = [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')];
    const files = entries.map((e) => ({ name: new URL(e.name).pathname.slice(1) || 'index.html', start: e.startTime,
      bytes: e.transferSize, body: e.encodedBodySize, decoded: e.decodedBodySize }));
    const sum = (list) => list.reduce((s, f) => s + f.bytes, 0);
    return { files, before: sum(files.filter((f) => f.start < window.firstDrawn)), all: sum(files) };
  });
}

// A fresh page on Chrome's Slow 3G line: when the progress bar was first
// painted and when the first frame was drawn, from the start of navigation.
async function slowLine(context, url) {
  const page = await context.newPage();
  await page.addInitScript(instrument);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  // A first visit: nothing from the cache the earlier visit filled.
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false, latency: 2000, downloadThroughput: 400e3 / 8, uploadThroughput: 400e3 / 8,
  });
  await page.goto(url, { waitUntil: 'commit' });
  await poll(() => page.evaluate(() => window.firstDrawn !== undefined), 'the first frame on the slow line', 180);
  const times = await page.evaluate(() => ({
    bar: (performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime,
    frame: window.firstDrawn,
  }));
  await page.close();
  return times;
}

// A page of `url` at rest: loaded, the opening zoom over, nothing pressed;
// with `sound`, the sound on first (a click on an empty spot). Measured alone in the browser.
async function atRest(context, url, sound) {
  const page = await context.newPage();
  await page.addInitScript(instrument);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(url);
  await poll(() => page.evaluate(() => window.firstDrawn !== undefined), 'the first frame', 60);
  const box = await page.locator('#canvas').boundingBox();
  if (sound) await page.mouse.click(box.x + 440 * box.width / 1280, box.y + 500 * box.height / 1000);
  await page.waitForTimeout(4000);
  const rest = await measure(page, cdp);
  await page.close();
  return rest;
}

// Bytes on the wire of a second visit (a new tab to the same address, the
// browser's cache kept), up to the first frame and the music.
async function repeatVisit(context, url) {
  for (let visit = 0; visit < 2; visit++) {
    const page = await context.newPage();
    await page.addInitScript(instrument);
    await page.goto(url);
    await poll(() => page.evaluate(() => window.firstDrawn !== undefined &&
      performance.getEntriesByType('resource').some((e) => e.name.endsWith('.opus') && e.responseEnd > 0)),
    'the first frame and the music', 60);
    const bytes = await transferred(page);
    await page.close();
    if (visit === 1) return bytes.all;
  }
}

// A fresh page with the CPU slowed SLOWDOWN times: the main thread's long
// tasks (over 50 ms) before the first frame and in the 15 s after it, and the
// blocking time after it (each task's part over 50 ms).
async function longTasks(context, url) {
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longTasks.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask', buffered: true });
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      if (window.firstDrawn === undefined) window.firstDrawn = performance.now();
      return put.apply(this, args);
    };
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: SLOWDOWN });
  await page.goto(url);
  await poll(() => page.evaluate(() => window.firstDrawn !== undefined), 'the first frame, slowed', 120);
  await page.waitForTimeout(15000);
  const { tasks, first } = await page.evaluate(() => ({ tasks: window.longTasks, first: window.firstDrawn }));
  await page.close();
  const after = tasks.filter(([t]) => t >= first).map(([, d]) => d);
  return {
    first,
    before: tasks.filter(([t]) => t < first).map(([, d]) => d),
    after,
    blocking: after.reduce((s, d) => s + Math.max(0, d - LONG_TASK_MS), 0),
  };
}

// Lighthouse's mobile run (its defaults: a mid-range phone, the CPU slowed 4x,
// a slow 4G line simulated) of `url` in Debian's chromium; null when
// bench/lighthouse has not been installed.
async function lighthouse(url) {
  const dir = path.join(__dirname, 'lighthouse', 'node_modules');
  if (!fs.existsSync(path.join(dir, 'lighthouse', 'core', 'index.js'))) return null;
  const { pathToFileURL } = require('node:url');
  const { default: run } = await import(pathToFileURL(path.join(dir, 'lighthouse', 'core', 'index.js')));
  const launcher = await import(pathToFileURL(path.join(dir, 'chrome-launcher', 'dist', 'index.js')));
  const chrome = await launcher.launch({
    chromePath: process.env.CHROMIUM || '/usr/bin/chromium',
    chromeFlags: ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-quic',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const { lhr } = await run(url, { port: chrome.port, output: 'json', logLevel: 'error' });
    const audit = (id) => lhr.audits[id] || {};
    const score = (id) => Math.round(100 * lhr.categories[id].score);
    const tasks = (audit('long-tasks').details || {}).items || [];
    const element = ((audit('largest-contentful-paint-element').details || {}).items || [])
      .flatMap((i) => (i.items || [i])).map((i) => i.node && i.node.selector).find(Boolean) || '';
    return {
      performance: score('performance'), accessibility: score('accessibility'),
      bestPractices: score('best-practices'), seo: score('seo'),
      tbt: audit('total-blocking-time').numericValue, lcp: audit('largest-contentful-paint').numericValue,
      fcp: audit('first-contentful-paint').numericValue, cls: audit('cumulative-layout-shift').numericValue,
      bootup: audit('bootup-time').numericValue, mainThread: audit('mainthread-work-breakdown').numericValue,
      longTasks: tasks.length, longest: Math.max(0, ...tasks.map((t) => t.duration)), element,
      failed: Object.values(lhr.audits).filter((a) => a.score !== null && a.score < 1 &&
        ['accessibility', 'best-practices', 'seo'].some((c) => lhr.categories[c].auditRefs.some((r) => r.id === a.id && r.weight > 0)))
        .map((a) => a.id),
    };
  } finally {
    await chrome.kill();
  }
}

function startRows(label, tasks, lh) {
  const ms = (list) => (list.length ? `${list.length} (longest ${Math.max(...list).toFixed(0)} ms)` : '0');
  const lines = [`  ${label.padEnd(6)} CPU slowed ${SLOWDOWN}x: long tasks before the first frame ${ms(tasks.before)}, ` +
    `after it ${ms(tasks.after)} (goal: 0), blocking after it ${tasks.blocking.toFixed(0)} ms; first frame at ` +
    `${(tasks.first / 1000).toFixed(1)} s`];
  if (lh) {
    lines.push(`         Lighthouse mobile: performance ${lh.performance} (goal: >= 95), accessibility ${lh.accessibility}, ` +
      `best practices ${lh.bestPractices}, SEO ${lh.seo}`);
    lines.push(`         total blocking time ${lh.tbt.toFixed(0)} ms (goal: < 200), ${lh.longTasks} long tasks ` +
      `(longest ${lh.longest.toFixed(0)} ms), boot-up ${(lh.bootup / 1000).toFixed(1)} s, main-thread work ` +
      `${(lh.mainThread / 1000).toFixed(1)} s, FCP ${(lh.fcp / 1000).toFixed(1)} s, LCP ${(lh.lcp / 1000).toFixed(1)} s` +
      `${lh.element ? ` (${lh.element})` : ''}, CLS ${lh.cls.toFixed(3)}`);
    if (lh.failed.length) lines.push(`         audits short of full marks: ${lh.failed.join(', ')}`);
  }
  return lines;
}

// The start, this build and (with --before) the other, each in a fresh browser.
async function start() {
  const builds = [['after', DIST, undefined]];
  if (BEFORE) {
    const ownServer = path.resolve(BEFORE, '../../scripts/web-server.py');
    builds.unshift(['before', BEFORE, fs.existsSync(ownServer) ? ownServer : undefined]);
  }
  const lines = [];
  for (const [name, dir, server] of builds) {
    const served = await serve({ dir, server });
    try {
      const browser = await launch();
      let tasks;
      try {
        tasks = await longTasks(browser.context, served.url);
      } finally {
        await browser.close();
      }
      lines.push(...startRows(name, tasks, await lighthouse(served.url)));
    } finally {
      await served.close();
    }
  }
  console.log('\nThe start:');
  for (const line of lines) console.log(line);
  if (!fs.existsSync(path.join(__dirname, 'lighthouse', 'node_modules'))) {
    console.log('  (Lighthouse: (cd bench/lighthouse && PUPPETEER_SKIP_DOWNLOAD=1 npm ci) first)');
  }
}

const MB = (n) => `${(n / 1e6).toFixed(3)} MB`;

function row(label, m) {
  return `${label.padEnd(26)} ${m.fps.toFixed(1).padStart(6)} fps   frame code ${m.ownMean.toFixed(2)} ms ` +
    `(p95 ${m.ownP95.toFixed(2)})   main thread busy ${m.busyPerFrame.toFixed(2)} ms/frame`;
}

async function main() {
  if (!fs.existsSync(path.join(DIST, 'quorvel.wasm'))) throw new Error('no build-web/dist: run scripts/web --build-only');
  if (startOnly) return start();
  const server = await serve();
  const browser = await launch();
  try {
    const page = await browser.context.newPage();
    // The browser already running, as when a link is opened; the page's first visit.
    await page.goto('about:blank');
    await page.waitForTimeout(500);
    await page.addInitScript(instrument);
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Performance.enable');

    await page.goto(server.url);
    await poll(() => page.evaluate(() => window.firstDrawn !== undefined), 'the first frame', 60);
    const firstDrawn = await page.evaluate(() => window.firstDrawn);
    // Sound on (a click on an empty spot), the opening zoom over.
    const box = await page.locator('#canvas').boundingBox();
    const at = (x, y) => [box.x + x * box.width / 1280, box.y + y * box.height / 1000];
    await page.mouse.click(...at(440, 500));
    await page.waitForTimeout(4000);
    const bytes = await transferred(page);

    const rest = await measure(page, cdp);
    await page.mouse.click(...at(332, 969)); // Play
    await page.mouse.click(...at(647, 969)); // speed slider to its top: a tick every frame
    await page.waitForTimeout(1000);
    const playing = await measure(page, cdp);

    await page.close();
    const slow = await slowLine(browser.context, server.url);

    const version = browser.context.browser() ? browser.context.browser().version() : '';
    console.log(`Quorvel in headless chromium ${version}, ${SECONDS} s per measurement`);
    console.log(row('at rest', rest) + `   (${rest.busyPerRefresh.toFixed(2)} ms per 1/60 s; goal: <= 4)`);
    console.log(row('playing at top speed', playing));
    console.log(`navigation to first drawn frame (localhost): ${firstDrawn.toFixed(0)} ms   (goal: <= 1000 ms)`);
    console.log(`bytes before the first frame: ${MB(bytes.before)}   (goal: <= 1 MB)`);
    console.log(`bytes in all: ${MB(bytes.all)}   (goal: <= 1.5 MB)`);
    for (const f of bytes.files) {
      console.log(`  ${f.name.padEnd(18)} ${String(f.decoded).padStart(9)} bytes, ${String(f.bytes).padStart(9)} ` +
        `on the wire, asked for ${f.start < firstDrawn ? 'before' : 'after'} the first frame`);
    }
    console.log(`400 kbit/s, 2 s latency: progress bar painted at ${(slow.bar / 1000).toFixed(1)} s ` +
      '(goal: <= 3 s), first frame at ' + `${(slow.frame / 1000).toFixed(1)} s (goal: <= 25 s)`);
  } finally {
    await browser.close();
    await server.close();
  }
  if (BEFORE) await compare();
  await start();
}

// The build given with --before beside this one, each in a fresh browser.
async function compare() {
  if (!fs.existsSync(path.join(BEFORE, 'quorvel.wasm'))) throw new Error(`${BEFORE} holds no built page`);
  // That build's own server, when it is a checkout's build-web/dist.
  const ownServer = path.resolve(BEFORE, '../../scripts/web-server.py');
  const builds = [['before', BEFORE, fs.existsSync(ownServer) ? ownServer : undefined], ['after', DIST, undefined]];
  const results = {};
  for (const [name, dir, server] of builds) {
    const served = await serve({ dir, server });
    const browser = await launch();
    try {
      const blank = await browser.context.newPage();
      await blank.goto('about:blank');
      results[name] = {
        quiet: await atRest(browser.context, served.url, false),
        sound: await atRest(browser.context, served.url, true),
        repeat: await repeatVisit(browser.context, served.url),
      };
      await blank.close();
    } finally {
      await browser.close();
      await served.close();
    }
  }
  const { before, after } = results;
  console.log(`\nAt rest, ${SECONDS} s each, before (${BEFORE}) and after (${DIST}):`);
  for (const [what, title] of [['quiet', 'no click yet, so no sound'], ['sound', 'sound on: the music plays']]) {
    console.log(`  ${title}:`);
    for (const [label, m] of [['before', before[what]], ['after', after[what]]]) {
      console.log(`    ${label.padEnd(6)} renderer ${m.renderer.toFixed(1).padStart(5)} % of a core   GPU process ` +
        `${m.gpu.toFixed(1).padStart(5)} %   main thread ${m.busyPerRefresh.toFixed(2)} ms per 1/60 s   ` +
        `program ${m.fps.toFixed(1)} frames/s`);
    }
    console.log(`    after / before: renderer ${(after[what].renderer / before[what].renderer).toFixed(2)}, ` +
      `main thread per 1/60 s ${(after[what].busyPerRefresh / before[what].busyPerRefresh).toFixed(2)}   (goal: each <= 0.33)`);
  }
  console.log(`Repeat visit (a second tab, the cache kept): before ${before.repeat} bytes, after ${after.repeat} bytes`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
