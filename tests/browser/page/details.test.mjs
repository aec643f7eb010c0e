// What a font holds, in the page: the Characters tab, search by character and by range, the
// axis sliders and named instances, the feature toggles, and the Info tab's own rows.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fixtures, openLibraryPage, tempDir } from '../harness.mjs';

let server;
let browser;
let page;
let faces;

const idOf = (family) => faces.find((f) => f.family === family).id;
const selectFace = (family) => page.click(`#list .row[data-face-id="${idOf(family)}"] .style`);
const tab = (name) => page.click(`#tabs button:text-is("${name}")`);

// The drawn width of the first waterfall line's text, once the face has loaded into it.
async function lineWidth() {
  await page.waitForFunction(() => /kw-/.test(document.querySelector('#panel .waterfall .line')?.style.fontFamily));
  await page.evaluate(() => document.fonts.ready);
  return page.$eval('#panel .waterfall .line', (line) => {
    const range = document.createRange();
    range.selectNodeContents(line);
    return range.getBoundingClientRect().width;
  });
}

// Waits until the first line's width is `ratio` times `base` (within 2 %), and answers it.
async function widthBecomes(base, ratio) {
  await page.waitForFunction(
    ([b, r]) => {
      const line = document.querySelector('#panel .waterfall .line');
      const range = document.createRange();
      range.selectNodeContents(line);
      return Math.abs(range.getBoundingClientRect().width / b - r) < 0.02;
    },
    [base, ratio],
  );
  return (await lineWidth()) / base;
}

const listCount = () => page.textContent('#list-count');

