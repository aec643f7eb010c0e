// The campaign view: starting, planning cells with the family chooser, language chips, the
// proof, the matrix and deleting.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyLibrary, launchBrowser, openPage, startServer } from '../harness.mjs';

let server;
let browser;
let page;

const headers = () => page.$$eval('#campaign .grid thead th', (n) => n.map((x) => x.textContent));
const cell = (row, column) => page.locator(`#campaign .grid tbody tr:nth-child(${row}) td:nth-child(${column + 1})`);
const settled = () => page.textContent('#campaign .settled');

async function choose(row, column, family) {
  await cell(row, column).locator('button.choose, button.link').click();
  await page.click(`.sheet .choice:has-text("${family}")`);
  await page.waitForSelector('.scrim', { state: 'detached' });
}

before(async () => {
  server = await startServer({ folders: [copyLibrary()] });
  browser = await launchBrowser();
  page = await openPage(browser, server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('an empty name creates nothing; a padded one starts a trimmed campaign', async () => {
  await page.click('#sidebar .group-head:has-text("Campaigns") .add');
  assert.equal(await page.getAttribute('.sheet input', 'placeholder'), 'Spring launch');
  assert.equal(await page.textContent('.sheet h3'), 'Name this campaign');
  await page.fill('.sheet input', '   ');
  await page.click('.sheet button.primary');
  assert.deepEqual(await server.invoke('campaigns'), []);

  await page.click('#sidebar .group-head:has-text("Campaigns") .add');
  assert.ok(await page.evaluate(() => document.activeElement.matches('.sheet input')));
  await page.fill('.sheet input', '  Spring launch  ');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#campaign .grid');
  const [campaign] = await server.invoke('campaigns');
  assert.equal(campaign.name, 'Spring launch');
  assert.deepEqual(campaign.languages, ['en', 'fr', 'de']);
  assert.equal(await page.textContent('#campaign h2'), 'Spring launch');
  assert.equal(await settled(), '0 of 9 settled');
  assert.ok(await page.locator('#list-column').isHidden());
  assert.ok(await page.locator('#inspector').isHidden());
  const item = page.locator('#sidebar .item.selected');
  assert.equal(await item.locator('.label').textContent(), 'Spring launch');
  assert.equal(await item.locator('.count').textContent(), '3');
  assert.deepEqual(await headers(), ['Role', 'English', 'French', 'German']);
  assert.deepEqual(await page.$$eval('#campaign .grid .role small', (n) => n.map((x) => x.textContent)), [
    'Regular + Bold',
    'Regular + Bold + Italic',
    'Regular',
  ]);
});

test('cells take a family from the chooser and say what it lacks', async () => {
  await cell(1, 1).locator('button.choose').click();
  assert.equal(await page.textContent('.sheet h3'), 'Headline in English');
  assert.equal(await page.textContent('.sheet .lede'), 'Only families that can set this language are listed.');
  const choices = await page.$$eval('.sheet .choice', (n) => n.map((x) => x.textContent));
  assert.ok(choices.includes('Page Sans3 faces · Complete'), choices.join(' | '));
  assert.ok(!choices.some((c) => c.startsWith('.Page Internal')), 'hidden families are not offered');
  await page.click('.sheet .choice:has-text("Page Sans")');
  assert.equal(await cell(1, 1).locator('.cell').getAttribute('class'), 'cell ok');
  assert.equal(await cell(1, 1).locator('.problems').textContent(), 'covers it, with every weight');
  assert.equal(await settled(), '1 of 9 settled');

  // The fixtures cover English only: Page Serif has no Bold and no italic.
  await choose(2, 1, 'Page Serif');
  assert.equal(await cell(2, 1).locator('.cell').getAttribute('class'), 'cell bad');
  assert.equal(await cell(2, 1).locator('.problems').textContent(), 'no Bold in this script, no italic');

  await cell(2, 1).locator('button.link').click();
  await page.click('.sheet button:text-is("Leave empty")');
  assert.equal(await cell(2, 1).locator('button.choose').textContent(), 'Choose a family');

  await cell(1, 2).locator('button.choose').click();
  assert.equal(await page.textContent('.sheet h3'), 'Headline in French');
  await page.click('.sheet button:text-is("Cancel")');
  assert.equal(await cell(1, 2).locator('button.choose').count(), 1);
  assert.equal(await settled(), '1 of 9 settled');
});

test('language chips add at the end and never remove the last language', async () => {
  await page.click('#campaign .chip:text-is("Arabic")');
  await page.waitForFunction(() => document.querySelectorAll('#campaign .grid thead th').length === 5);
  assert.deepEqual(await headers(), ['Role', 'English', 'French', 'German', 'Arabic']);
  assert.equal(await page.getAttribute('#campaign .proof-line:nth-child(4) .sample', 'dir'), 'rtl');
  assert.equal(await page.getAttribute('#campaign .proof-line:nth-child(1) .sample', 'dir'), 'ltr');

  for (const name of ['French', 'German', 'Arabic']) {
    const columns = (await headers()).length;
    await page.click(`#campaign .chip:text-is("${name}")`);
    await page.waitForFunction((n) => document.querySelectorAll('#campaign .grid thead th').length === n, columns - 1);
  }
  await page.click('#campaign .chip:text-is("English")');
  await page.waitForTimeout(300);
  assert.deepEqual(await headers(), ['Role', 'English']);
  assert.deepEqual((await server.invoke('campaigns'))[0].languages, ['en']);
});

test('the proof sets each language in the chosen family and flags what is missing', async () => {
  await page.click('#campaign .chip:text-is("Russian")');
  await page.waitForFunction(() => document.querySelectorAll('#campaign .proof-line').length === 2);
  await choose(1, 2, 'Page Serif');
  await page.waitForFunction(() => document.querySelectorAll('#campaign .proof-line .flag.good').length === 2);
  const flags = await page.$$eval('#campaign .proof-line .flag', (n) => n.map((x) => x.textContent));
  assert.deepEqual(flags, ['Page Sans sets all of it', 'Page Serif sets all of it']);
  const english = page.locator('#campaign .proof-line').first().locator('.sample');
  assert.equal((await english.getAttribute('data-font')) !== null, true);

  await page.fill('#campaign .proof-head input', 'Жук');
  await page.press('#campaign .proof-head input', 'Enter');
  await page.waitForFunction(() => document.querySelector('#campaign .proof-line .flag.bad'));
  assert.equal(await page.textContent('#campaign .proof-line .flag.bad'), 'Page Sans cannot render Ж у к');
});

test('the matrix ranks families over the campaign languages', async () => {
  assert.deepEqual(await page.$$eval('#campaign .matrix thead th', (n) => n.map((x) => x.textContent)), [
    'Family',
    'EN',
    'RU',
    'Faces',
  ]);
  const rows = await page.$$eval('#campaign .matrix tbody tr', (trs) =>
    trs.map((r) => [
      r.cells[0].textContent,
      [...r.querySelectorAll('.level-dot')].map((d) => d.title),
      r.cells[r.cells.length - 1].textContent,
    ]),
  );
  assert.deepEqual(rows[0], ['Page Serif', ['Complete', 'Complete'], '1']);
  assert.ok(rows.some(([family, , count]) => family === 'Page Sans' && count === '3'));
});

test('deleting the open campaign after confirmation returns to All Fonts', async () => {
  await page.click('#sidebar .item.selected', { button: 'right' });
  await page.click('.popup button:text-is("Delete…")');
  assert.equal(await page.textContent('.sheet .lede'), 'Delete the campaign "Spring launch"?');
  await page.click('.sheet button:text-is("Delete")');
  await page.waitForSelector('#list-column:not([hidden])');
  assert.match(await page.textContent('.toast'), /Campaign “Spring launch” deleted/);
  // The back end deleted it before the page said so.
  assert.deepEqual(await server.invoke('campaigns'), []);
  assert.equal(await page.textContent('#list-title'), 'All Fonts');
  assert.ok(await page.locator('#campaign').isHidden());
  assert.deepEqual(page.errors, []);
});
