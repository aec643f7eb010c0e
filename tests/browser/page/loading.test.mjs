// A row drawn while its face is still loading waits for the font instead of naming it early:
// if the load then fails, the row shows "NO PREVIEW" and no face at all.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyLibrary, launchBrowser, startServer } from '../harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer({ folders: [copyLibrary(['PageSans-Regular.ttf', 'PageSerif-Regular.ttf'])] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('a load that fails after a redraw leaves the redrawn row unstyled and marked', async () => {
  const { faces } = await server.invoke('snapshot');
  const face = faces.find((f) => f.family === 'Page Serif');
  const page = await browser.newPage();
  let requested;
  const seen = new Promise((resolve) => (requested = resolve));
  let fail;
  const failing = new Promise((resolve) => (fail = resolve));
  await page.route(`**/kwfont/preview/${face.id}*`, async (route) => {
    requested();
    await failing;
    await route.abort();
  });
  // The held font delays the document's load event, so the page is not waited on to load.
  await page.goto(server.url, { waitUntil: 'domcontentloaded' });
  await seen;
  // A new snapshot rebuilds every row while the face is still loading.
  await page.evaluate(async () => {
    const { apply } = await import('/state.js');
    await apply(window.__KERNWELL__.invoke('snapshot'));
  });
  const preview = `#list .row[data-face-id="${face.id}"] .preview`;
  assert.equal(await page.$eval(preview, (n) => n.style.fontFamily), '');
  fail();
  await page.waitForSelector(`#list .row[data-face-id="${face.id}"] .no-preview`);
  assert.equal(await page.$eval(preview, (n) => n.style.fontFamily), '');
  const other = faces.find((f) => f.family === 'Page Sans');
  await page.waitForFunction(
    (id) => document.querySelector(`#list .row[data-face-id="${id}"] .preview`).style.fontFamily.includes('kw-box'),
    other.id,
  );
});
