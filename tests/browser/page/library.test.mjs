// The library browser against the real back end: sections and counts, search and filters,
// folder labels, hostile names, failed previews and honest previews.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, copyLibrary, openLibraryPage, sidebarCounts } from '../harness.mjs';

const HOSTILE = '<img src=x onerror=alert(1)>';

let server;
let close;
let page;
let faces;
let folder;

const idOf = (family, style) => faces.find((f) => f.family === family && f.style === style).id;
const row = (id) => page.locator(`#list .row[data-face-id="${id}"]`);
const statusText = () => page.textContent('#status-text');
const listCount = () => page.textContent('#list-count');
const listedFamilies = () =>
  page.$$eval('#list .group:not([hidden]) .family-name', (nodes) => nodes.map((n) => n.textContent));

async function typeInto(selector, text) {
  await page.fill(selector, text);
}

async function filterOptions(id) {
  await page.click(`#${id} > button`);
  const options = await page.$$eval(`#${id} .menu .option`, (rows) =>
    rows.map((r) => [r.querySelector('.name').textContent, Number(r.querySelector('.count').textContent)]),
  );
  return options;
}

before(async () => {
  folder = copyLibrary();
  ({ server, faces, page, close } = await openLibraryPage(folder));
});

after(() => close?.());

describe('sections and counts', () => {
  test('the fixture library is what the tests expect', () => {
    assert.equal(faces.length, 9, faces.map((f) => `${f.family} ${f.style}`).join(', '));
  });

  test('hidden families are left out of the status, the sidebar and the list', async () => {
    assert.equal(await statusText(), '8 faces · 6 families · 0 active');
    assert.deepEqual(await sidebarCounts(page), {
      'All Fonts': 8,
      Activated: 0,
      Deactivated: 8,
      'Recently Added': 8,
      Favourites: 0,
      Variable: 1,
    });
    assert.ok(!(await listedFamilies()).includes('.Page Internal'));
    assert.equal(await listCount(), '8 faces · 6 families');
  });

  test('"Show system internals" brings them back everywhere', async () => {
    await page.check('#show-hidden');
    assert.equal(await statusText(), '9 faces · 7 families · 0 active');
    assert.equal((await sidebarCounts(page))['All Fonts'], 9);
    assert.ok((await listedFamilies()).includes('.Page Internal'));
    await page.uncheck('#show-hidden');
    assert.equal((await sidebarCounts(page))['All Fonts'], 8);
  });

  test('a section lists its faces under its title; favourites follow the snapshot', async () => {
    await page.evaluate(
      async (id) => {
        const { apply } = await import('/state.js');
        await apply(window.__KERNWELL__.invoke('set_favourite', { ids: [id], favourite: true }));
      },
      idOf('Page Serif', 'Regular'),
    );
    assert.equal((await sidebarCounts(page)).Favourites, 1);
    await page.click('#sidebar .item:has-text("Favourites")');
    assert.equal(await page.textContent('#list-title'), 'Favourites');
    assert.deepEqual(await listedFamilies(), ['Page Serif']);
    assert.equal(await page.getAttribute('#sidebar .item.selected .label', 'class'), 'label');
    assert.equal(await page.textContent('#sidebar .item.selected .label'), 'Favourites');
    await page.click('#sidebar .item:has-text("Variable")');
    assert.deepEqual(await listedFamilies(), ['Page Variable']);
    assert.equal(await row(idOf('Page Variable', 'Regular')).locator('.badge.var').textContent(), 'VAR');
    await page.click('#sidebar .item:has-text("All Fonts")');
    assert.equal(await page.textContent('#list-title'), 'All Fonts');
  });

  test('rows are grouped by family in order of first appearance, with counts', async () => {
    const groups = await page.$$eval('#list .group:not([hidden]) .family', (nodes) =>
      nodes.map((n) => [
        n.querySelector('.family-name').textContent,
        Number(n.querySelector('.family-count').textContent),
      ]),
    );
    const sans = groups.find(([family]) => family === 'Page Sans');
    assert.deepEqual(sans, ['Page Sans', 3]);
    assert.equal(groups.length, 6);
  });
});