before(async () => {
  const folder = tempDir('kw-details-');
  for (const name of fs.readdirSync(path.join(fixtures, 'details'))) {
    fs.copyFileSync(path.join(fixtures, 'details', name), path.join(folder, name));
  }
  ({ server, faces, browser, page } = await openLibraryPage(folder));
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('Characters: every block with its count, a jump list, and a picked character named', async () => {
  await selectFace('Details Blocks');
  await tab('Characters');
  await page.waitForSelector('#panel .characters .block');
  const blocks = await page.$$eval('#panel .block h4', (h) =>
    h.map((x) => [x.firstChild.textContent, Number(x.lastChild.textContent)]),
  );
  assert.deepEqual(blocks, [
    ['Basic Latin', 27],
    ['Greek and Coptic', 24],
    ['Cyrillic', 64],
  ]);
  assert.equal(await page.textContent('#panel .char-summary'), '115 characters in 3 blocks');
  assert.deepEqual(await page.$$eval('#panel .block-jump option', (o) => o.map((x) => x.textContent)), [
    'Basic Latin (27)',
    'Greek and Coptic (24)',
    'Cyrillic (64)',
  ]);
  await page.selectOption('#panel .block-jump', '2');
  await page.waitForSelector('#panel .char[data-cp="1046"]');
  assert.equal(await page.textContent('#panel .char[data-cp="1046"]'), 'Ж');
  await page.click('#panel .char[data-cp="1046"]');
  await page.waitForFunction(
    () => document.querySelector('#panel .char-name')?.textContent === 'CYRILLIC CAPITAL LETTER ZHE',
  );
  assert.equal(await page.textContent('#panel .char-code'), 'U+0416');
  assert.equal(await page.textContent('#panel .char-large'), 'Ж');
  assert.ok(await page.$eval('#panel .char[data-cp="1046"]', (n) => n.classList.contains('on')));
  assert.deepEqual(page.errors, []);
});

test('search by character and by range lists the faces mapping all of them', async () => {
  await page.click('#search-characters');
  assert.equal(await page.getAttribute('#search-characters', 'aria-pressed'), 'true');
  await page.fill('#search', 'Ж');
  await page.waitForFunction(() => document.getElementById('list-count').textContent.startsWith('1 faces'));
  assert.deepEqual(
    await page.$$eval('#list .row', (rows) => rows.filter((r) => r.offsetParent).map((r) => r.dataset.faceId)),
    [idOf('Details Blocks')],
  );
  await page.fill('#search', 'U+0391-03A9');
  // U+03A2 is not a character, so no face maps the whole range.
  await page.waitForFunction(
    () => document.querySelector('#list .empty')?.textContent === 'No font in this view has all of those characters.',
  );
  await page.fill('#search', 'U+0391-03A1 A');
  await page.waitForFunction(() => document.getElementById('list-count').textContent.startsWith('1 faces'));
  await page.fill('#search', 'A 0');
  await page.waitForFunction(() => document.getElementById('list-count').textContent.startsWith('1 faces'));
  await page.fill('#search', 'U+0041');
  await page.waitForFunction(() => document.getElementById('list-count').textContent.startsWith('6 faces'));
  await page.fill('#search', 'U+XYZ');
  await page.waitForFunction(() =>
    /^U\+XYZ is not a code point/.test(document.querySelector('#list .empty')?.textContent),
  );
  await page.click('#search-characters');
  await page.fill('#search', 'details b');
  await page.waitForFunction(() => document.getElementById('list-count').textContent.startsWith('1 faces'));
  await page.fill('#search', '');
  assert.match(await listCount(), /^6 faces/);
});

test('an axis slider and the named instances change the drawn width of a line', async () => {
  await page.fill('#sample', 'AAAA');
  await selectFace('Details Variable');
  await tab('Waterfall');
  await page.waitForSelector('#panel .look input[data-axis="wght"]');
  assert.deepEqual(
    await page.$$eval('#panel .look .axis input', (inputs) =>
      inputs.map((i) => [i.dataset.axis, i.min, i.max, i.value]),
    ),
    [
      ['wght', '100', '900', '400'],
      ['wdth', '50', '200', '100'],
    ],
  );
  assert.deepEqual(await page.$$eval('#panel .look .instances option', (o) => o.map((x) => x.textContent)), [
    'Custom',
    'Regular',
    'Black',
    'Black Expanded',
  ]);
  assert.equal(await page.inputValue('#panel .look .instances'), '0');
  const base = await lineWidth();
  await page.fill('#panel .look input[data-axis="wght"]', '900');
  // Each letter's advance: 600 units, 1200 at the heaviest weight.
  assert.ok(Math.abs((await widthBecomes(base, 2)) - 2) < 0.02);
  assert.equal(await page.inputValue('#panel .look .instances'), '1');
  await page.selectOption('#panel .look .instances', '2');
  assert.ok(Math.abs((await widthBecomes(base, 2.5)) - 2.5) < 0.02);
  assert.equal(await page.inputValue('#panel .look input[data-axis="wdth"]'), '200');
  // Paragraph follows the same look.
  await tab('Paragraph');
  assert.match(await page.$eval('#panel .paragraph', (p) => p.style.fontVariationSettings), /"wght" 900, "wdth" 200/);
  await tab('Waterfall');
  await page.click('#panel .look .reset');
  assert.ok(Math.abs((await widthBecomes(base, 1)) - 1) < 0.02);
  assert.deepEqual(page.errors, []);
});

test('a feature toggle changes the drawn width of a line; stylistic sets carry their own name', async () => {
  await page.fill('#sample', 'abcd');
  await selectFace('Details Features');
  await tab('Waterfall');
  await page.waitForSelector('#panel .look [data-feature="smcp"]');
  assert.deepEqual(
    await page.$$eval('#panel .look [data-feature]', (b) => b.map((x) => [x.dataset.feature, x.textContent])),
    [
      ['kern', 'Kerning'],
      ['smcp', 'Small capitals'],
      ['ss01', 'Open digits'],
    ],
  );
  const base = await lineWidth();
  await page.click('#panel .look [data-feature="smcp"]');
  // Small capitals are 300 units wider than the 600-unit letters.
  assert.ok(Math.abs((await widthBecomes(base, 1.5)) - 1.5) < 0.02);
  assert.equal(await page.getAttribute('#panel .look [data-feature="smcp"]', 'aria-pressed'), 'true');
  await page.click('#panel .look [data-feature="smcp"]');
  assert.ok(Math.abs((await widthBecomes(base, 1)) - 1) < 0.02);
  await page.fill('#sample', 'Handgloves & Quartz Sphinx 0123');
});

const infoRows = () =>
  page.$$eval('#panel table.info:first-of-type tr', (rows) =>
    Object.fromEntries(rows.map((r) => [r.cells[0].textContent, r.cells[1].textContent])),
  );

test('Info shows the font’s own names, licence and embedding permissions', async () => {
  await selectFace('Details Blocks');
  await tab('Info');
  await page.waitForFunction(() => document.querySelector('#panel table.info')?.textContent.includes('Designer'));
  const rows = await infoRows();
  assert.equal(rows.Version, 'Version 2.005');
  assert.equal(rows.Designer, 'Ada Lovelace');
  assert.equal(rows.Manufacturer, 'Kernwell Test Foundry');
  assert.equal(rows.Vendor, 'KWTF');
  assert.equal(rows['Vendor URL'], 'https://foundry.example/');
  assert.equal(rows.Copyright, 'Copyright 2026 Kernwell Test Foundry');
  assert.equal(rows.Trademark, 'Details Sans is a trademark of Kernwell Test Foundry');
  assert.equal(rows.Licence, 'This Font Software is licensed under the SIL Open Font License, Version 1.1.');
  assert.equal(rows['Licence URL'], 'https://openfontlicense.org');
  assert.match(rows.Embedding, /^Installable: /);

  const expected = [
    ['Details Restricted', /^Restricted: [^.]*$/],
    ['Details Preview', /^Preview and print: [^.]*$/],
    ['Details Editable', /^Editable: .*never a subset\. Only its bitmaps may be embedded/],
  ];
  for (const [family, embedding] of expected) {
    await selectFace(family);
    await page.waitForFunction(() => document.querySelector('#panel table.info')?.textContent.includes('Embedding'));
    const shown = await infoRows();
    assert.match(shown.Embedding, embedding, family);
    assert.equal(shown.Designer, undefined, 'a name the font does not give has no row');
  }
  assert.deepEqual(page.errors, []);
});
