// The page at rest: while only the people's wobble moves, the program runs on
// a timer at a tenth of the display's rate; any input brings every frame
// back before the program sees it, and two clicks that arrive within one
// frame both count.
'use strict';
const test = require('node:test');
const { launch, poll, servedBrowser } = require('./lib/page');
const { personPlace, recordConsole, started, toPage } = require('./lib/scene');

const its = servedBrowser(launch);
const method = (page) => page.evaluate(() => Browser.mainLoop.method);

test('at rest the page runs fewer frames, and input brings them back', async (t) => {
  const page = await its.browser.context.newPage();
  const record = recordConsole(page);
  await page.goto(its.server.url);
  await started(page, record);

  await t.test('settled and left alone: the frames come from a timer', async () => {
    await poll(async () => (await method(page)) === 'timeout', 'frames from the rest\'s timer');
  });

  await t.test('a pointer moving over the page brings every refresh back', async () => {
    await page.mouse.move(...(await toPage(page, [440, 500])));
    await poll(async () => (await method(page)) === 'rAF', 'frames at every refresh');
    await poll(async () => (await method(page)) === 'timeout', 'the timer again once the pointer rests');
  });

  await t.test('a double click sent at once, while at rest, counts twice', async () => {
    await poll(async () => (await method(page)) === 'timeout', 'frames from the rest\'s timer');
    const [x, y] = await toPage(page, personPlace(3));
    await page.evaluate(([x, y]) => {
      const canvas = document.getElementById('canvas');
      for (const type of ['mousemove', 'mousedown', 'mouseup', 'mousedown', 'mouseup']) {
        canvas.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, buttons: type === 'mousedown' ? 1 : 0, bubbles: true }));
      }
    }, [x, y]);
    await poll(() => record.log.filter((l) => l === 'Selected Person ID: 3 ').length === 2, 'person 3 selected twice');
  });
  await page.close();
});
