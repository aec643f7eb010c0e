// Installing font files from the page: archives and fonts picked with "Add fonts…" or dropped
// on the window are copied into the user's font folder and listed; refusals are named in the
// toast; a font of the user's own goes to the trash after a confirmation naming its file. In
// Chromium and in WebKitGTK, the window's engine.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  buildDir,
  copyLibrary,
  fcFamilies,
  fixtures,
  launchBrowser,
  openPage,
  runInWebKit,
  startServer,
} from '../harness.mjs';
import { startXvfb } from '../xvfb.mjs';

const install = path.join(fixtures, 'install');
let server;
let browser;
let page;
let fontFolder;

const listed = (family) =>
  page.waitForFunction((name) => document.getElementById('list').textContent.includes(name), family);
const toastText = async () => (await page.locator('.toast span').last().textContent()).trim();
const closeToasts = () => page.evaluate(() => document.querySelectorAll('.toast').forEach((n) => n.remove()));

before(async () => {
  server = await startServer({ folders: [copyLibrary(['PageSans-Regular.ttf'])] });
  fontFolder = path.join(server.home, '.local/share/fonts');
  browser = await launchBrowser();
  page = await openPage(browser, server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('"Add fonts…" installs the fonts of a picked .zip and names what it refused', async () => {
  const chooser = page.waitForEvent('filechooser');
  await page.click('#add-fonts');
  await (await chooser).setFiles([path.join(install, 'fonts.zip'), path.join(install, 'notes.txt')]);
  await page.waitForSelector('.toast');
  assert.equal(
    await toastText(),
    '2 fonts installed. Refused: notes.txt is not a font file (fonts end in .ttf, .otf, .ttc, .otc or ' +
      '.dfont; archives in .zip or .tar).',
  );
  await listed('Kernwell Install Four');
  await listed('Kernwell Install Five');
  assert.deepEqual(fs.readdirSync(fontFolder).sort(), ['five.ttf', 'four.ttf']);
  await page.screenshot({ path: path.join(buildDir, 'screenshots/install.png') });
  assert.deepEqual(page.errors, []);
});

test('a .zip whose entries climb out of the folder is refused with nothing written', async () => {
  await closeToasts();
  const home = fs.readdirSync(server.home, { recursive: true }).sort();
  await page.setInputFiles('#font-picker', path.join(install, 'hostile/climbs.zip'));
  await page.waitForSelector('.toast.warning');
  assert.equal(
    await toastText(),
    "No fonts installed. Refused: climbs.zip is refused as a whole: an entry's path leads out of its folder: ../climbed.ttf.",
  );
  const now = fs.readdirSync(server.home, { recursive: true }).sort();
  assert.deepEqual(
    now.filter((f) => !f.startsWith('.local/share/kernwell')),
    home.filter((f) => !f.startsWith('.local/share/kernwell')),
  );
});

test('files dropped on the window are installed', async () => {
  await closeToasts();
  const bytes = fs.readFileSync(path.join(install, 'one.ttf')).toString('base64');
  await page.evaluate((data) => {
    const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], 'one.ttf');
    const transfer = new DataTransfer();
    transfer.items.add(file);
    const list = document.getElementById('list');
    list.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    list.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, bytes);
  await page.waitForSelector('.toast');
  assert.equal(await toastText(), '1 font installed');
  await listed('Kernwell Install One');
  assert.ok(fs.existsSync(path.join(fontFolder, 'one.ttf')));
});

test('"Move to the trash…" asks with the file named, trashes it, and Undo puts it back', async () => {
  await closeToasts();
  const { faces } = await server.invoke('snapshot');
  const face = faces.find((f) => f.family === 'Kernwell Install Five');
  await page.click(`#list .row[data-face-id="${face.id}"] .style`);
  await page.click('#tabs button:text-is("Info")');
  await page.click('#panel .move-to-trash');
  await page.waitForSelector('.sheet');
  assert.equal(await page.textContent('.sheet h3'), 'Move 1 file to the trash?');
  assert.match(await page.textContent('.sheet .lede'), new RegExp(`^${path.join(fontFolder, 'five.ttf')}\\n`));
  await page.screenshot({ path: path.join(buildDir, 'screenshots/install-trash.png') });
  await page.click('.sheet button:has-text("Move to the trash")');
  await page.waitForSelector('.toast');
  assert.equal(await toastText(), '1 file moved to the trash');
  assert.ok(fs.existsSync(path.join(server.home, '.local/share/Trash/files/five.ttf')));
  assert.ok(!fs.existsSync(path.join(fontFolder, 'five.ttf')));
  await page.waitForFunction(() => !document.getElementById('list').textContent.includes('Kernwell Install Five'));

  await page.click('.toast button:text-is("Undo")');
  await page.waitForSelector('.toast:has-text("1 file put back")');
  await listed('Kernwell Install Five');
  assert.ok(fs.existsSync(path.join(fontFolder, 'five.ttf')));
  assert.ok(!fs.existsSync(path.join(server.home, '.local/share/Trash/files/five.ttf')));
  assert.deepEqual(page.errors, []);
});

test('"Add fonts here…" on a watched folder installs there, off until "Switch on"', async () => {
  await closeToasts();
  const [folder] = (await server.invoke('snapshot')).watchedFolders.filter((f) => f !== fontFolder);
  await page.click(`#sidebar .item[title="${folder}"]`, { button: 'right' });
  const chooser = page.waitForEvent('filechooser');
  await page.click('.popup button:text-is("Add fonts here…")');
  await (await chooser).setFiles(path.join(install, 'other/one.ttf'));
  await page.waitForSelector('.toast button:text-is("Switch on")');
  assert.equal(await toastText(), '1 font installed');
  assert.ok(fs.existsSync(path.join(folder, 'one.ttf')));
  assert.ok(!fcFamilies(server.home).has('Kernwell Install Other'));
  await page.click('.toast button:text-is("Switch on")');
  await page.waitForSelector('.toast:has-text("1 font switched on")');
  assert.ok(fcFamilies(server.home).has('Kernwell Install Other'));
});

// Runs inside the page: drops a file of these bytes on the list, then waits for the toast.
async function dropFile({ name, data }) {
  const until = async (test) => {
    for (let i = 0; i < 200 && !test(); i += 1) await new Promise((r) => setTimeout(r, 50));
    return test();
  };
  await until(() => /faces · /.test(document.getElementById('status-text').textContent));
  const transfer = new DataTransfer();
  transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
  const list = document.getElementById('list');
  list.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  list.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  await until(() => document.querySelector('.toast'));
  return { toast: document.querySelector('.toast')?.textContent, list: document.getElementById('list').textContent };
}

test('in WebKitGTK a dropped .tar.gz is installed and listed', async () => {
  const xvfb = await startXvfb();
  try {
    const data = fs.readFileSync(path.join(install, 'fonts.tar.gz')).toString('base64');
    const picture = path.join(buildDir, 'screenshots/install-webkit.png');
    const { results } = await runInWebKit(server.url, xvfb.display, [[dropFile, { name: 'fonts.tar.gz', data }]], {
      picture,
    });
    assert.equal(results[0].toast, '1 font installed');
    assert.match(results[0].list, /Kernwell Install Six/);
    assert.ok(fs.existsSync(path.join(fontFolder, 'six.ttf')));
  } finally {
    xvfb.stop();
  }
});
