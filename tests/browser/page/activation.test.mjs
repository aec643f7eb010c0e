// Switching faces on and off through fontconfig from the list, and what the page shows when
// the back end refuses.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { copyLibrary, fcFamilies, openLibraryPage, sidebarCounts } from '../harness.mjs';

let server;
let close;
let page;
let faces;
let folder;

const idOf = (family, style) => faces.find((f) => f.family === family && f.style === style).id;
const switchOf = (id) => page.locator(`#list .row[data-face-id="${id}"] .switch`);

async function clickSwitch(id) {
  const previous = await switchOf(id).getAttribute('class');
  await switchOf(id).click();
  await page
    .waitForFunction(
      ([faceId, old]) => document.querySelector(`#list .row[data-face-id="${faceId}"] .switch`)?.className !== old,
      [id, previous],
      { timeout: 10000 },
    )
    .catch(() => {});
}

// The right part of the status bar once it matches `pattern`: the back end has answered a switch
// the page has already drawn.
async function statusMatching(pattern) {
  await page.waitForFunction(
    (source) => new RegExp(source).test(document.getElementById('status-right').textContent),
    pattern.source,
  );
  return page.textContent('#status-right');
}

before(async () => {
  folder = copyLibrary();
  ({ server, faces, page, close } = await openLibraryPage(folder));
});

after(() => close?.());

test('a switch turns a face on and off for fontconfig, and "Needs attention" follows', async () => {
  const id = idOf('Page Sans', 'Regular');
  assert.equal(await switchOf(id).getAttribute('title'), 'Switch this font on');
  assert.ok(!fcFamilies(server.home).has('Page Sans'));

  await clickSwitch(id);
  assert.equal(await switchOf(id).getAttribute('class'), 'switch on');
  assert.equal(await switchOf(id).textContent(), '✓');
  assert.equal(await switchOf(id).getAttribute('title'), 'Switch this font off');
  assert.ok(fcFamilies(server.home).has('Page Sans'), 'fontconfig lists the switched-on family');
  assert.equal(await page.textContent('#status-text'), '8 faces · 6 families · 1 active');
  assert.equal(await page.locator('#list .row.selected').count(), 0, 'the switch does not select the row');

  // One face of three on: the family is partly on, so all three need attention.
  assert.equal((await sidebarCounts(page))['Needs attention'], 3);
  await page.click('#sidebar .item.warning');
  assert.equal(await page.textContent('#list-title'), 'Needs attention');
  assert.equal(await page.textContent('#list-count'), '3 faces · 1 families');

  await switchOf(id).click();
  await page.waitForSelector('#list .empty');
  assert.ok(!fcFamilies(server.home).has('Page Sans'), 'fontconfig no longer lists it');
  assert.equal((await sidebarCounts(page))['Needs attention'], undefined, 'the item is gone at zero');
  assert.equal(await page.textContent('#list-title'), 'Needs attention', 'the section stays');
  assert.equal(await page.textContent('#list .empty'), 'Nothing matches those filters.');
  await page.click('#sidebar .item:has-text("All Fonts")');
  assert.equal(await switchOf(id).getAttribute('class'), 'switch');
});

test('a refusal shows its reason on the right, and the next switch what it did', async () => {
  const id = idOf('Page Mono', 'Regular');
  // The file goes as the switch leaves the page, so that the back end answers it before the
  // watcher's rescan (once the folder has been quiet for a quarter second) takes the face away.
  await page.route(
    '**/invoke/set_active',
    (route) => {
      fs.rmSync(path.join(folder, 'PageMono-Regular.ttf'));
      return route.continue();
    },
    { times: 1 },
  );
  await switchOf(id).click();
  // The switch is read as the reason shows: the watcher's rescan takes the row away soon after
  // (on a busy machine, sometimes before), which is no switch left on either.
  const shown = await page.waitForFunction((faceId) => {
    if (document.getElementById('status-right').textContent !== 'the file is no longer there') return false;
    return document.querySelector(`#list .row[data-face-id="${faceId}"] .switch`)?.className ?? 'no row';
  }, id);
  assert.ok(['switch', 'no row'].includes(await shown.jsonValue()));

  const other = idOf('Page Serif', 'Regular');
  await clickSwitch(other);
  assert.equal(await switchOf(other).getAttribute('class'), 'switch on');
  // The browser showing this page read the fonts before the switch, so it is named to restart.
  const report = await statusMatching(/^Page Serif Regular is on /);
  assert.match(report, /^Page Serif Regular is on for applications that start now; restart .*chromium/);
  await clickSwitch(other);
  await statusMatching(/^Page Serif Regular is off for applications/);
  assert.deepEqual(page.errors, []);
});

test('the Info tab says what fontconfig and sandboxed applications show of the face', async () => {
  const id = idOf('Page Serif', 'Regular');
  // The earlier tests leave another section open: every face is listed under All Fonts.
  await page.click('#sidebar .item:has-text("All Fonts")');
  await clickSwitch(id);
  await statusMatching(/^Page Serif Regular is on /);
  await page.click(`#list .row[data-face-id="${id}"] .style`);
  await page.click('#tabs .tab:has-text("Info")');
  await page.waitForSelector('#panel h4 + table.info');
  const rows = await page.$$eval('#panel table.info:last-of-type tr', (trs) =>
    Object.fromEntries(trs.map((tr) => [tr.querySelector('th').textContent, tr.querySelector('td').textContent])),
  );
  assert.equal(rows.Switched, 'On');
  assert.match(rows.fontconfig, /^Lists it as .*\/fonts\/kernwell\/[0-9a-f]{16}-PageSerif-Regular\.ttf$/);
  assert.match(rows.Entry, /^A hard link: /);
  assert.equal(rows['Page Serif Regular'], 'Applications asking for it get this font');
  assert.equal(rows['Sandboxed apps'], 'See it');
  assert.match(rows['Restart to see changes'], /chromium/);
  await clickSwitch(id);
  await page.waitForFunction(() =>
    [...document.querySelectorAll('#panel th')].some(
      (th) => th.textContent === 'Switched' && th.nextSibling.textContent === 'Off',
    ),
  );
  assert.deepEqual(page.errors, []);
});
