// A font file replaced in place (the same path, so the same face id) is drawn anew: its list
// row and the inspector show the new glyphs once the watcher's rescan has read it, in Chromium
// and in WebKitGTK, the engine of the window. The two versions of "Page Sans" Regular differ
// in the advance of spaces and digits: 500 units before, 700 after.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { measureFace } from './replaced_measure.mjs';
import { copyLibrary, fixtures, launchBrowser, openPage, runInWebKit, startServer } from '../harness.mjs';
import { startXvfb } from '../xvfb.mjs';

const newBytes = path.join(fixtures, 'page', 'replaced', 'PageSans-Regular.ttf');

let browser;
let xvfb;
before(async () => {
  browser = await launchBrowser();
  xvfb = await startXvfb();
});
after(async () => {
  xvfb?.stop();
  await browser?.close();
});

// A watched folder holding only Page Sans Regular, and that face's id.
async function serveOneFace() {
  const folder = copyLibrary(['PageSans-Regular.ttf']);
  const server = await startServer({ folders: [folder] });
  const { faces } = await server.invoke('snapshot');
  const [{ id, stamp }] = faces;
  return { server, file: path.join(folder, 'PageSans-Regular.ttf'), id, stamp };
}

// The sample "0123" is four digits of `units` each: its width at each measured size, give or
// take the pixel each glyph edge may be moved to.
function assertDigits(measured, units, when) {
  assert.equal(measured.error, undefined, JSON.stringify(measured));
  for (const place of ['row', 'line']) {
    const { width, size } = measured[place];
    const expected = (4 * units * size) / 1000;
    assert.ok(Math.abs(width - expected) <= 4, `${when}, ${place}: ${width} px, not ${expected}`);
  }
}

test('Chromium draws a font file replaced in place in its new glyphs', async () => {
  const { server, file, id } = await serveOneFace();
  try {
    const page = await openPage(browser, server);
    const run = (stamp) => page.evaluate(measureFace, { faceId: id, stamp });
    const first = await run('');
    assertDigits(first, 500, 'before');
    fs.copyFileSync(newBytes, file);
    const second = await run(first.stamp);
    assertDigits(second, 700, 'after');
    assert.deepEqual(page.errors, []);
  } finally {
    await server.stop();
  }
});

test('WebKitGTK draws a font file replaced in place in its new glyphs', async () => {
  const { server, file, id, stamp } = await serveOneFace();
  try {
    // The file is replaced as soon as the first measure returns, while the second waits for
    // the page to show a file of another stamp.
    const steps = [
      [measureFace, { faceId: id, stamp: '' }],
      [measureFace, { faceId: id, stamp }],
    ];
    const afterStep = (index) => index === 0 && fs.copyFileSync(newBytes, file);
    const { results } = await runInWebKit(server.url, xvfb.display, steps, { afterStep });
    assertDigits(results[0], 500, 'before');
    assertDigits(results[1], 700, 'after');
  } finally {
    await server.stop();
  }
});
