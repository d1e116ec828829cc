// Shared by the browser tests and bench/web_measure.js: serves build-web/dist
// on 127.0.0.1 and opens it in Debian's chromium, headless.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { chromium } = require('playwright-core');

const DIST = path.resolve(__dirname, '../../../build-web/dist');

const SERVER = path.resolve(__dirname, '../../../scripts/web-server.py');

// scripts/web's own server, on a free port: the precompressed files (.br, .gz)
// to a browser that takes them, as a static server set up for them sends them.
// `options`: more of its command-line options; `server`: another version of it;
// `keepErrors`: its standard error kept for `errors()` rather than passed on.
function serve({ dir = DIST, options = [], server = SERVER, keepErrors = false } = {}) {
  const child = spawn('python3', [server, '--port', '0', ...options, dir],
    { stdio: ['ignore', 'pipe', keepErrors ? 'pipe' : 'inherit'] });
  let errors = '';
  if (keepErrors) child.stderr.on('data', (chunk) => { errors += chunk; });
  return new Promise((resolve, reject) => {
    let out = '';
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`web-server.py ended (${code}) before it listened`)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/(http:\/\/\S+\/)/);
      if (!m) return;
      child.removeAllListeners('exit');
      resolve({
        url: m[1],
        pid: child.pid,
        errors: () => errors,
        close: () => new Promise((r) => {
          child.on('exit', () => r());
          child.kill();
        }),
      });
    });
  });
}

// Flags that keep chromium off the network this machine does not have.
// `device`: other page settings, such as a phone's viewport and touch.
async function launch(device = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1400, height: 1100 },
    // The page's offline copy would answer in place of the tests' routes: on only where asked for.
    serviceWorkers: 'block',
    ...device,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

// Polls fn until it returns a truthy value; that value, or an error after `seconds`.
async function poll(fn, what, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A PulseAudio server of the test's own with a null sink, which takes the
// samples and drops them: Firefox's AudioContext runs only with a device, and
// the machine may have no sound card. Null when pulseaudio cannot start.
async function startPulse(dir) {
  const socket = path.join(dir, 'pulse.sock');
  const child = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit',
    '--use-pid-file=no', '-L', 'module-null-sink',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`],
  { env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir }, stdio: 'ignore' });
  const ended = new Promise((r) => child.on('exit', r));
  child.on('error', () => {});
  try {
    await poll(() => fs.existsSync(socket) || child.exitCode !== null, 'PulseAudio\'s socket', 15);
  } catch (e) {
    child.kill();
  }
  if (!fs.existsSync(socket)) return null;
  return { server: `unix:${socket}`, stop: () => { child.kill(); return ended; } };
}

// Debian's firefox-esr, headless, driven over WebDriver BiDi (puppeteer-core).
async function launchFirefox() {
  const puppeteer = require('puppeteer-core');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-firefox-'));
  const pulse = await startPulse(dir);
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: path.join(dir, 'profile'),
    env: { ...process.env, HOME: dir, ...(pulse ? { PULSE_SERVER: pulse.server } : {}) },
    defaultViewport: { width: 1400, height: 1100 },
    extraPrefsFirefox: {
      'app.update.enabled': false,
      'browser.safebrowsing.malware.enabled': false,
      'browser.safebrowsing.phishing.enabled': false,
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
    },
  });
  const close = async () => {
    await browser.close();
    if (pulse) await pulse.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return { browser, close };
}

// One test file's server alone, for files that start their browsers themselves: `its.server`.
function served() {
  const test = require('node:test');
  const its = {};
  test.before(async () => {
    if (!fs.existsSync(path.join(DIST, 'quorvel.wasm'))) {
      throw new Error('build-web/dist is missing: run scripts/web --build-only');
    }
    its.server = await serve();
  });
  test.after(async () => {
    if (its.server) await its.server.close();
  });
  return its;
}

// One test file's server and browser, started before its tests and closed after
// them: `its.server` and `its.browser` once the tests run.
function servedBrowser(start = launch) {
  const test = require('node:test');
  const its = served();
  test.before(async () => {
    its.browser = await start();
  });
  test.after(async () => {
    if (its.browser) await its.browser.close();
  });
  return its;
}

module.exports = { DIST, serve, launch, launchFirefox, poll, served, servedBrowser };