describe('search and filters', () => {
  test('search matches family, style and format, and redraws only the list', async () => {
    const sidebarBefore = await page.$('#sidebar .item');
    await typeInto('#search', '  BOLD ');
    assert.equal(await listCount(), '1 faces · 1 families');
    assert.ok(await row(idOf('Page Sans', 'Bold')).isVisible());
    assert.ok(await sidebarBefore.evaluate((node) => node.isConnected), 'the sidebar was not rebuilt');
    await typeInto('#search', 'ttf');
    assert.equal(await listCount(), '8 faces · 6 families');
    await typeInto('#search', 'no such font');
    assert.equal(await page.textContent('#list .empty'), 'Nothing matches those filters.');
    await typeInto('#search', '');
  });

  test('the menus offer counted options and the captions follow the choice', async () => {
    assert.deepEqual(await filterOptions('f-style'), [
      ['Sans', 8],
      ['Serif', 1],
      ['Monospace', 1],
      ['Variable', 1],
      ['Italic', 1],
    ]);
    await page.click('#status');
    assert.ok(await page.locator('#f-style .menu').isHidden(), 'a click on the page closes the menu');

    assert.deepEqual(await filterOptions('f-location'), [['Added', 9]]);
    await page.click('#status');

    const scripts = await filterOptions('f-script');
    assert.equal(scripts[0][0], 'Latin');
    assert.ok(
      scripts.some(([name, count]) => name === 'Cyrillic' && count === 1),
      JSON.stringify(scripts),
    );
    await page.click('#f-script .option:has-text("Cyrillic") input');
    assert.equal(await page.textContent('#f-script > button'), 'Cyrillic▾');
    // Ticking keeps the menu open; Escape closes it.
    assert.ok(await page.locator('#f-script .menu').isVisible());
    await page.keyboard.press('Escape');
    assert.ok(await page.locator('#f-script').evaluate((n) => n.classList.contains('on')));
    assert.deepEqual(await listedFamilies(), ['Page Serif']);

    await filterOptions('f-script');
    await page.click('#f-script .option:has-text("Latin") input');
    assert.equal(await page.textContent('#f-script > button'), 'Script: 2▾');
    await page.keyboard.press('Escape');

    await filterOptions('f-style');
    await page.click('#f-style .option:has-text("Italic") input');
    assert.equal(await page.textContent('#f-style > button'), 'Italic▾');
    await page.keyboard.press('Escape');
    assert.equal(await listCount(), '1 faces · 1 families');

    for (const id of ['f-script', 'f-style']) {
      await filterOptions(id);
      await page.click(`#${id} .menu .clear`);
      assert.ok(await page.locator(`#${id} .menu`).isHidden());
    }
    assert.equal(await page.textContent('#f-script > button'), 'Script▾');
    assert.equal(await page.textContent('#f-style > button'), 'Style▾');
    assert.ok(!(await page.locator('#f-script').evaluate((n) => n.classList.contains('on'))));
    assert.equal(await listCount(), '8 faces · 6 families');
  });
});

test('folder labels', async () => {
  const cases = [
    ['/Users/ann/Library/Fonts', 'Your fonts'],
    ['/Library/Fonts', 'Computer'],
    ['/System/Library/Fonts', 'System'],
    ['/System/Library/Fonts/Supplemental', 'Supplemental'],
    ['/Volumes/Work/Fonts', 'Work/Fonts'],
    ['/Users/ann/Type', 'Type'],
    ['C:\\Windows\\Fonts', 'Windows'],
    ['c:\\fonts', 'Windows'],
    ['D:\\Users\\ann\\AppData\\Local\\Microsoft\\Windows\\Fonts', 'Windows'],
    ['/home/ann/.local/share/fonts', 'share/fonts'],
    ['/home/ann/Library/FONTS', 'Your fonts'],
    ['/usr/share/fonts/', 'share/fonts'],
    ['fonts', '/fonts'],
    ['/', '/'],
  ];
  const labels = await page.evaluate(
    async (paths) => {
      const { folderLabel } = await import('/faces.js');
      return paths.map((p) => folderLabel(p));
    },
    cases.map(([p]) => p),
  );
  cases.forEach(([p, expected], i) => assert.equal(labels[i], expected, `folderLabel(${JSON.stringify(p)})`));

  const item = page.locator('#sidebar .item', { hasText: path.basename(folder) });
  assert.equal(await item.getAttribute('title'), folder);
});

test('a hostile family name is shown as text, never as markup', async () => {
  assert.ok((await listedFamilies()).includes(HOSTILE));
  await row(idOf(HOSTILE, 'Regular')).click();
  assert.equal(await page.textContent('#insp-name'), `${HOSTILE} Regular`);
  await page.click('#tabs button:has-text("Info")');
  assert.equal(await page.textContent('#panel .info td'), HOSTILE);
  assert.equal(await page.locator('img').count(), 0);
  assert.deepEqual(page.errors, []);
});

