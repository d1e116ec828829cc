// WebKit, Safari's engine, as Debian ships it: WebKitWebDriver driving
// MiniBrowser over plain HTTP WebDriver calls, in an Xvfb of the test's own.
// The page object answers the calls tests/web/lib/scene.js makes (evaluate,
// mouse) as the Chromium and Firefox pages do.
'use strict';
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { poll } = require('./page');

const DRIVER = process.env.WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver';
const MINIBROWSER = process.env.MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Xvfb on a display number it picks itself (-displayfd): runs beside any other.
function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    child.on('error', () => reject(new Error('cannot start Xvfb: apt-get install xvfb')));
    child.on('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it listened`)));
    let out = '';
    child.stdio[3].on('data', (d) => {
      out += d;
      if (!/\n/.test(out)) return;
      child.removeAllListeners('exit');
      resolve({ display: `:${out.trim()}`, stop: () => new Promise((r) => { child.on('exit', r); child.kill(); }) });
    });
  });
}

async function launchWebKit() {
  for (const [file, pkg] of [[DRIVER, 'webkit2gtk-driver'], [MINIBROWSER, 'webkit2gtk-driver']]) {
    if (!fs.existsSync(file)) throw new Error(`${file} is missing: apt-get install ${pkg}`);
  }
  const xvfb = await startXvfb();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-webkit-'));
  const port = await freePort();
  const driver = spawn(DRIVER, [`--port=${port}`], {
    env: { ...process.env, DISPLAY: xvfb.display, HOME: home, XDG_RUNTIME_DIR: home, XDG_CACHE_HOME: home },
    stdio: 'ignore',
  });
  const base = `http://127.0.0.1:${port}`;
  async function call(method, where, body) {
    const response = await fetch(base + where, {
      method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${where}: ${answer.value && answer.value.message}`);
    return answer.value;
  }
  const stop = async () => {
    const ended = new Promise((r) => driver.on('exit', r));
    driver.kill();
    await ended;
    await xvfb.stop();
    fs.rmSync(home, { recursive: true, force: true });
  };
  let session;
  try {
    await poll(() => fetch(`${base}/status`).then((r) => r.ok, () => false), 'WebKitWebDriver to listen', 30);
    session = (await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } },
    })).sessionId;
    await call('POST', `/session/${session}/window/rect`, { width: 1400, height: 1100 });
  } catch (e) {
    await stop();
    throw e;
  }
  const at = (what) => `/session/${session}${what}`;
  const pointer = (action) => call('POST', at('/actions'), {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [action] }],
  });
  const page = {
    version: '',
    goto: (url) => call('POST', at('/url'), { url }),
    // As playwright's: a function and one argument, run in the page.
    evaluate: (fn, arg) => call('POST', at('/execute/sync'), {
      script: `return (${fn}).apply(null, arguments);`, args: arg === undefined ? [] : [arg],
    }),
    mouse: {
      move: (x, y) => pointer({ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport', duration: 0 }),
      down: () => pointer({ type: 'pointerDown', button: 0 }),
      up: () => pointer({ type: 'pointerUp', button: 0 }),
    },
    screenshot: async () => Buffer.from(await call('GET', at('/screenshot')), 'base64'),
  };
  return {
    page,
    close: async () => {
      await call('DELETE', at('')).catch(() => {});
      await stop();
    },
  };
}

module.exports = { launchWebKit };
