// The screenshot that software centres show for Kernwell: the page at the window's initial
// size on a library of real fonts (DejaVu, installed by scripts/setup) with one face open,
// written to <build>/screenshots/main.png at the size the AppStream metainfo
// (data/org.kernwell.kernwell.metainfo.xml.in) declares for it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, launchBrowser, openPage, startServer, tempDir } from '../harness.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const metainfo = fs.readFileSync(path.join(here, '../../../data/org.kernwell.kernwell.metainfo.xml.in'), 'utf8');
const dejavu = '/usr/share/fonts/truetype/dejavu';

let server;
let browser;

before(async () => {
  // Copies, so that the faces are the user's own rather than locked system fonts.
  const folder = path.join(tempDir('kw-fonts-'), 'Fonts');
  fs.mkdirSync(folder);
  for (const name of fs.readdirSync(dejavu)) fs.copyFileSync(path.join(dejavu, name), path.join(folder, name));
  server = await startServer({ folders: [folder] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the screenshot shows a library and an open face without errors, at the declared size', async () => {
  const [, width, height] = /<image type="source" width="(\d+)" height="(\d+)">/.exec(metainfo);
  const { faces } = await server.invoke('snapshot');
  const face = faces.find((f) => f.family === 'DejaVu Serif' && f.style === 'Book');
  assert.ok(face, 'DejaVu Serif Book is in the library');
  await server.invoke('set_favourite', { ids: [face.id], favourite: true });
  const page = await openPage(browser, server);
  await page.setViewportSize({ width: Number(width), height: Number(height) });
  await page.click(`#list .row[data-face-id="${face.id}"] .style`);
  await page.waitForFunction(() => document.getElementById('insp-name').textContent !== 'Nothing selected');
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
