// The inspector of one face: heading, tabs, the record-drawn tabs, and the two tabs that ask
// the back end (Languages, Matches), including answers that arrive too late.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyLibrary, openLibraryPage } from '../harness.mjs';

let server;
let browser;
let page;
let faces;

const idOf = (family, style) => faces.find((f) => f.family === family && f.style === style).id;
const selectFace = (id) => page.click(`#list .row[data-face-id="${id}"] .style`);
const tab = (name) => page.click(`#tabs button:text-is("${name}")`);

before(async () => {
  ({ server, faces, browser, page } = await openLibraryPage(copyLibrary()));
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('with nothing selected there are no tabs and a hint', async () => {
  assert.equal(await page.textContent('#insp-name'), 'Nothing selected');
  assert.equal(await page.textContent('#insp-sub'), '');
  assert.equal(await page.locator('#tabs button').count(), 0);
  assert.equal(await page.textContent('#panel'), 'Pick a font to look at it closely.');
});

test('a selected face shows its heading, seven tabs and the record-drawn tabs', async () => {
  const face = faces.find((f) => f.family === 'Page Variable');
  await selectFace(face.id);
  assert.ok(
    await page.locator(`#list .row[data-face-id="${face.id}"]`).evaluate((n) => n.classList.contains('selected')),
  );
  assert.equal(await page.textContent('#insp-name'), 'Page Variable Regular');
  assert.equal(await page.textContent('#insp-sub'), `TTF · ${face.glyphCount} glyphs · Added · Variable`);
  assert.deepEqual(
    await page.$$eval('#tabs button', (b) => b.map((x) => [x.textContent, x.classList.contains('on')])),
    [
      ['Waterfall', true],
      ['Paragraph', false],
      ['Glyphs', false],
      ['Characters', false],
      ['Languages', false],
      ['Matches', false],
      ['Info', false],
    ],
  );
  assert.deepEqual(
    await page.$$eval('#panel .waterfall .px', (n) => n.map((x) => Number(x.textContent))),
    [12, 14, 16, 18, 20, 24, 28, 32, 36, 42, 48, 60, 72],
  );
  assert.deepEqual(await page.$$eval('#panel .waterfall .line', (n) => [...new Set(n.map((x) => x.dataset.font))]), [
    face.id,
  ]);

  await tab('Paragraph');
  const paragraph = page.locator('#panel .paragraph');
  assert.match(
    await paragraph.textContent(),
    /^The quick brown fox jumps over the lazy dog\. Handgloves & Quartz Sphinx 0123 Portez ce vieux whisky au juge blond qui fume\. Съешь/,
  );
  assert.equal(await paragraph.evaluate((n) => n.style.fontSize), '18.2px');

  await tab('Glyphs');
  assert.equal(await page.locator('#panel .glyph').count(), 84);

  await tab('Info');
  const info = await page.$$eval('#panel .info tr', (rows) =>
    rows.map((r) => [r.cells[0].textContent, r.cells[1].textContent]),
  );
  assert.deepEqual(
    info.slice(0, 10).map(([k]) => k),
    ['Family', 'Style', 'Format', 'Weight', 'Italic', 'Variable', 'Glyphs', 'Languages covered', 'Where', 'File'],
  );
  assert.deepEqual(
    info.slice(0, 7).map(([, v]) => v),
    ['Page Variable', 'Regular', 'TTF', '400', 'No', 'Yes', String(face.glyphCount)],
  );
  assert.equal(info[8][1], 'A folder you added');
  assert.equal(info[9][1], face.path);

  await selectFace(idOf('Page Sans', 'Bold'));
  assert.equal(await page.locator('#tabs button.on').textContent(), 'Info', 'the tab is kept across faces');
});

test('Languages lists what the face can set, its gaps, and what it cannot set', async () => {
  await page.fill('#sample', 'Handgloves Ж');
  await selectFace(idOf('Page Sans', 'Regular'));
  await tab('Languages');
  await page.waitForSelector('#panel .lang');
  assert.equal(
    await page.textContent('#panel .sample-warning'),
    'This font cannot set every character in your example text: Ж',
  );
  const rows = await page.$$eval('#panel .lang', (r) =>
    r.map((x) => [
      x.querySelector('.name').textContent,
      x.querySelector('.level').textContent,
      x.querySelector('.fill').className,
      x.querySelector('.fill').style.width,
    ]),
  );
  assert.deepEqual(rows[0], ['English', 'Complete', 'fill full', '100%']);
  const ratios = rows.map(([, , , width]) => parseFloat(width));
  assert.deepEqual(
    ratios,
    [...ratios].sort((a, b) => b - a),
    'highest coverage first',
  );
  for (const [, word, cls] of rows) {
    assert.equal(cls, { Complete: 'fill full', 'Nearly complete': 'fill partial', Incomplete: 'fill none' }[word]);
  }
  const box = await page.textContent('#panel .cannot-set h4');
  assert.match(box, /^Cannot set \d+ languages$/);
  assert.ok((await page.textContent('#panel .cannot-set p')).length > 0);
  // Russian: the Latin digits and punctuation are there, the Cyrillic letters are not.
  const russian = page.locator('#panel .lang', { has: page.locator('.name:text-is("Russian")') });
  assert.equal(await russian.locator('.level').textContent(), 'Incomplete');
  assert.match(await russian.locator('.missing').textContent(), /^needs .*Ж/);
  await page.fill('#sample', 'Handgloves & Quartz Sphinx 0123');
});

test('Matches: chips, rows, and a chosen script kept across faces', async () => {
  await selectFace(idOf('Page Serif', 'Regular'));
  await tab('Matches');
  await page.waitForSelector('#panel .match, #panel .empty:text-is("Nothing in your library to compare it with.")');
  const chips = await page.$$eval('#panel .chip', (c) => c.map((x) => [x.textContent, x.classList.contains('on')]));
  assert.deepEqual(chips[0], ['Any script', true]);
  const scripts = chips.slice(1).map(([name]) => name);
  assert.deepEqual(scripts, [...scripts].sort());
  assert.ok(scripts.includes('Cyrillic') && scripts.includes('Latin'));
  assert.equal(await page.locator('#panel .empty:text-is("Measuring the library…")').count(), 0);
  const matches = await page.locator('#panel .match').count();
  assert.ok(matches > 0);
  const first = page.locator('#panel .match').first();
  const family = await first.locator('b').textContent();
  await first.click();
  assert.match(await page.textContent('#insp-name'), new RegExp(`^${family.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} `));
  assert.equal(await page.locator('#tabs button.on').textContent(), 'Matches');

  await page.click('#panel .chip:text-is("Cyrillic")');
  await selectFace(idOf('Page Sans', 'Regular'));
  await page.waitForSelector('#panel .chip.on');
  assert.equal(await page.textContent('#panel .chip.on'), 'Cyrillic');
  await page.click('#panel .chip:text-is("Any script")');
});

test('an answer that arrives after the tab changed is dropped', async () => {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route('**/invoke/matches_for', async (route) => {
    await held;
    await route.continue();
  });
  await selectFace(idOf('Page Mono', 'Regular'));
  await page.waitForSelector('#panel .empty:text-is("Measuring the library…")');
  await tab('Info');
  const answered = page.waitForResponse('**/invoke/matches_for');
  release();
  await answered;
  await page.waitForTimeout(200);
  assert.equal(await page.locator('#panel .match').count(), 0);
  // The Info tab is drawn (its facts, and the activation report once it is answered).
  assert.ok((await page.locator('#panel .info').count()) >= 1);
  await page.unroute('**/invoke/matches_for');
  assert.deepEqual(page.errors, []);
});
