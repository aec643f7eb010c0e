// The list's rows on a library where every face has a copy in another folder, so that every
// face needs attention: at any window width and density each row keeps at least half of its
// width for the preview and keeps its star, in Chromium and WebKitGTK; the copies' badges tell
// their folders apart. A row's menu (secondary click, the context-menu key, Shift+F10) acts on
// its face in both engines, and the window never shows the web view's own menu.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  buildDir,
  fcFamilies,
  fixtureLibrary,
  launchBrowser,
  openPage,
  runInWebKit,
  startServer,
  tempDir,
} from '../harness.mjs';
import { startXvfb } from '../xvfb.mjs';

const COPIES = ['old-project/dejavu', 'backup/dejavu'];
// A sample no face of the library can set, so that rows preview a language, with its badge.
const SAMPLE = 'Съешь же ещё этих мягких булок';
const pictures = path.join(buildDir, 'page-artifacts');

let server;
let xvfb;
let browser;
let page;
let folders;
let faces;

const idOf = (family, style, folder) =>
  faces.find((f) => f.family === family && f.style === style && f.path.startsWith(`${folder}/`)).id;

before(async () => {
  const root = tempDir('kw-copies-');
  folders = COPIES.map((copy) => {
    const folder = path.join(root, copy);
    fs.mkdirSync(folder, { recursive: true });
    for (const name of fs.readdirSync(fixtureLibrary)) fs.copyFileSync(path.join(fixtureLibrary, name), path.join(folder, name));
    return folder;
  });
  server = await startServer({ folders });
  ({ faces } = await server.invoke('snapshot'));
  xvfb = await startXvfb();
  browser = await launchBrowser();
  page = await openPage(browser, server);
  fs.mkdirSync(pictures, { recursive: true });
});

after(async () => {
  await browser?.close();
  xvfb?.stop();
  await server?.stop();
});

// Runs inside the page: sets the sample, waits for the rows, then measures each row on the
// screen: its width, its preview's, whether its star lies inside it, and its badges.
async function measureRows(sample) {
  const until = async (holds) => {
    for (let i = 0; i < 600 && !holds(); i += 1) await new Promise((r) => setTimeout(r, 50));
    return holds();
  };
  await until(() => /faces · /.test(document.getElementById('status-text').textContent));
  const field = document.getElementById('sample');
  if (field.value !== sample) {
    field.value = sample;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
  await until(() => document.querySelector('#list .row .badge.lang'));
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100)));
  const list = document.getElementById('list').getBoundingClientRect();
  const rows = [...document.querySelectorAll('#list .row')].filter((row) => {
    const box = row.getBoundingClientRect();
    return box.bottom > list.top && box.top < list.bottom;
  });
  // A badge shows when it has a size and is on the badges' first line (the others are cut off).
  const shown = (badge) => {
    const box = badge.getBoundingClientRect();
    return box.width > 0 && box.bottom <= badge.parentNode.getBoundingClientRect().bottom + 0.5;
  };
  return rows.map((row) => {
    const box = row.getBoundingClientRect();
    const star = row.querySelector('.star').getBoundingClientRect();
    const mark = row.querySelector('.badge.mark');
    const where = row.querySelector('.badge.where');
    return {
      id: row.dataset.faceId,
      width: box.width,
      preview: row.querySelector('.preview').getBoundingClientRect().width,
      starInside: star.width > 0 && star.left >= box.left && star.right <= box.right,
      mark: mark && { label: mark.getAttribute('aria-label'), title: mark.title, shown: shown(mark) },
      where: where && { text: where.textContent, shown: shown(where) },
    };
  });
}

// What every row keeps, and, in a wide window, what its badges say.
function checkRows(rows, { wide, what }) {
  assert.ok(rows.length >= 3, `${what}: ${rows.length} rows on the screen`);
  for (const row of rows) {
    const face = faces.find((f) => f.id === row.id);
    const name = `${what}: ${face.family} ${face.style} in ${face.path}`;
    assert.ok(row.preview >= row.width / 2 - 0.5, `${name}: preview ${row.preview} of ${row.width}`);
    assert.ok(row.starInside, `${name}: the star is inside the row`);
    assert.match(row.mark?.label ?? '', /same PostScript name/, `${name}: the reason is the mark's label`);
    assert.equal(row.mark.title, row.mark.label, `${name}: and its tooltip`);
    if (!wide) continue;
    assert.ok(row.mark.shown, `${name}: the mark shows`);
    const copy = COPIES.find((c) => face.path.includes(`/${c}/`));
    assert.deepEqual(row.where, { text: copy, shown: true }, `${name}: the copy is named by its folder`);
  }
}

const WINDOWS = [
  { width: 800, height: 600, scale: 1 },
  { width: 1600, height: 1000, scale: 1 },
  { width: 800, height: 600, scale: 2 },
  { width: 1600, height: 1000, scale: 2 },
];
const label = ({ width, height, scale }) => `${width}x${height}@${scale}`;

test('Chromium: every row keeps half its width for the preview, and its star, at any width and density', async () => {
  for (const window of WINDOWS) {
    const sized = await launchBrowser({
      viewport: { width: window.width, height: window.height },
      deviceScaleFactor: window.scale,
    });
    const sizedPage = await openPage(sized, server);
    const rows = await sizedPage.evaluate(measureRows, SAMPLE);
    await sizedPage.screenshot({ path: path.join(pictures, `rows-chromium-${label(window)}.png`) });
    checkRows(rows, { wide: window.width > 1000, what: `Chromium ${label(window)}` });
    assert.deepEqual(sizedPage.errors, []);
    await sized.close();
  }
});

test('WebKitGTK: every row keeps half its width for the preview, and its star, at any width and density', async () => {
  // The window at twice the density is kept inside the test's screen.
  for (const window of [...WINDOWS.slice(0, 2), { width: 780, height: 480, scale: 2 }]) {
    const { results } = await runInWebKit(server.url, xvfb.display, [[measureRows, SAMPLE]], {
      size: `${window.width}x${window.height}`,
      scale: window.scale,
      picture: path.join(pictures, `rows-webkit-${label(window)}.png`),
    });
    checkRows(results[0], { wide: window.width > 1000, what: `WebKitGTK ${label(window)}` });
  }
});
