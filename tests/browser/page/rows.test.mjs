// The list's rows on a library where every face has a copy in another folder, so that every
// face needs attention: at any window width and density each row keeps at least half of its
// width for the preview and keeps its star, in Chromium and WebKitGTK; the copies' badges tell
// their folders apart. A row's menu (secondary click, the context-menu key, Shift+F10) acts on
// its face in both engines, and the window never shows the web view's own menu.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  buildDir,
  exited,
  fcFamilies,
  fixtureLibrary,
  homeEnv,
  kernwell,
  launchBrowser,
  makeHome,
  openPage,
  runInWebKit,
  startServer,
  tempDir,
  waitForText,
} from '../harness.mjs';
import { screenshot, startXvfb } from '../xvfb.mjs';

const COPIES = ['old-project/dejavu', 'backup/dejavu'];
// A sample no face of the library can set, so that rows preview a language, with its badge.
const SAMPLE = 'Съешь же ещё этих мягких булок';
const pictures = path.join(buildDir, 'page-artifacts');

let server;
let xvfb;
let folders;
let faces;
let serverReasons;

const idOf = (family, style, folder) =>
  faces.find((f) => f.family === family && f.style === style && f.path.startsWith(`${folder}/`)).id;

before(async () => {
  const root = tempDir('kw-copies-');
  folders = COPIES.map((copy) => {
    const folder = path.join(root, copy);
    fs.mkdirSync(folder, { recursive: true });
    for (const name of fs.readdirSync(fixtureLibrary))
      fs.copyFileSync(path.join(fixtureLibrary, name), path.join(folder, name));
    return folder;
  });
  server = await startServer({ folders });
  // One face of a family of several switched on leaves the family partly on: a reason to show.
  ({ faces } = await server.invoke('snapshot'));
  await server.invoke('set_active', { ids: [idOf('Page Sans', 'Regular', folders[0])], on: true });
  ({ faces, attentionReasons: serverReasons } = await server.invoke('snapshot'));
  xvfb = await startXvfb();
  fs.mkdirSync(pictures, { recursive: true });
});

after(async () => {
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
      where: where && { text: where.textContent, title: where.title, shown: shown(where) },
    };
  });
}

// What every row keeps, and, in a wide window, what its badges say.
function checkRows(rows, { wide, what, reasons = serverReasons }) {
  assert.ok(rows.length >= 3, `${what}: ${rows.length} rows on the screen`);
  for (const row of rows) {
    const face = faces.find((f) => f.id === row.id);
    const name = `${what}: ${face.family} ${face.style} in ${face.path}`;
    assert.ok(row.preview >= row.width / 2 - 0.5, `${name}: preview ${row.preview} of ${row.width}`);
    assert.ok(row.starInside, `${name}: the star is inside the row`);
    // Copies switched off outside fontconfig are no conflict: only a real reason gets the mark.
    const reason = reasons[row.id];
    if (reason) {
      assert.equal(row.mark?.label, reason, `${name}: the reason is the mark's label`);
      assert.equal(row.mark.title, reason, `${name}: and its tooltip`);
    } else {
      assert.equal(row.mark, null, `${name}: no mark without a reason`);
    }
    assert.match(row.where?.title ?? '', /cop(y|ies)/i, `${name}: the copy's tooltip says what it is a copy of`);
    if (!wide) continue;
    if (reason) assert.ok(row.mark.shown, `${name}: the mark shows`);
    const copy = COPIES.find((c) => face.path.includes(`/${c}/`));
    assert.deepEqual(
      { text: row.where.text, shown: row.where.shown },
      { text: copy, shown: true },
      `${name}: the copy is named by its folder`,
    );
  }
}

