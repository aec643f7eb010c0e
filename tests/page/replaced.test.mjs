// A font file replaced in place (the same path, so the same face id) is drawn anew: its list
// row and the inspector show the new glyphs once the watcher's rescan has read it, in Chromium
// and in WebKitGTK, the engine of the window. The two versions of "Page Sans" Regular differ
// in the advance of spaces and digits: 500 units before, 700 after.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { measureFace } from './replaced_measure.mjs';
import { copyLibrary, fixtures, isolatedEnv, launchBrowser, openPage, startServer, tempDir } from './harness.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const newBytes = path.join(fixtures, 'page', 'replaced', 'PageSans-Regular.ttf');

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// A watched folder holding only Page Sans Regular, and that face's id.
async function serveOneFace() {
  const folder = copyLibrary(['PageSans-Regular.ttf']);
  const server = await startServer({ folders: [folder] });
  const { faces } = await server.invoke('snapshot');
  return { server, file: path.join(folder, 'PageSans-Regular.ttf'), id: faces[0].id };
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
    const first = JSON.parse(await run(''));
    assertDigits(first, 500, 'before');
    fs.copyFileSync(newBytes, file);
    const second = JSON.parse(await run(first.stamp));
    assertDigits(second, 700, 'after');
    assert.deepEqual(page.errors, []);
  } finally {
    await server.stop();
  }
});

test('WebKitGTK draws a font file replaced in place in its new glyphs', async () => {
  const { server, file, id } = await serveOneFace();
  try {
    const home = tempDir('kw-webkit-');
    const runtime = path.join(home, 'runtime');
    fs.mkdirSync(runtime, { mode: 0o700 });
    const env = { ...isolatedEnv(home), XDG_RUNTIME_DIR: runtime, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' };
    const out = execFileSync(
      'xvfb-run',
      ['-a', '/usr/bin/python3', path.join(here, 'webkit_replaced.py'), server.url, id, file, newBytes],
      { env, timeout: 120000 },
    ).toString();
    const result = JSON.parse(out.trim().split('\n').at(-1));
    assert.equal(result.error, undefined, out);
    assertDigits(result.before, 500, 'before');
    assertDigits(result.after, 700, 'after');
  } finally {
    await server.stop();
  }
});
