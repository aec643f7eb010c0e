// Many faces at once: a family of 36 faces switched from its heading, faces picked with Shift,
// Ctrl and Ctrl+A (drawn, kept across redraws, cleared by Escape), a selection switched in one
// call, switched back by one Undo and again from a row's menu, a folder switched from its menu;
// the picking also in WebKitGTK, the window's engine.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, copyLibrary, fixtures, homeEnv, openLibraryPage, runInWebKit, tempDir } from '../harness.mjs';
import { startXvfb } from '../xvfb.mjs';

let server;
let close;
let page;
let faces;

const idOf = (family, style) => faces.find((f) => f.family === family && f.style === style).id;
const row = (id) => `#list .row[data-face-id="${id}"]`;
const selectedRows = () =>
  page.$$eval('#list .row[aria-selected="true"]', (rows) => rows.map((r) => r.dataset.faceId).sort());
const familySwitch = (family) => page.locator(`#list .group[aria-label="${family}"] .family-switch`);

// The files fontconfig lists for `family`, for the user of the server's home.
function fcFiles(family) {
  const out = execFileSync('fc-list', [family, 'file'], { env: homeEnv(server.home) }).toString();
  return out.split('\n').filter(Boolean).length;
}

async function waitForStatus(pattern) {
  await page.waitForFunction(
    (source) => new RegExp(source).test(document.getElementById('status-right').textContent),
    pattern.source,
  );
  return page.textContent('#status-right');
}

const shot = (name) => {
  const folder = path.join(buildDir, 'page-artifacts');
  fs.mkdirSync(folder, { recursive: true });
  return page.screenshot({ path: path.join(folder, name) });
};

before(async () => {
  ({ server, faces, page, close } = await openLibraryPage(copyLibrary()));
});

after(() => close?.());

test("a family heading's switch turns its 36 faces on in one call, and off", async () => {
  const folder = tempDir('kw-family-');
  fs.cpSync(path.join(fixtures, 'page', 'family'), folder, { recursive: true });
  await server.invoke('add_folder', { path: folder });
  await page.waitForSelector('#list .group[aria-label="Page Family"] .family-switch');
  assert.equal(await page.textContent('#list .group[aria-label="Page Family"] .family-count'), '36');
  assert.equal(await familySwitch('Page Family').getAttribute('aria-checked'), 'false');
  assert.equal(fcFiles('Page Family'), 0);

  await familySwitch('Page Family').click();
  await waitForStatus(/^36 fonts switched on/);
  assert.equal(fcFiles('Page Family'), 36, 'fontconfig lists every face of the family');
  assert.equal(await familySwitch('Page Family').getAttribute('aria-checked'), 'true');
  await shot('selection-family.png');

  // One face off: the heading shows the family partly on, and its switch turns all of it on.
  const first = await page.getAttribute('#list .group[aria-label="Page Family"] .row', 'data-face-id');
  await page.locator(`${row(first)} .switch`).click();
  await page.waitForFunction(() =>
    document.querySelector('#list .group[aria-label="Page Family"] .family-switch').classList.contains('mixed'),
  );
  assert.equal(await familySwitch('Page Family').getAttribute('aria-checked'), 'mixed');
  await familySwitch('Page Family').click();
  await waitForStatus(/^1 font switched on/);
  assert.equal(fcFiles('Page Family'), 36);
  await familySwitch('Page Family').click();
  await waitForStatus(/^36 fonts switched off/);
  assert.equal(fcFiles('Page Family'), 0);

  await server.invoke('remove_folder', { path: folder });
  await page.waitForFunction(() => !document.querySelector('#list .group[aria-label="Page Family"]'));
});

test('Shift-click, Ctrl-click, Shift+arrows and Ctrl+A pick faces; Escape clears them', async () => {
  const listed = await page.$$eval('#list .row', (rows) =>
    rows
      .map((r) => ({ id: r.dataset.faceId, at: Number(r.getAttribute('aria-posinset')) }))
      .sort((a, b) => a.at - b.at)
      .map((r) => r.id),
  );
  assert.ok(listed.length > 6);
  await page.click(`${row(listed[1])} .style`);
  await page.click(`${row(listed[4])} .style`, { modifiers: ['Shift'] });
  assert.deepEqual(await selectedRows(), listed.slice(1, 5).sort(), 'Shift-click takes the range');
  assert.equal(await page.textContent('#selection-bar .selection-count'), '4 selected');

  await page.click(`${row(listed[2])} .style`, { modifiers: ['Control'] });
  assert.deepEqual(await selectedRows(), [listed[1], listed[3], listed[4]].sort(), 'Ctrl-click takes one out');
  await page.click(`${row(listed[6])} .style`, { modifiers: ['Control'] });
  assert.equal(await page.textContent('#selection-bar .selection-count'), '4 selected');

  await page.click(`${row(listed[0])} .style`);
  assert.deepEqual(await selectedRows(), [listed[0]]);
  assert.ok(await page.locator('#selection-bar').isHidden(), 'one face is no selection to act on');
  await page.keyboard.press('Shift+ArrowDown');
  await page.keyboard.press('Shift+ArrowDown');
  assert.deepEqual(await selectedRows(), listed.slice(0, 3).sort(), 'Shift+arrows extend it');

  await page.keyboard.press('Control+a');
  assert.equal((await selectedRows()).length, listed.length);
  assert.equal(await page.textContent('#selection-bar .selection-count'), `${listed.length} selected`);
  // Ctrl+A in a field selects its text, not the faces.
  await page.keyboard.press('Escape');
  assert.deepEqual(await selectedRows(), []);
  await page.click(`${row(listed[0])} .style`);
  await page.focus('#sample');
  await page.keyboard.press('Control+a');
  assert.deepEqual(await selectedRows(), [listed[0]]);
  assert.deepEqual(page.errors, []);
});