// Runs `run` with a server of its own on the same folders, so that a page in WebKitGTK never
// waits for connections the browsers before it left open to the shared one.
async function withOwnServer(run) {
  const own = await startServer({ folders });
  try {
    return await run(own);
  } finally {
    await own.stop();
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
    try {
      const sizedPage = await openPage(sized, server);
      const rows = await sizedPage.evaluate(measureRows, SAMPLE);
      await sizedPage.screenshot({ path: path.join(pictures, `rows-chromium-${label(window)}.png`) });
      checkRows(rows, { wide: window.width > 1000, what: `Chromium ${label(window)}` });
      assert.deepEqual(sizedPage.errors, []);
    } finally {
      await sized.close();
    }
  }
});

test('WebKitGTK: every row keeps half its width for the preview, and its star, at any width and density', async () => {
  // The window at twice the density is kept inside the test's screen.
  for (const window of [...WINDOWS.slice(0, 2), { width: 780, height: 480, scale: 2 }]) {
    const { results, ownReasons } = await withOwnServer(async (own) => {
      await own.invoke('set_active', { ids: [idOf('Page Sans', 'Regular', folders[0])], on: true });
      const { attentionReasons } = await own.invoke('snapshot');
      const run = await runInWebKit(own.url, xvfb.display, [[measureRows, SAMPLE]], {
        size: `${window.width}x${window.height}`,
        scale: window.scale,
        picture: path.join(pictures, `rows-webkit-${label(window)}.png`),
      });
      return { ...run, ownReasons: attentionReasons };
    });
    checkRows(results[0], { wide: window.width > 1000, what: `WebKitGTK ${label(window)}`, reasons: ownReasons });
  }
});

const MENU = [
  'Switch on',
  'Add to favourites',
  'Show in the file manager',
  'Copy the family name',
  'Copy the PostScript name',
  'Copy the path',
];

// Polls `read` (at most `tries` times) until `holds` is true of what it answers, which it
// then resolves with.
async function until(read, holds, what, tries = 300) {
  for (let i = 0; i < tries; i += 1) {
    const value = await read();
    if (holds(value)) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`gave up waiting for ${what}`);
}

test("Chromium: a row's menu opens on a secondary click, the context-menu key and Shift+F10, and acts on its face", async (t) => {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
  const page = await openPage(browser, server);
  const id = idOf('Page Mono', 'Regular', folders[0]);
  const row = page.locator(`#list .row[data-face-id="${id}"]`);
  const menu = page.locator('.popup[role="menu"]');
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());

  // A secondary click opens it where the pointer is; Escape gives the focus back to the row.
  await row.click({ button: 'right', position: { x: 200, y: 20 } });
  await menu.waitFor();
  assert.deepEqual(await menu.locator('button').allTextContents(), MENU);
  const [rowBox, menuBox] = [await row.boundingBox(), await menu.boundingBox()];
  // (Playwright's position is within the row's border.)
  assert.deepEqual([menuBox.x - rowBox.x, menuBox.y - rowBox.y].map(Math.round), [201, 21]);
  await page.screenshot({ path: path.join(pictures, 'rows-menu-chromium.png') });
  await page.keyboard.press('Escape');
  assert.equal(await menu.count(), 0);
  assert.ok(await row.evaluate((node) => node === document.activeElement), 'the row has the focus back');

  // Shift+F10 on the focused row; arrows, Home and End move, Enter switches the face on.
  await page.keyboard.press('Shift+F10');
  await menu.waitFor();
  assert.equal(await focused(), 'Switch on');
  for (const [key, item] of [
    ['ArrowDown', 'Add to favourites'],
    ['End', 'Copy the path'],
    ['ArrowDown', 'Switch on'],
    ['ArrowUp', 'Copy the path'],
    ['Home', 'Switch on'],
  ]) {
    await page.keyboard.press(key);
    assert.equal(await focused(), item, key);
  }
  await page.keyboard.press('Enter');
  await until(
    () => server.invoke('snapshot'),
    ({ faces: now }) => now.find((f) => f.id === id).active,
    'the face switched on',
  );
  assert.ok(fcFamilies(server.home).has('Page Mono'), 'fontconfig lists the face');

  // The context-menu key on the row built again for the face switched on, which keeps the
  // focus: copying its PostScript name.
  await row.locator('.switch.on').waitFor();
  assert.ok(await row.evaluate((node) => node === document.activeElement), 'the new row has the focus');
  await page.keyboard.press('ContextMenu');
  await menu.waitFor();
  assert.equal(await focused(), 'Switch off');
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  assert.equal(
    await until(clipboard, (text) => text === 'PageMono-Regular', 'the PostScript name'),
    'PageMono-Regular',
  );

  // A click on an item copies, a click elsewhere closes.
  await row.click({ button: 'right' });
  await menu.locator('button:text-is("Copy the family name")').click();
  assert.equal(await until(clipboard, (text) => text === 'Page Mono', 'the family name'), 'Page Mono');
  await row.click({ button: 'right' });
  await menu.waitFor();
  await page.click('#list-title');
  assert.equal(await menu.count(), 0);
  assert.deepEqual(page.errors, []);
});

