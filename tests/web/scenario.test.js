// A page session is its seed and its moves: the page replays a lab run tick
// for tick (its bubbles as the lab's bubbles.csv has them), a shared link
// reproduces a session with two drags in Chromium and in Firefox, a saved
// session runs in the lab with the same numbers, and a scenario the page
// cannot use is said so, with the plain seed started.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch, launchFirefox, poll, served } = require('./lib/page');
const { BUBBLE_CENTRES, recordConsole, started, toPage, personPlace, sleep } = require('./lib/scene');

const LAB = path.resolve(__dirname, '../../build/quorvel-lab');
const its = served();
let chromium = null;
let firefox = null;
test.before(async () => {
  chromium = await launch();
  firefox = await launchFirefox();
});
test.after(async () => {
  if (chromium) await chromium.close();
  if (firefox) await firefox.close();
});

// Null until the program runs (its calls exist before the runtime is ready).
const state = (page) => page.evaluate(() => {
  try {
    return Module.quorvel.state();
  } catch (e) {
    return null;
  }
});
const history = (page) => page.evaluate(() => Module.quorvel.history(0).map((r) => r.row));

// The lab's runs: bubbles.csv's rows of one condition and seed, without those two fields.
function labRows(dir, condition, seed) {
  const prefix = `${condition},${seed},`;
  return fs.readFileSync(path.join(dir, 'bubbles.csv'), 'utf8').split('\n')
    .filter((l) => l.startsWith(prefix)).map((l) => l.slice(prefix.length));
}
function runLab(file, dir, extra = []) {
  execFileSync(LAB, ['run', file, '--out', dir, '-j', '1', ...extra], { stdio: ['ignore', 'ignore', 'pipe'] });
}

// Played at full speed up to the link's tick, where it stops.
async function unfolded(page, tick) {
  await poll(async () => {
    const s = await state(page);
    return s && s.tick === tick && !s.playing;
  }, `the session paused at tick ${tick}`, 90);
}

