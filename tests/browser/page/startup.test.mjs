// The first start: an empty library asks for one rescan, and protected system faces are locked.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, launchBrowser, sidebarCounts, startServer } from '../harness.mjs';

let server;
let browser;
let page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('an empty library asks for a rescan once and says "Reading fonts…" meanwhile', async () => {
  assert.deepEqual((await server.invoke('snapshot')).faces, []);
  page = await browser.newPage();
  const calls = [];
  page.on('request', (r) => r.url().includes('/invoke/') && calls.push(new URL(r.url()).pathname));
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route('**/invoke/rescan', async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(server.url);
  await page.waitForFunction(() => document.getElementById('status-text').textContent === 'Reading fonts…');
  release();
  await page.waitForFunction(() => /faces · /.test(document.getElementById('status-text').textContent));
  // The three start calls go out together (the first snapshot of an empty library is the whole
  // of it), then the rescan (its progress comes on the change feed, not from calls); the start's
  // timeline may be logged.
  const asked = calls.filter((c) => c !== '/invoke/log');
  assert.deepEqual(asked.slice(0, 3).sort(), ['/invoke/campaigns', '/invoke/languages', '/invoke/start_snapshot']);
  assert.deepEqual(asked.slice(3), ['/invoke/rescan']);
});

test('a protected face shows a checked, disabled, locked switch and counts as activated', async () => {
  const faces = (await server.invoke('snapshot')).faces;
  const locked = faces.find((f) => f.protected && !f.family.startsWith('.'));
  assert.ok(locked, 'the system folders hold a protected face');
  const sw = page.locator(`#list .row[data-face-id="${locked.id}"] .switch`);
  assert.equal(await sw.textContent(), '✓');
  assert.ok(await sw.isDisabled());
  assert.equal(await sw.getAttribute('class'), 'switch on locked');
  assert.equal(await sw.getAttribute('title'), 'Installed by the system. It is always on and cannot be switched off.');
  assert.equal(await sw.evaluate((n) => getComputedStyle(n).opacity), '1');
  const counts = await sidebarCounts(page);
  const shownProtected = faces.filter((f) => f.protected && !f.family.startsWith('.')).length;
  assert.ok(counts.Activated >= shownProtected);
  assert.match(await page.textContent('#status-text'), new RegExp(` · ${counts.Activated} active$`));
});

test('a screenshot of the system library is saved for review', async () => {
  await page.click('#list .row >> nth=0');
  await page.evaluate(() => document.fonts.ready);
  const out = path.join(buildDir, 'page-screenshots');
  fs.mkdirSync(out, { recursive: true });
  await page.screenshot({ path: path.join(out, 'system-library.png') });
});