// Runs inside the page in WebKitGTK: Shift+F10 on the row, the arrows and Escape, then a
// secondary click and "Add to favourites".
async function throughMenu(id) {
  const wait = async (holds) => {
    for (let i = 0; i < 600 && !holds(); i += 1) await new Promise((r) => setTimeout(r, 50));
    return holds();
  };
  const key = (node, init) =>
    node.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  const row = () => document.querySelector(`#list .row[data-face-id="${id}"]`);
  const popup = () => document.querySelector('.popup[role="menu"]');
  await wait(() => /faces · /.test(document.getElementById('status-text').textContent));
  if (!(await wait(row))) return { error: `no row: ${document.getElementById('status-text').textContent}` };
  row().focus();
  key(row(), { key: 'F10', shiftKey: true });
  await wait(popup);
  const items = [...popup().querySelectorAll('button')].map((b) => b.textContent);
  const first = document.activeElement.textContent;
  key(document.activeElement, { key: 'ArrowDown' });
  const second = document.activeElement.textContent;
  key(document.activeElement, { key: 'Escape' });
  const closed = !popup() && document.activeElement === row();
  const box = row().getBoundingClientRect();
  const point = { clientX: box.left + 150, clientY: box.top + 10 };
  row()
    .querySelector('.preview')
    .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, ...point }));
  await wait(popup);
  const menuBox = popup().getBoundingClientRect();
  [...popup().querySelectorAll('button')].find((b) => b.textContent === 'Add to favourites').click();
  await wait(() => row()?.querySelector('.star.on'));
  return {
    items,
    first,
    second,
    closed,
    // Its corner at the pointer, or as near as the window's foot lets it be.
    at: [
      menuBox.left - box.left,
      menuBox.top - Math.max(0, Math.min(point.clientY, innerHeight - menuBox.height)) + 10,
    ].map(Math.round),
    starred: Boolean(row()?.querySelector('.star.on')),
  };
}

test("WebKitGTK: a row's menu opens from the keyboard and a secondary click, and acts on its face", async () => {
  const id = idOf('Page Serif', 'Regular', folders[1]);
  await withOwnServer(async (own) => {
    const { results } = await runInWebKit(own.url, xvfb.display, [[throughMenu, id]], {
      picture: path.join(pictures, 'rows-menu-webkit.png'),
    });
    assert.deepEqual(results[0], {
      items: MENU,
      first: 'Switch on',
      second: 'Add to favourites',
      closed: true,
      at: [150, 10],
      starred: true,
    });
    const { faces: now } = await own.invoke('snapshot');
    assert.ok(now.find((f) => f.id === id).favourite);
  });
});

// The text on the X clipboard of `display`, read through GTK.
function clipboardText(env) {
  const script = [
    'import gi',
    "gi.require_version('Gtk', '4.0')",
    'from gi.repository import Gdk, GLib, Gtk',
    'Gtk.init()',
    'loop = GLib.MainLoop()',
    'def done(clipboard, result):',
    '    print(clipboard.read_text_finish(result) or "", end="")',
    '    loop.quit()',
    'Gdk.Display.get_default().get_clipboard().read_text_async(None, done)',
    'GLib.timeout_add(2000, loop.quit)',
    'loop.run()',
  ].join('\n');
  return execFileSync('/usr/bin/python3', ['-c', script], { env }).toString();
}

