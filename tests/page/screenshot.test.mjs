// The screenshot that software centres show for Kernwell: the page at the window's initial
// size on the fixture library, written to <build>/screenshots/main.png at the size the
// AppStream metainfo (data/org.kernwell.kernwell.metainfo.xml.in) declares for it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, copyLibrary, launchBrowser, openPage, startServer } from './harness.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const metainfo = fs.readFileSync(path.join(here, '../../data/org.kernwell.kernwell.metainfo.xml.in'), 'utf8');

let server;
let browser;

before(async () => {
  server = await startServer({ folders: [copyLibrary()] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the screenshot shows the library without errors, at the declared size', async () => {
  const [, width, height] = /<image type="source" width="(\d+)" height="(\d+)">/.exec(metainfo);
  const page = await openPage(browser, server);
  await page.setViewportSize({ width: Number(width), height: Number(height) });
  await page.evaluate(() => document.fonts.ready);
  const file = path.join(buildDir, 'screenshots', 'main.png');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await page.screenshot({ path: file });
  assert.deepEqual(page.errors, []);
  // A PNG's size is in its header: width and height, big-endian, at bytes 16 and 20.
  const png = fs.readFileSync(file);
  assert.equal(png.readUInt32BE(16), Number(width));
  assert.equal(png.readUInt32BE(20), Number(height));
});