test('a selection switches on in one call, stays selected, and one Undo switches it back', async () => {
  const picked = ['Page Sans', 'Page Serif', 'Page Mono'].map((family) => idOf(family, 'Regular'));
  await page.click(`${row(picked[0])} .style`);
  for (const id of picked.slice(1)) await page.click(`${row(id)} .style`, { modifiers: ['Control'] });
  const calls = [];
  page.on('request', (request) => {
    if (request.url().includes('/invoke/set_active')) calls.push(JSON.parse(request.postData()));
  });

  await page.click('#selection-bar button:has-text("Switch on")');
  await waitForStatus(/^3 fonts switched on/);
  assert.equal(calls.length, 1, 'one call for the whole selection');
  assert.deepEqual([...calls[0].ids].sort(), [...picked].sort());
  for (const family of ['Page Sans', 'Page Serif', 'Page Mono']) assert.equal(fcFiles(family), 1);
  assert.deepEqual(await selectedRows(), [...picked].sort(), 'the selection survives the new snapshot');
  assert.ok(await page.locator('#selection-bar button:has-text("Switch on")').isDisabled());
  await shot('selection-batch.png');

  // Only the last batch offers Undo (the family switches' messages are closed).
  assert.equal(await page.locator('#toasts .toast button:has-text("Undo")').count(), 1);
  await page.click('#toasts .toast:has-text("3 fonts switched on") button:has-text("Undo")');
  await waitForStatus(/^3 fonts switched off/);
  assert.equal(calls.length, 2, 'one call for the Undo');
  assert.deepEqual(calls[1], { ids: calls[0].ids, on: false });
  for (const family of ['Page Sans', 'Page Serif', 'Page Mono']) assert.equal(fcFiles(family), 0);

  // A row's menu acts on the whole selection that holds it, in one call.
  await page.click(`${row(picked[1])} .style`, { button: 'right' });
  await page.click('.popup button:has-text("Switch on 3 fonts")');
  await waitForStatus(/^3 fonts switched on/);
  assert.equal(calls.length, 3, 'one call from the menu');
  for (const family of ['Page Sans', 'Page Serif', 'Page Mono']) assert.equal(fcFiles(family), 1);
  await page.click(`${row(picked[2])} .style`, { button: 'right' });
  await page.click('.popup button:has-text("Switch off 3 fonts")');
  await waitForStatus(/^3 fonts switched off/);
  for (const family of ['Page Sans', 'Page Serif', 'Page Mono']) assert.equal(fcFiles(family), 0);
  assert.deepEqual(page.errors, []);
});

test("a folder's menu switches all of its faces on and off, leaving the one fontconfig cannot read", async () => {
  const folder = page.locator('#sidebar .item:has(.more)');
  await folder.locator('.more').click();
  await page.click('.popup button:has-text("Switch all on")');
  const said = await waitForStatus(/switched on/);
  assert.match(said, /^8 fonts switched on; 1 font could not be switched: fontconfig cannot read this font file;/);
  for (const family of ['Page Sans', 'Page Serif', 'Page Mono']) assert.ok(fcFiles(family) > 0, family);
  assert.equal(fcFiles('Page Sans'), 3);
  await shot('selection-folder.png');

  await folder.locator('.more').click();
  await page.click('.popup button:has-text("Switch all off")');
  await waitForStatus(/^8 fonts switched off/);
  assert.equal(fcFiles('Page Sans'), 0);
});

// Runs in WebKitGTK: a click, a Shift-click and Ctrl+A as the list receives them.
async function pickInWebKit() {
  const until = async (check) => {
    for (let i = 0; i < 200 && !check(); i += 1) await new Promise((r) => setTimeout(r, 50));
    return check();
  };
  await until(() => /faces · /.test(document.getElementById('status-text').textContent));
  const rows = [...document.querySelectorAll('#list .row')].sort(
    (a, b) => Number(a.getAttribute('aria-posinset')) - Number(b.getAttribute('aria-posinset')),
  );
  const click = (node, init = {}) =>
    node.querySelector('.style').dispatchEvent(new MouseEvent('click', { bubbles: true, ...init }));
  const selected = () => document.querySelectorAll('#list .row[aria-selected="true"]').length;
  click(rows[0]);
  click(rows[3], { shiftKey: true });
  const range = selected();
  const bar = document.querySelector('#selection-bar .selection-count')?.textContent;
  rows[3].dispatchEvent(new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true }));
  const all = selected();
  rows[3].dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  return { range, bar, all, rows: rows.length, cleared: selected() };
}

test('picking faces works the same in WebKitGTK', async () => {
  const xvfb = await startXvfb();
  try {
    const picture = path.join(buildDir, 'page-artifacts', 'webkit-selection.png');
    const [answer] = (await runInWebKit(server.url, xvfb.display, [[pickInWebKit]], { picture, timeoutMs: 60000 }))
      .results;
    assert.deepEqual(answer, { range: 4, bar: '4 selected', all: answer.rows, rows: answer.rows, cleared: 0 });
    assert.ok(answer.rows > 4);
  } finally {
    xvfb.stop();
  }
});