test("the window: a row's menu is the page's, and the web view's own menu never shows", async () => {
  const fonts = tempDir('kw-fonts-');
  for (const style of ['Regular', 'Bold', 'Italic']) {
    fs.copyFileSync(path.join(fixtureLibrary, `PageSans-${style}.ttf`), path.join(fonts, `PageSans-${style}.ttf`));
  }
  const home = makeHome([fonts]);
  const env = homeEnv(home, { DISPLAY: xvfb.display, G_MESSAGES_DEBUG: 'Kernwell', GTK_A11Y: 'none' });
  const child = spawn(kernwell, [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let stdout = '';
  child.stdout.on('data', (d) => (stdout += d));
  await waitForText(child.stdout, (t) => /served kwfont/.test(t), 'the page and its previews', 120000);
  const xdotool = (...args) => execFileSync('xdotool', args, { env }).toString();
  const windowId = xdotool('search', '--name', '^Kernwell$').trim().split('\n').at(-1);
  const geometry = xdotool('getwindowgeometry', '--shell', windowId);
  const [x, y] = ['X', 'Y'].map((name) => Number(new RegExp(`${name}=(\\d+)`).exec(geometry)[1]));
  const favourites = () =>
    JSON.parse(execFileSync(kernwell, ['call', 'snapshot'], { env }).toString()).faces.filter((f) => f.favourite);
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  // The program's windows on the screen: the web view's menus and GTK's are windows of their own.
  const shown = () => xdotool('search', '--onlyvisible', '--class', 'org.kernwell.kernwell').trim().split('\n');
  const onlyTheWindow = (what) => assert.deepEqual(shown(), [windowId], `${what}: no other menu shows`);

  // The family's three rows lie below its heading, at the top of the list beside the sidebar.
  xdotool('mousemove', '--sync', String(x + 450), String(y + 265), 'click', '3');
  await pause(1000);
  screenshot(xvfb, path.join(pictures, 'rows-menu-window.png'));
  onlyTheWindow('a secondary click');
  xdotool('key', 'Down', 'Return');
  const [starred] = await until(favourites, (list) => list.length === 1, 'a favourite chosen from the menu');

  // The keyboard on the row (it has the focus back): copying the family name.
  xdotool('key', 'shift+F10');
  await pause(1000);
  screenshot(xvfb, path.join(pictures, 'rows-menu-window-keys.png'));
  onlyTheWindow('Shift+F10');
  xdotool('key', 'Home', 'Down', 'Down', 'Down', 'Return');
  assert.equal(
    await until(
      () => clipboardText(env),
      (text) => text === 'Page Sans',
      'the family name',
      10,
    ),
    'Page Sans',
  );
  xdotool('key', 'Menu');
  await pause(1000);
  onlyTheWindow('the Menu key');
  xdotool('key', 'Down', 'Return');
  await until(favourites, (list) => list.length === 0, 'the favourite taken back from the menu');
  assert.equal(starred.family, 'Page Sans');

  // Over the sidebar, which has no menu of its own, the web view's is held back.
  assert.doesNotMatch(stdout, /the web view's menu is not shown/);
  xdotool('mousemove', '--sync', String(x + 100), String(y + 700), 'click', '3');
  await until(
    () => stdout,
    (text) => /the web view's menu is not shown/.test(text),
    "the web view's menu held back",
  );
  onlyTheWindow('a secondary click on the sidebar');
  xdotool('key', 'shift+F10');
  await pause(1000);
  onlyTheWindow('Shift+F10 away from the rows');

  child.kill('SIGTERM');
  assert.deepEqual(await exited(child), { code: 0, signal: null });
});
