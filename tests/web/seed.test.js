// The same seed gives the same people in the browser as on Linux: the page's
// clock is set so that start-up seeds with 1700000000 (the program seeds with
// the clock's seconds), or the link names the seed (?seed=42), and the
// generation report it prints must equal, line for line, what the Linux
// build's generation_report prints for that seed.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch, poll, servedBrowser } = require('./lib/page');
const { recordConsole, reportIn } = require('./lib/scene');

const SEED = 1700000000;
const REPORT_TOOL = path.resolve(__dirname, '../../build/generation_report');

const its = servedBrowser(launch);

test('a seed gives the same generation report as on Linux', async (t) => {
  if (!fs.existsSync(REPORT_TOOL)) {
    t.skip('no Linux build to compare with (build/generation_report)');
    return;
  }
  // Its first line names the seed; then the report as the program prints it.
  const linux = execFileSync(REPORT_TOOL, [String(SEED)]).toString().split('\n');
  assert.equal(linux[0], `seed ${SEED}`);
  const expected = linux.slice(1, 25);

  const page = await its.browser.context.newPage();
  // time() is the only reader of Date.now in the page: frozen at the seed.
  await page.addInitScript((seconds) => { Date.now = () => seconds * 1000; }, SEED);
  const record = recordConsole(page);
  await page.goto(its.server.url);
  await poll(() => reportIn(record.log), 'the generation report', 90);
  assert.deepEqual(record.log.slice(0, 24), expected);
  await page.close();
});

test('?seed=42 gives the people Linux gives for seed 42', async (t) => {
  if (!fs.existsSync(REPORT_TOOL)) {
    t.skip('no Linux build to compare with (build/generation_report)');
    return;
  }
  const linux = execFileSync(REPORT_TOOL, ['42']).toString().split('\n');
  assert.equal(linux[0], 'seed 42');
  const page = await its.browser.context.newPage();
  const record = recordConsole(page);
  await page.goto(`${its.server.url}?seed=42`);
  await poll(() => reportIn(record.log), 'the generation report', 90);
  assert.deepEqual(record.log.slice(0, 24), linux.slice(1, 25));
  await page.close();
});
