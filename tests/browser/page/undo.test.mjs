// Removing a folder and deleting a campaign are done when the user acts, not when the time for
// Undo runs out: a reload at once (well within that time) finds them gone, in the page and on
// disk. Undo runs the reverse: the folder comes back with its favourite and switched-on fonts,
// the campaign with its id and everything it held. In Chromium, and in WebKitGTK, the window's
// engine, through the keyboard's Ctrl+Z.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { copyLibrary, fcFamilies, launchBrowser, openPage, runInWebKit, startServer } from '../harness.mjs';
import { startXvfb } from '../xvfb.mjs';

let server;
let browser;
let page;
const kept = copyLibrary(['PageSans-Regular.ttf']);
const removed = copyLibrary(['PageSerif-Regular.ttf', 'PageMono-Regular.ttf']);

const status = () => page.textContent('#status-text');
const folderShown = () => page.locator(`#sidebar .item[title="${removed}"]`).count();
const stored = () => JSON.parse(fs.readFileSync(server.libraryFile, 'utf8'));

// The folder's two faces switched on, one of them a favourite, and a campaign with a family
// chosen for one of its cells: what Undo must give back.
async function library() {
  const { faces } = await server.invoke('snapshot');
  const inRemoved = faces.filter((f) => f.path.startsWith(`${removed}/`));
  await server.invoke('set_active', { ids: inRemoved.map((f) => f.id), on: true });
  await server.invoke('set_favourite', { ids: [inRemoved[0].id], favourite: true });
  const [{ id }] = await server.invoke('create_campaign', { name: 'Autumn', languages: ['en', 'fr'] });
  await server.invoke('assign_family', { id, roleId: 'body', language: 'fr', family: 'Page Sans' });
  return { favourite: inRemoved[0].id, campaigns: await server.invoke('campaigns') };
}

let given;

before(async () => {
  server = await startServer({ folders: [kept, removed] });
  given = await library();
  browser = await launchBrowser();
  page = await openPage(browser, server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function removeFolder() {
  await page.click(`#sidebar .item[title="${removed}"]`, { button: 'right' });
  await page.click('.popup button:text-is("Remove from library")');
  await page.click('.sheet button:has-text("Switch off and remove")');
  await page.waitForSelector('.toast button:text-is("Undo")');
}

async function deleteCampaign() {
  await page.click('#sidebar .item:has-text("Autumn")', { button: 'right' });
  await page.click('.popup button:text-is("Delete…")');
  await page.click('.sheet button:text-is("Delete")');
  await page.waitForSelector('.toast button:text-is("Undo")');
}

test('a folder is removed when the user acts; Undo adds it again with its favourite and switched-on fonts', async () => {
  await removeFolder();
  assert.match(await status(), /^1 faces · 1 families · 0 active/);
  let snapshot = await server.invoke('snapshot');
  assert.deepEqual(snapshot.watchedFolders, [kept], 'removed before Undo is over');
  assert.deepEqual(stored().watchedFolders, [kept]);
  assert.ok(!fcFamilies(server.home).has('Page Serif'));

  await page.click('.toast button:text-is("Undo")');
  await page.waitForFunction(() =>
    /^3 faces · 3 families · 2 active/.test(document.getElementById('status-text').textContent),
  );
  assert.equal(await folderShown(), 1);
  snapshot = await server.invoke('snapshot');
  assert.deepEqual(snapshot.watchedFolders, [kept, removed]);
  assert.deepEqual(
    snapshot.faces.filter((f) => f.favourite).map((f) => f.id),
    [given.favourite],
  );
  assert.deepEqual(stored().activated.length, 2);
  assert.ok(fcFamilies(server.home).has('Page Serif'), 'fontconfig lists them again');
  assert.deepEqual(page.errors, []);
});

test('a campaign is deleted when the user acts; Ctrl+Z brings it back whole, with its id, and open', async () => {
  await page.click('#sidebar .item:has-text("Autumn")');
  await page.waitForFunction(() => document.querySelector('#campaign h2')?.textContent === 'Autumn');
  await deleteCampaign();
  assert.equal(await page.textContent('#list-title'), 'All Fonts');
  assert.deepEqual(await server.invoke('campaigns'), [], 'deleted before Undo is over');
  assert.deepEqual(stored().campaigns, []);

  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => document.querySelector('#campaign h2')?.textContent === 'Autumn');
  assert.deepEqual(await server.invoke('campaigns'), given.campaigns);
  assert.deepEqual(stored().campaigns, given.campaigns);
  assert.equal(await page.locator('.toast button:text-is("Undo")').count(), 0, 'one Undo, used once');
  assert.deepEqual(page.errors, []);
});

test('a reload at once, within the time for Undo, finds the folder and the campaign gone', async () => {
  await removeFolder();
  await deleteCampaign();
  await page.reload();
  await page.waitForFunction(() => /faces · /.test(document.getElementById('status-text').textContent));
  assert.match(await status(), /^1 faces · 1 families · 0 active/);
  assert.equal(await folderShown(), 0);
  assert.equal(await page.locator('#sidebar .item:has-text("Autumn")').count(), 0);
  assert.equal(await page.locator('.toast').count(), 0);
  const { watchedFolders, active } = await server.invoke('snapshot');
  assert.deepEqual([watchedFolders, active], [[kept], 0]);
  assert.deepEqual(await server.invoke('campaigns'), []);
  assert.deepEqual([stored().watchedFolders, stored().campaigns], [[kept], []]);
  assert.deepEqual(page.errors, []);
});

// Runs inside WebKitGTK's page: deletes the campaign through its menu, asks the back end for
// the campaigns while Undo is offered, then presses Ctrl+Z and waits for the campaign's item.
async function deleteAndUndo({ name }) {
  const until = async (test, tries = 200) => {
    for (let i = 0; i < tries && !test(); i += 1) await new Promise((r) => setTimeout(r, 50));
    return test();
  };
  const item = () => [...document.querySelectorAll('#sidebar .item')].find((n) => n.textContent.includes(name));
  const button = (selector, text) => [...document.querySelectorAll(selector)].find((b) => b.textContent === text);
  // The first start of WebKitGTK on a busy machine may take a while.
  if (!(await until(() => item(), 1200))) return { error: 'no campaign item' };
  item().querySelector('.more').click();
  button('.popup button', 'Delete…').click();
  await until(() => button('.sheet button', 'Delete'));
  button('.sheet button', 'Delete').click();
  if (!(await until(() => button('.toast button', 'Undo')))) return { error: 'no Undo offered' };
  const during = await globalThis.__KERNWELL__.invoke('campaigns');
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
  return { during, back: (await until(() => item())) && true };
}

// A server of its own: the Chromium page's reloads above may still hold connections.
test('WebKitGTK: a campaign is deleted at once and Ctrl+Z restores it', async () => {
  const own = await startServer({ folders: [kept] });
  const campaigns = await own.invoke('create_campaign', { name: 'Winter', languages: ['en'] });
  const xvfb = await startXvfb();
  try {
    const steps = [[deleteAndUndo, { name: 'Winter' }]];
    const { results } = await runInWebKit(own.url, xvfb.display, steps, { timeoutMs: 60000 });
    assert.deepEqual(results[0], { during: [], back: true });
    assert.deepEqual(await own.invoke('campaigns'), campaigns);
  } finally {
    xvfb.stop();
    await own.stop();
  }
});
