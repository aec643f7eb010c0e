// Honest previews and the everyday paths in WebKitGTK, the engine of the window: a character
// the face lacks is drawn as the page's box font, not in some other font; the keyboard (/ to
// search, arrows through the list), the favourite star, a filter menu that stays open and
// closes on Escape, the Matches panel, a dialog that keeps Tab inside it, and a campaign renamed
// from its menu.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, copyLibrary, runInWebKit, startServer } from '../harness.mjs';
import { startXvfb } from '../xvfb.mjs';

let server;
let xvfb;

before(async () => {
  server = await startServer({ folders: [copyLibrary(['PageSans-Regular.ttf', 'PageSerif-Regular.ttf'])] });
  xvfb = await startXvfb();
});

after(async () => {
  xvfb?.stop();
  await server?.stop();
});

// Runs inside the page: narrows the list to the face, sets the sample and size through the
// page's own controls, waits for the face and the box font, then measures each character.
async function measure({ faceId, search, sample, size }) {
  const until = async (test) => {
    for (let i = 0; i < 200 && !test(); i += 1) await new Promise((r) => setTimeout(r, 50));
    return test();
  };
  const set = (id, value) => {
    const node = document.getElementById(id);
    node.value = value;
    node.dispatchEvent(new Event('input', { bubbles: true }));
  };
  await until(() => /faces · /.test(document.getElementById('status-text').textContent));
  set('search', search);
  set('size', String(size));
  set('sample', sample);
  const selector = `#list .row[data-face-id="${faceId}"] .preview`;
  const ready = await until(() => {
    const node = document.querySelector(selector);
    return node && node.style.fontFamily.includes('kw-box') && document.fonts.check(`${size}px kw-box`);
  });
  if (!ready) return { error: 'the face or the box font did not load' };
  await document.fonts.ready;
  const node = document.querySelector(selector);
  const text = node.firstChild;
  const widths = [];
  for (let i = 0; i < text.length; i += 1) {
    const range = document.createRange();
    range.setStart(text, i);
    range.setEnd(text, i + 1);
    widths.push(range.getBoundingClientRect().width);
  }
  return { widths, fontFamily: node.style.fontFamily };
}

// Runs inside the page: walks the everyday paths and answers what it found on each.
async function walk() {
  const until = async (test) => {
    for (let i = 0; i < 200 && !test(); i += 1) await new Promise((r) => setTimeout(r, 50));
    return test();
  };
  const key = (target, name, more = {}) =>
    target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...more }));
  const q = (selector) => document.querySelector(selector);
  const found = {};
  await until(() => /faces · /.test(q('#status-text').textContent));

  key(document.body, '/');
  found.slashSearches = document.activeElement.id === 'search';

  q('#list').focus();
  key(q('#list'), 'Home');
  key(q('#list'), 'ArrowDown');
  const rows = [...document.querySelectorAll('#list .group:not([hidden]) > .row')];
  found.arrowSelects = q('#list .row.selected') === rows[1];
  found.inspectorFollows = q('#insp-name').textContent !== 'Nothing selected';

  const star = rows[1].querySelector('.star');
  star.click();
  found.starSaved = await until(() => q('#list .row.selected .star.on') !== null);

  q('#f-script > button').click();
  q('#f-script .menu .option input').click();
  found.menuStaysOpen = !q('#f-script .menu').hidden;
  key(q('#f-script .menu .option input'), 'Escape');
  found.escapeCloses = q('#f-script .menu').hidden;
  q('#f-script > button').click();
  q('#f-script .menu .clear').click();

  [...document.querySelectorAll('#tabs .tab')].find((t) => t.textContent === 'Matches').click();
  await until(() => !q('#panel').textContent.includes('Measuring'));
  found.matchNotes = document.querySelectorAll('#panel .note').length;

  q('#sidebar .group-head .add[title="Start a campaign"]').click();
  await until(() => q('.sheet input'));
  for (let i = 0; i < 4; i += 1) key(document.activeElement, 'Tab');
  found.dialogKeepsFocus = document.activeElement.closest('.sheet') !== null;
  key(q('.sheet input'), 'Escape');
  found.escapeClosesDialog = q('.scrim') === null;

  q('#sidebar .group-head .add[title="Start a campaign"]').click();
  await until(() => q('.sheet input'));
  q('.sheet input').value = 'Walk';
  key(q('.sheet input'), 'Enter');
  const item = () => [...document.querySelectorAll('#sidebar .item')].find((n) => n.textContent.startsWith('Walk'));
  await until(() => item());
  item().querySelector('.more').click();
  [...document.querySelectorAll('.popup button')].find((b) => b.textContent === 'Rename…').click();
  await until(() => q('.sheet input'));
  const field = q('.sheet input');
  found.renameStartsFromName = field.value === 'Walk';
  field.value = 'Walk renamed';
  key(field, 'Enter');
  found.renamed = await until(() => item()?.textContent.startsWith('Walk renamed'));
  return found;
}

test('WebKitGTK draws a character the face lacks as the box', async () => {
  const { faces } = await server.invoke('snapshot');
  const face = faces.find((f) => f.family === 'Page Sans');
  const argument = { faceId: face.id, search: 'page sans', sample: 'HЖH', size: 50 };
  const [result] = (await runInWebKit(server.url, xvfb.display, [[measure, argument]], { timeoutMs: 30000 })).results;
  assert.equal(result.error, undefined, JSON.stringify(result));
  assert.match(result.fontFamily, /kw-box/);
  // The fixture's letters advance 700 units and the box 600: at 50 px, 35 and 30 px (WebKit
  // places glyph edges on whole pixels, so each width may be off by one). Another font's Ж
  // would be wider than the fixture's letters.
  const expected = [35, 30, 35];
  result.widths.forEach((w, i) => assert.ok(Math.abs(w - expected[i]) <= 1, `widths ${result.widths}`));
});

test('WebKitGTK walks the everyday paths: keyboard, star, menus, Matches, dialogs', async () => {
  const picture = path.join(buildDir, 'page-artifacts', 'webkit-library.png');
  fs.mkdirSync(path.dirname(picture), { recursive: true });
  const [result] = (await runInWebKit(server.url, xvfb.display, [[walk]], { picture, timeoutMs: 60000 })).results;
  assert.deepEqual(result, {
    slashSearches: true,
    arrowSelects: true,
    inspectorFollows: true,
    starSaved: true,
    menuStaysOpen: true,
    escapeCloses: true,
    matchNotes: 1,
    dialogKeepsFocus: true,
    escapeClosesDialog: true,
    renameStartsFromName: true,
    renamed: true,
  });
  assert.ok(fs.statSync(picture).size > 10000, 'the picture of the page was saved');
});
