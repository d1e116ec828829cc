// Sound where the page has no AudioWorklet, as over plain http from another
// machine (no secure context): made absent here before the page loads, on
// 127.0.0.1. The mix still sounds, as buffers queued on the audio clock, and
// the console stays quiet. And a first click anywhere, the title line too, starts it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, poll, servedBrowser } = require('./lib/page');
const { clickCanvas, personPlace, recordConsole, started, sleep, watchAudioBlocks } = require('./lib/scene');

// Before the page's own scripts: no worklet, and every buffer the page starts counted.
function withoutWorklet() {
  delete window.AudioWorkletNode;
  delete window.AudioWorklet;
  delete BaseAudioContext.prototype.audioWorklet;
  window.played = { all: 0, sounding: 0 };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    if (this.buffer) {
      window.played.all++;
      const sounding = (c) => this.buffer.getChannelData(c).some((v) => v !== 0);
      if (sounding(0) || sounding(1)) window.played.sounding++;
    }
    return start.apply(this, args);
  };
}

const its = servedBrowser(launch);

test('without an AudioWorklet the mix still sounds', async (t) => {
  const page = await its.browser.context.newPage();
  await page.addInitScript(withoutWorklet);
  const record = recordConsole(page);
  await page.goto(its.server.url);
  await started(page, record);
  assert.equal(await page.evaluate(() => typeof AudioWorkletNode), 'undefined');

  await t.test('the first click starts the music, as buffers of the same mix', async () => {
    await clickCanvas(page, [440, 500]);
    await poll(() => page.evaluate(() => Module.quorvel.audioRoute() === 'buffers'), 'the buffer queue');
    await poll(() => page.evaluate(() => Module.quorvel.audioContext().state === 'running'), 'a running AudioContext');
    await poll(() => page.evaluate(() => window.played.sounding > 5), 'the music played');
    assert.equal(await page.locator('#status').innerText(), '');
  });

  await t.test('the queue keeps going through a click on a person and its cue', async () => {
    await clickCanvas(page, personPlace(3));
    await poll(() => record.log.includes('Selected Person ID: 3 '), '"Selected Person ID: 3 "');
    const before = await page.evaluate(() => window.played.all);
    await poll(async () => (await page.evaluate(() => window.played.all)) > before + 5, 'more blocks queued');
  });

  await t.test('no warning or error in the console', async () => {
    await sleep(300);
    assert.deepEqual(record.pageErrors, []);
    assert.deepEqual(record.warning, []);
    assert.deepEqual(record.error, []);
  });
  await page.close();
});

// The first gesture anywhere on the page lets it sound: a click on the title
// line, away from the canvas and every control.
test('a first click on the title line starts the sound', async () => {
  const page = await its.browser.context.newPage();
  const record = recordConsole(page);
  await page.goto(its.server.url);
  await started(page, record);
  assert.equal(await page.locator('#status').innerText(), 'Click or press a key for sound');
  await page.locator('h1').click();
  await poll(() => page.evaluate(() => Module.quorvel.audioRoute() === 'worklet'), 'the AudioWorklet');
  await poll(() => page.evaluate(() => Module.quorvel.audioContext().state === 'running'), 'a running AudioContext');
  await watchAudioBlocks(page);
  await poll(() => page.evaluate(() => window.audioBlocks.sounding > 5), 'the music reaching the browser');
  assert.equal(await page.locator('#status').innerText(), '');
  await page.close();
});
