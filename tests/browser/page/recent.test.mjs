// "Recently Added" holds faces added within the last 30 days, strictly.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { copyLibrary, launchBrowser, openPage, sidebarCounts, startServer } from '../harness.mjs';

const DAY = 86400;
let server;
let browser;

before(async () => {
  const first = await startServer({
    folders: [copyLibrary(['PageSans-Regular.ttf', 'PageSans-Bold.ttf', 'PageSerif-Regular.ttf'])],
  });
  await first.stop();
  // Date two faces back in the stored library, then start again on it.
  const stored = JSON.parse(fs.readFileSync(first.libraryFile, 'utf8'));
  const now = Math.floor(Date.now() / 1000);
  const byStyle = (family, style) => stored.faces.find((f) => f.family === family && f.style === style);
  byStyle('Page Sans', 'Regular').dateAdded = now - 31 * DAY;
  byStyle('Page Sans', 'Bold').dateAdded = now - 29 * DAY;
  fs.writeFileSync(first.libraryFile, JSON.stringify(stored));
  server = await startServer({ home: first.home });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('a face added 31 days ago is not recent; one added 29 days ago is', async () => {
  const page = await openPage(browser, server);
  assert.equal((await sidebarCounts(page))['Recently Added'], 2);
  await page.click('#sidebar .item:has-text("Recently Added")');
  assert.equal(await page.textContent('#list-title'), 'Recently Added');
  const styles = await page.$$eval('#list .row', (rows) =>
    rows.map(
      (r) =>
        `${r.closest('.group').querySelector('.family-name').textContent} ${r.querySelector('.style').textContent}`,
    ),
  );
  assert.deepEqual(styles.sort(), ['Page Sans Bold', 'Page Serif Regular']);
});
