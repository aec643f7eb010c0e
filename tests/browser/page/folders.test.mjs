// Adding a folder through the picker, with "Reading fonts…" while it is read, and removing one
// with a secondary click.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { copyLibrary, fcFamilies, launchBrowser, openPage, startServer, tempDir } from '../harness.mjs';

let server;
let browser;
let page;

// The file manager is asked through xdg-open: a stand-in first on PATH writes what it was given.
const opener = tempDir('kw-opener-');
const opened = path.join(opener, 'opened');
fs.writeFileSync(path.join(opener, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`, { mode: 0o755 });

const folderItems = () =>
  page.$$eval('#sidebar .item[title]', (n) => n.map((x) => [x.title, x.querySelector('.label').textContent]));

before(async () => {
  server = await startServer({
    folders: [copyLibrary(['PageSans-Regular.ttf'])],
    env: { PATH: `${opener}:${process.env.PATH}` },
  });
  browser = await launchBrowser();
  page = await openPage(browser, server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('"Add folder" reads the picked folder, saying "Reading fonts…" meanwhile', async () => {
  const added = copyLibrary(['PageSerif-Regular.ttf', 'PageMono-Regular.ttf']);
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route('**/invoke/add_folder', async (route) => {
    await held;
    await route.continue();
  });
  await page.click('#add-folder');
  await page.fill('.sheet input', added);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('status-text').textContent === 'Reading fonts…');
  release();
  await page.waitForFunction(() => document.getElementById('status-text').textContent.startsWith('3 faces'));
  await page.unroute('**/invoke/add_folder');
  const items = await folderItems();
  assert.deepEqual(items.at(-1), [added, path.basename(added)]);
  assert.equal(items.length, 2);
});

test('cancelling the picker changes nothing', async () => {
  const calls = [];
  page.on('request', (r) => r.url().includes('/invoke/') && calls.push(r.url()));
  await page.click('#sidebar .group-head:has-text("Folders") .add');
  assert.equal(await page.textContent('.sheet h2'), 'Add a folder of fonts');
  await page.keyboard.press('Escape');
  await page.waitForTimeout(200);
  assert.deepEqual(calls, []);
  assert.equal(await page.textContent('#status-text'), '3 faces · 3 families · 0 active');
});

test('removing a folder with switched-on fonts asks first and switches them off', async () => {
  const [, [last]] = await folderItems();
  const { faces } = await server.invoke('snapshot');
  const inLast = faces.filter((f) => f.path.startsWith(`${last}/`));
  await server.invoke('set_active', { ids: inLast.map((f) => f.id), on: true });
  await page.reload();
  await page.waitForSelector(`#sidebar .item[title="${last}"]`);

  await page.click(`#sidebar .item[title="${last}"]`, { button: 'right' });
  await page.click('.popup button:text-is("Remove from library")');
  await page.waitForSelector('.sheet');
  assert.equal(await page.textContent('.sheet h3'), `Remove ${path.basename(last)}?`);
  assert.match(await page.textContent('.sheet .lede'), /^2 fonts in it are switched on\./);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.sheet', { state: 'detached' });
  assert.equal((await folderItems()).length, 2, 'Escape keeps the folder');
  assert.equal((await server.invoke('snapshot')).active, 2);

  await page.click(`#sidebar .item[title="${last}"]`, { button: 'right' });
  await page.click('.popup button:text-is("Remove from library")');
  await page.click('.sheet button:has-text("Switch off and remove")');
  await page.waitForFunction(() => document.getElementById('status-text').textContent.startsWith('1 faces'));
  // The back end forgot the folder before the page showed it gone.
  const after = await server.invoke('snapshot');
  assert.equal(after.watchedFolders.length, 1);
  assert.equal(after.active, 0);
  assert.ok(!fcFamilies(server.home).has('Page Serif'), 'fontconfig no longer lists them');
  await server.invoke('add_folder', { path: last });
  assert.equal((await server.invoke('snapshot')).active, 0, 'they come back switched off');
  await page.reload();
  await page.waitForSelector(`#sidebar .item[title="${last}"]`);
  assert.deepEqual(page.errors, []);
});

test('a folder is removed from its menu at once, in the page and the back end alike, and Undo brings it back', async () => {
  const [[first], [last]] = await folderItems();
  // The menu opens from the visible button and from a secondary click alike.
  await page.click(`#sidebar .item[title="${last}"]`, { button: 'right' });
  assert.deepEqual(await page.$$eval('.popup button', (n) => n.map((b) => b.textContent)), [
    'Switch all on',
    'Switch all off',
    'Read again',
    'Add fonts here…',
    'Show in the file manager',
    'Remove from library',
  ]);
  await page.click('.popup button:text-is("Show in the file manager")');
  for (let i = 0; i < 100 && !fs.existsSync(opened); i += 1) await page.waitForTimeout(50);
  assert.equal(fs.readFileSync(opened, 'utf8'), `file://${last}\n`);
  await page.click(`#sidebar .item[title="${last}"]`, { button: 'right' });
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.popup').count(), 0);
  await page.hover(`#sidebar .item[title="${last}"]`);
  await page.click(`#sidebar .item[title="${last}"] .more`);
  await page.click('.popup button:text-is("Remove from library")');
  await page.waitForFunction(() => document.getElementById('status-text').textContent.startsWith('1 faces'));
  assert.equal((await folderItems()).length, 1);
  await page.click('.toast button:text-is("Undo")');
  await page.waitForFunction(() => document.getElementById('status-text').textContent.startsWith('3 faces'));
  assert.equal((await folderItems()).length, 2);
  assert.equal((await server.invoke('snapshot')).watchedFolders.length, 2);

  await page.click(`#sidebar .item[title="${last}"]`, { button: 'right' });
  await page.click('.popup button:text-is("Remove from library")');
  await page.waitForSelector('.toast button:text-is("Undo")');
  assert.deepEqual((await server.invoke('snapshot')).watchedFolders, [first], 'gone while Undo is offered');
  assert.deepEqual(page.errors, []);
});
