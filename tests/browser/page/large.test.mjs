// The face list on a large library (3,000 faces in 750 families, one generated collection):
// only the rows near the screen exist, while the count, the height, the keyboard, the focus,
// the screen reader's view and the previews behave as for a list holding every row.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fixtures, launchBrowser, openPage, sidebarCounts, startServer } from '../harness.mjs';

const FACES = 3000;
const FAMILIES = 750;
// Rows drawn at most: the visible area and a margin on each side, whatever the library's size.
const MAX_DRAWN = 120;

let server;
let browser;
let page;

before(async () => {
  server = await startServer({ folders: [path.join(fixtures, 'page', 'many')] });
  browser = await launchBrowser();
  page = await openPage(browser, server);
  await page.waitForFunction((n) => document.getElementById('list-count').textContent.startsWith(`${n} faces`), FACES);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// The drawn rows: face id, place in the list and set size for screen readers, and whether the
// row is within the list's visible area.
const drawnRows = () =>
  page.$$eval('#list .row', (rows) => {
    const box = document.getElementById('list').getBoundingClientRect();
    return rows.map((row) => {
      const r = row.getBoundingClientRect();
      return {
        id: row.dataset.faceId,
        name: `${row.closest('.group').querySelector('.family-name').textContent} ${row.querySelector('.style').textContent}`,
        pos: Number(row.getAttribute('aria-posinset')),
        size: Number(row.getAttribute('aria-setsize')),
        selected: row.getAttribute('aria-selected') === 'true',
        seen: r.bottom > box.top + 1 && r.top < box.bottom - 1,
      };
    });
  });

const scrollTo = async (where) => {
  await page.evaluate((y) => {
    const list = document.getElementById('list');
    list.scrollTop = y === 'end' ? list.scrollHeight : y;
  }, where);
  // The scroll event draws the rows of the new place before the next frame.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
};

const active = () =>
  page.evaluate(() => {
    const node = document.activeElement;
    return { id: node.dataset.faceId ?? null, list: node.id === 'list', row: node.classList.contains('row') };
  });

// The name a face of the collection has at place `pos` (1-based) in the list.
const STYLES = ['Regular', 'Bold', 'Italic', 'Bold Italic'];
const nameAt = (pos) => `Many ${String(Math.floor((pos - 1) / 4)).padStart(4, '0')} ${STYLES[(pos - 1) % 4]}`;

test('only the rows near the screen exist, in the places of a list that held every row', async () => {
  assert.equal(await page.textContent('#list-count'), `${FACES} faces · ${FAMILIES} families`);
  assert.equal(await page.getAttribute('#list', 'role'), 'listbox');
  for (const where of [0, 20000, 'end', 0]) {
    await scrollTo(where);
    const rows = await drawnRows();
    const seen = rows.filter((r) => r.seen);
    assert.ok(rows.length <= MAX_DRAWN, `${rows.length} rows drawn at ${where}`);
    assert.ok(seen.length >= 8, `${seen.length} rows on screen at ${where}`);
    for (const row of rows) {
      assert.equal(row.size, FACES);
      assert.equal(row.name, nameAt(row.pos), 'each row sits at its place in the whole list');
    }
    const places = rows.map((r) => r.pos).sort((a, b) => a - b);
    assert.equal(places.at(-1) - places[0] + 1, places.length, `the drawn rows are consecutive at ${where}`);
    if (where === 'end')
      assert.ok(
        seen.some((r) => r.pos === FACES),
        'the last face is reached',
      );
    if (where === 0)
      assert.ok(
        seen.some((r) => r.pos === 1),
        'the first face is at the top',
      );
  }
  const groups = await page.$$eval('#list .group', (nodes) => nodes.length);
  assert.ok(groups <= MAX_DRAWN / 4 + 2, `${groups} family groups drawn`);
  assert.deepEqual(page.errors, []);
});

test('a search is worked out over every face and draws only the window of its result', async () => {
  const cases = [
    ['Many 0123', '4 faces · 1 families', 4],
    ['bold', `${FACES / 2} faces · ${FAMILIES} families`, null],
    ['many 07', `${50 * 4} faces · 50 families`, null],
    ['no such face', '0 faces · 0 families', 0],
    ['', `${FACES} faces · ${FAMILIES} families`, null],
  ];
  for (const [text, count, drawn] of cases) {
    await page.fill('#search', text);
    await page.waitForFunction((c) => document.getElementById('list-count').textContent === c, count);
    const rows = await drawnRows();
    if (drawn !== null) assert.equal(rows.length, drawn, text);
    assert.ok(rows.length <= MAX_DRAWN, `${rows.length} rows for "${text}"`);
    const listed = Number(count.split(' ')[0]);
    for (const row of rows) assert.equal(row.size, listed, `set size for "${text}"`);
    if (text === 'bold')
      assert.ok(
        rows.every((r) => /Bold/.test(r.name)),
        'only bold faces',
      );
  }
  assert.equal(await page.locator('#list .empty').count(), 0, 'the empty text leaves');
});

test('the keyboard reaches faces far down: the row scrolls into view, is selected and focused', async () => {
  await scrollTo(0);
  await page.locator('#list').focus();
  const selectedRow = async () => (await drawnRows()).find((r) => r.selected);
  const expectAt = async (key, pos) => {
    await page.keyboard.press(key);
    await page.waitForFunction((name) => document.getElementById('insp-name').textContent === name, nameAt(pos));
    const row = await selectedRow();
    assert.equal(row?.pos, pos, `${key} selects face ${pos}`);
    assert.ok(row.seen, `${key}: face ${pos} is on screen`);
    assert.deepEqual(await active(), { id: row.id, list: false, row: true }, `${key}: its row has the focus`);
    assert.ok((await drawnRows()).length <= MAX_DRAWN);
  };
  await expectAt('Home', 1);
  await expectAt('ArrowDown', 2);
  await expectAt('End', FACES);
  await expectAt('ArrowUp', FACES - 1);
  // Page Up moves by at most the rows on screen, and keeps the row it reaches on screen.
  const onScreen = (await drawnRows()).filter((r) => r.seen).length;
  await page.keyboard.press('PageUp');
  await page.waitForFunction((name) => document.getElementById('insp-name').textContent !== name, nameAt(FACES - 1));
  const up = await selectedRow();
  assert.ok(up.pos < FACES - 2 && up.pos >= FACES - 1 - onScreen, `Page Up went to ${up.pos} (${onScreen} on screen)`);
  assert.ok(up.seen);
  await expectAt('PageDown', FACES - 1);
  await expectAt('Home', 1);
});

test('a focused row stays while the list scrolls away, and the keyboard goes on from it', async () => {
  await scrollTo(0);
  const first = (await drawnRows()).find((r) => r.pos === 3);
  await page.click(`#list .row[data-face-id="${first.id}"] .style`);
  assert.deepEqual(await active(), { id: first.id, list: false, row: true });
  for (const where of [40000, 'end']) {
    await scrollTo(where);
    assert.deepEqual(await active(), { id: first.id, list: false, row: true }, `focus kept at ${where}`);
    const rows = await drawnRows();
    assert.ok(rows.length <= MAX_DRAWN + 1, `${rows.length} rows`);
  }
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction((name) => document.getElementById('insp-name').textContent === name, nameAt(4));
  const next = (await drawnRows()).find((r) => r.selected);
  assert.equal(next.pos, 4);
  assert.ok(next.seen, 'the list came back to the selection');
  // A search that leaves the focused face out gives the focus to the list, not to the page.
  await page.evaluate(() => document.querySelector('#list .row.selected').focus());
  await page.evaluate(() => {
    const search = document.getElementById('search');
    search.value = 'Many 0400';
    search.dispatchEvent(new Event('input'));
  });
  await page.waitForFunction(() => document.getElementById('list-count').textContent.startsWith('4 faces'));
  assert.deepEqual(await active(), { id: null, list: true, row: false });
  await page.fill('#search', '');
  await page.waitForFunction((n) => document.getElementById('list-count').textContent.startsWith(`${n} faces`), FACES);
});

test('previews load only for drawn rows and are let go far from the screen', async () => {
  await page.fill('#search', '');
  // The faces whose preview subsets the page asked for, and those in the document now.
  const previews = () =>
    page.evaluate(() => ({
      fetched: performance
        .getEntriesByType('resource')
        .filter((e) => e.name.includes('/kwfont/preview/'))
        .map((e) => decodeURIComponent(new URL(e.name).pathname.split('/').at(-1))),
      inDocument: [...document.fonts].filter((f) => f.family.startsWith('kw-preview-')).length,
    }));
  await page.evaluate(() => {
    performance.clearResourceTimings();
    performance.setResourceTimingBufferSize(100000);
  });
  const drawn = new Set((await drawnRows()).map((r) => r.id));
  for (const where of [0, 30000, 60000, 90000, 'end']) {
    await scrollTo(where);
    for (const row of await drawnRows()) drawn.add(row.id);
    // Every row on screen shows its own face (the subset of the characters it draws).
    await page.waitForFunction(() => {
      const box = document.getElementById('list').getBoundingClientRect();
      return [...document.querySelectorAll('#list .row')]
        .filter((row) => {
          const r = row.getBoundingClientRect();
          return r.bottom > box.top && r.top < box.bottom;
        })
        .every((row) => row.querySelector('.preview').dataset.previewChars);
    });
  }
  const after = await previews();
  const asked = after.fetched;
  assert.ok(asked.length > 0);
  assert.deepEqual(
    asked.filter((id) => !drawn.has(id)),
    [],
    'no face is asked for whose row was not drawn',
  );
  assert.ok(asked.length <= drawn.size, `${asked.length} asked for ${drawn.size} rows drawn`);
  assert.ok(after.inDocument <= MAX_DRAWN + 96, `${after.inDocument} previews in the document`);
});

test('a larger preview size makes every row taller and keeps the row at the top in place', async () => {
  await scrollTo(30000);
  const topRow = () =>
    page.evaluate(() => {
      const box = document.getElementById('list').getBoundingClientRect();
      const rows = [...document.querySelectorAll('#list .row')].filter(
        (row) => row.getBoundingClientRect().bottom > box.top + 1,
      );
      rows.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
      return { pos: Number(rows[0].getAttribute('aria-posinset')), height: rows[0].getBoundingClientRect().height };
    });
  const height = () => page.$eval('#list .canvas', (n) => n.getBoundingClientRect().height);
  const before = await topRow();
  const tallBefore = await height();
  await page.$eval('#size', (n) => {
    n.value = '72';
    n.dispatchEvent(new Event('input'));
  });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  const afterSize = await topRow();
  assert.equal(afterSize.pos, before.pos, 'the same face is at the top');
  assert.equal(afterSize.height, 110);
  assert.equal(await height(), tallBefore + FACES * (110 - before.height));
  await page.$eval('#size', (n) => {
    n.value = '26';
    n.dispatchEvent(new Event('input'));
  });
});

test('the start draws the first families, whole and in their faces, before the rest arrives', async () => {
  const early = await browser.newPage();
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await early.route('**/invoke/snapshot', async (route) => {
    await held;
    await route.continue();
  });
  const firstAnswer = early.waitForResponse((r) => r.url().includes('/invoke/start_snapshot'));
  await early.goto(server.url);
  const { complete, snapshot } = await (await firstAnswer).json();
  assert.equal(complete, false);
  const first = snapshot.faces;
  assert.ok(first.length < FACES && first.length % 4 === 0, `${first.length} faces in whole families of four`);
  // The rows on screen show their previews while the rest of the library is still asked for.
  await early.waitForSelector('#list .row .preview[data-preview-chars]');
  const rows = await early.$$eval('#list .row', (nodes) => nodes.map((row) => row.dataset.faceId));
  assert.deepEqual(
    rows,
    first.slice(0, rows.length).map((f) => f.id),
  );
  const shown = await early.evaluate(() => ({
    status: document.getElementById('status-text').textContent,
    count: document.getElementById('list-count').textContent,
    counted: document.querySelectorAll('#sidebar .item .count').length,
  }));
  assert.deepEqual(shown, { status: 'Loading the library…', count: '', counted: 0 });
  release();
  await early.waitForFunction((n) => document.getElementById('list-count').textContent.startsWith(`${n} faces`), FACES);
  assert.match(await early.textContent('#status-text'), new RegExp(`^${FACES} faces · ${FAMILIES} families`));
  assert.equal((await sidebarCounts(early))['All Fonts'], FACES);
  await early.close();
});