test('the page replays a lab run tick for tick: three conditions, two seeds', async (t) => {
  if (!fs.existsSync(LAB)) {
    t.skip('no Linux build to compare with (build/quorvel-lab)');
    return;
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-scenario-'));
  const experiment = `seeds = "7,11"
ticks = 30
every = 1

[[condition]]
name = "control"

[[condition]]
name = "moves"
[[condition.intervention]]
tick = 0
move = { person = 4, bubble = 1 }
[[condition.intervention]]
tick = 9
move = { person = 14, bubble = 1 }

[[condition]]
name = "wide"
parameters = { peer_factor = [0.4, 1.6] }
[[condition.intervention]]
tick = 6
regenerate = true
[[condition.intervention]]
tick = 12
move = { person = 19, bubble = 0 }
`;
  fs.writeFileSync(path.join(dir, 'study.toml'), experiment);
  runLab(path.join(dir, 'study.toml'), path.join(dir, 'out'));
  for (const condition of ['control', 'moves', 'wide']) {
    for (const seed of [7, 11]) {
      const page = await chromium.context.newPage();
      const record = recordConsole(page);
      await page.route('**/study.toml', (route) => route.fulfill({ body: experiment, contentType: 'text/plain' }));
      await page.goto(`${its.server.url}?experiment=study.toml&condition=${condition}&seed=${seed}&tick=30`);
      await poll(() => state(page), 'the program', 90);
      await page.evaluate(() => Module.quorvel.speed(1));
      await unfolded(page, 30);
      assert.deepEqual(await history(page), labRows(path.join(dir, 'out'), condition, seed), `${condition}, seed ${seed}`);
      assert.deepEqual(record.pageErrors, []);
      await page.close();
    }
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

// A drag as a hand makes it: press on the person, move over the bubble, release.
async function drag(page, from, to) {
  const a = await toPage(page, from);
  const b = await toPage(page, to);
  await page.mouse.move(...a);
  await page.mouse.down();
  await sleep(100);
  await page.mouse.move(...b, { steps: 12 });
  await sleep(100);
  await page.mouse.up();
}
async function stepTo(page, tick) {
  for (let s = await state(page); s.tick < tick; s = await state(page)) {
    const before = s.tick;
    await page.evaluate(() => Module.quorvel.step());
    await poll(async () => (await state(page)).tick > before, 'a step');
  }
}

test('a shared session with two drags unfolds the same in Chromium and Firefox; saved, the lab runs it', async (t) => {
  const page = await chromium.context.newPage();
  const record = recordConsole(page);
  await page.goto(`${its.server.url}?seed=42`);
  await started(page, record);
  await drag(page, personPlace(12), BUBBLE_CENTRES[3]);
  await poll(() => record.log.includes('adding 12 to bub 3 in slot 5'), 'the first drop');
  await stepTo(page, 5);
  // Clicks between ticks draw their cues' pitches from a generator of their own.
  await page.evaluate(() => { Module.quorvel.selectBubble(2); Module.quorvel.selectPerson(9); });
  await drag(page, personPlace(3), BUBBLE_CENTRES[1]);
  await poll(async () => (await state(page)).moves === '0.12.3,5.3.1', 'the second drop among the moves');
  await stepTo(page, 9);
  const session = await history(page);
  assert.equal(session.length, 4 * 10);

  const link = await poll(() => page.evaluate(() => {
    const href = document.getElementById('share').href;
    return new URL(href).search === '?seed=42&moves=0.12.3,5.3.1&tick=9' && href;
  }), 'the Share link naming the seed, the moves and the tick');

  await t.test('the chart says the same in words; under the controls when asked for', async () => {
    // No room beside a full-size canvas in this window: the chart comes with its button.
    assert.equal(await page.evaluate(() => document.getElementById('chart-box').hidden), true);
    await page.focus('#chart-button');
    await page.keyboard.press('Enter');
    await poll(() => page.evaluate(() => /^Consensus at tick 9: bubble 0 \d\.\d\d, bubble 1 /.test(
      document.getElementById('chart-text').textContent)), 'the chart\'s text');
    const box = await page.evaluate(() => {
      const r = document.getElementById('chart').getBoundingClientRect();
      return { width: r.width, height: r.height };
    });
    assert.ok(box.width > 100 && box.height > 50, `the chart is ${box.width} x ${box.height}`);
  });

  for (const [name, open] of [
    ['Chromium', () => chromium.context.newPage()],
    ['Firefox', () => firefox.browser.newPage()],
  ]) {
    await t.test(`the link in ${name}`, async () => {
      const other = await open();
      await other.goto(link);
      await poll(() => state(other), 'the program', 90);
      await unfolded(other, 9);
      assert.deepEqual(await history(other), session);
      assert.equal((await state(other)).moves, '0.12.3,5.3.1');
      await other.close();
    });
  }

  await t.test('Save as experiment, reached by the keyboard, runs in the lab to the same numbers', async (t2) => {
    if (!fs.existsSync(LAB)) {
      t2.skip('no Linux build to run it (build/quorvel-lab)');
      return;
    }
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-saved-'));
    await page.focus('#save-experiment');
    const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
    assert.equal(download.suggestedFilename(), 'quorvel-session-42.toml');
    const file = path.join(dir, 'session.toml');
    await download.saveAs(file);
    assert.match(fs.readFileSync(file, 'utf8'), /^seeds = "42"$/m);
    runLab(file, path.join(dir, 'out'), ['--every', '1']);
    assert.deepEqual(labRows(path.join(dir, 'out'), 'session', 42), session);
    fs.rmSync(dir, { recursive: true, force: true });
  });
  await page.close();
});

test('a scenario the page cannot use is said so, and the plain seed starts', async () => {
  for (const [query, said] of [
    ['?seed=42&moves=5.25.1', 'moves: move 1 names person 25; there are 20 (0-19)'],
    ['?seed=42&moves=5.2.1;7.1.1', 'moves: move 1 is not tick.person.bubble'],
    ['?seed=42&experiment=http://example.com/study.toml', 'the experiment file must come from this site'],
    ['?seed=42&experiment=missing.toml', '/missing.toml answered 404'],
  ]) {
    const page = await chromium.context.newPage();
    await page.goto(its.server.url + query);
    await poll(() => page.evaluate((s) => document.getElementById('status').textContent.includes(s), said),
      `"${said}" for ${query}`, 90);
    const s = await state(page);
    assert.equal(s.seed, 42);
    assert.equal(s.moves, '');
    assert.equal(s.replaying, false);
    await page.close();
  }
});