test('a face that fails to load keeps "NO PREVIEW" through redraws and is not retried', async () => {
  const id = idOf('Page Broken', 'Regular');
  const requests = [];
  page.on('request', (r) => r.url().includes(`/kwfont/preview/${id}`) && requests.push(r.url()));
  await row(id).scrollIntoViewIfNeeded();
  const badge = row(id).locator('.badge.no-preview');
  await badge.waitFor();
  assert.equal(
    await badge.getAttribute('title'),
    'This file will not load for preview, so the sample below is not this typeface.',
  );
  assert.equal(await row(id).locator('.badge').first().textContent(), 'NO PREVIEW');

  await typeInto('#search', 'broken');
  await typeInto('#sample', 'Broken sample');
  await typeInto('#search', '');
  await page.click('#sidebar .item:has-text("All Fonts")');
  await row(id).scrollIntoViewIfNeeded();
  assert.equal(await row(id).locator('.badge.no-preview').count(), 1);
  assert.equal(
    await row(id)
      .locator('.preview')
      .evaluate((n) => n.style.fontFamily),
    '',
  );
  assert.ok(requests.length <= 1, `requests: ${requests}`);
  const logged = server
    .log()
    .split('\n')
    .find((line) => line.includes('preview failed: Page Broken Regular [TTF] '));
  assert.ok(logged, server.log());
  assert.ok(logged.includes(`${path.join(folder, 'PageBroken.ttf')}#0 - `), logged);
  await typeInto('#sample', 'Handgloves & Quartz Sphinx 0123');
});

describe('live controls', () => {
  test('the size slider restyles the previews in place', async () => {
    const preview = await page.$('#list .row .preview');
    await page.fill('#size', '40');
    assert.equal(await page.textContent('#size-label'), '40');
    assert.ok(await preview.evaluate((n) => n.isConnected), 'the row was not rebuilt');
    assert.equal(await preview.evaluate((n) => getComputedStyle(n).fontSize), '40px');
    await page.fill('#size', '26');
  });

  test('an emptied sample field makes every preview a single space', async () => {
    await typeInto('#sample', '');
    const texts = await page.$$eval('#list .preview', (nodes) => [...new Set(nodes.map((n) => n.textContent))]);
    assert.deepEqual(texts, [' ']);
    await typeInto('#sample', 'Handgloves & Quartz Sphinx 0123');
  });
});

test('a character the face lacks is drawn as the page box, never in another font', async () => {
  const id = idOf('Page Sans', 'Regular');
  await page.fill('#size', '50');
  await typeInto('#sample', 'HЖH');
  await row(id).scrollIntoViewIfNeeded();
  await page.waitForFunction((faceId) => {
    const node = document.querySelector(`#list .row[data-face-id="${faceId}"] .preview`);
    // Drawn in the subset of this text (its letters and the ellipsis), with the box behind it.
    return (
      node.dataset.previewChars === '.HЖ\u2026' &&
      node.style.fontFamily.includes('kw-box') &&
      document.fonts.check('50px kw-box')
    );
  }, id);
  const widths = await row(id)
    .locator('.preview')
    .evaluate((node) => {
      const text = node.firstChild;
      return [0, 1, 2].map((i) => {
        const range = document.createRange();
        range.setStart(text, i);
        range.setEnd(text, i + 1);
        return range.getBoundingClientRect().width;
      });
    });
  // The fixture's letters advance 700 units, the box 600: at 50 px, 35 and 30 px.
  assert.deepEqual(widths.map(Math.round), [35, 30, 35]);
  await typeInto('#sample', 'Handgloves & Quartz Sphinx 0123');
  await page.fill('#size', '26');
});

test('a screenshot of the library view is saved for review', async () => {
  await page.click('#sidebar .item:has-text("All Fonts")');
  await row(idOf('Page Sans', 'Bold')).click();
  await page.click('#tabs button:has-text("Waterfall")');
  await page.evaluate(() => document.fonts.ready);
  const out = path.join(buildDir, 'page-screenshots');
  fs.mkdirSync(out, { recursive: true });
  await page.screenshot({ path: path.join(out, 'library.png') });
  assert.deepEqual(page.errors, []);
});
