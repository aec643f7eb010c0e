// The page with other Kernwell processes at work: a change made from a terminal redraws the
// page, and a library that cannot be saved shows a warning in the status bar until a save
// succeeds; the terminal's call says so too.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fixtureFont, homeEnv, kernwell, launchBrowser, makeHome, startServer, tempDir } from '../harness.mjs';

// Root writes through any permission, so as root the server and its terminal run as nobody.
const asRoot = process.getuid() === 0;
const user = asRoot ? { uid: 65534, gid: 65534 } : {};

const call = (home, name, args = {}, options = {}) =>
  new Promise((resolve) => {
    execFile(
      kernwell,
      ['call', name, JSON.stringify(args)],
      { env: homeEnv(home), ...options },
      (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }),
    );
  });

function fontsFolder() {
  const fonts = tempDir('kw-fonts-');
  fs.copyFileSync(fixtureFont, path.join(fonts, 'ShellSans-Regular.ttf'));
  fs.chmodSync(fonts, 0o755);
  fs.chmodSync(path.join(fonts, 'ShellSans-Regular.ttf'), 0o644);
  return fonts;
}

// Hands the home's data and runtime folders to the user the server runs as.
function handOver(home) {
  if (!asRoot) return;
  for (const folder of [home, path.join(home, '.local'), path.join(home, '.local/share')]) fs.chmodSync(folder, 0o755);
  for (const folder of ['.local/share/kernwell', '.local/share/kernwell/library.json', 'runtime']) {
    fs.chownSync(path.join(home, folder), user.uid, user.gid);
  }
}

const browser = await launchBrowser();
const servers = [];
after(async () => {
  await browser.close();
  for (const server of servers) await server.stop();
});

async function openPage(server) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  const started = page.waitForResponse((r) => r.url().endsWith('/invoke/rescan'));
  await page.goto(server.url);
  await started;
  return page;
}

test('a folder added from the terminal appears in the page without a reload', async () => {
  const home = makeHome([]);
  const server = await startServer({ home });
  servers.push(server);
  const page = await openPage(server);
  await page.waitForFunction(() => document.getElementById('status-text').textContent.startsWith('0 faces'));
  const added = await call(home, 'add_folder', { path: fontsFolder() });
  assert.equal(added.code, 0, added.stderr);
  await page.waitForFunction(() => document.getElementById('status-text').textContent.startsWith('1 faces'));
  assert.equal(await page.locator('#status-warning').isVisible(), false);
  assert.deepEqual(page.errors, []);
});

test('a read-only data folder: the warning stays in the status bar until a save succeeds', async () => {
  const home = makeHome([fontsFolder()]);
  const data = path.join(home, '.local/share/kernwell');
  handOver(home);
  fs.chmodSync(data, 0o555);
  const server = await startServer({ home, user });
  servers.push(server);
  const page = await openPage(server);
  const warning = page.locator('#status-warning');
  await warning.waitFor({ state: 'visible' });
  assert.match(await warning.textContent(), /could not save the library: cannot create a file in .*Permission denied/);
  await page.waitForFunction(() => document.getElementById('status-text').textContent.startsWith('1 faces'));
  assert.equal(await warning.isVisible(), true, 'the warning persists');

  // The terminal's change is answered, warned about on stderr, with its own exit status.
  const refused = await call(home, 'create_campaign', { name: 'kept', languages: [] }, user);
  assert.equal(refused.code, 3);
  assert.match(refused.stderr, /^warning: could not save the library: /);
  assert.match(refused.stdout, /"name":"kept"/);

  fs.chmodSync(data, 0o755);
  const saved = await call(home, 'create_campaign', { name: 'saved', languages: [] }, user);
  assert.equal(saved.code, 0, saved.stderr);
  await warning.waitFor({ state: 'hidden' });
  const stored = JSON.parse(fs.readFileSync(path.join(data, 'library.json'), 'utf8'));
  assert.deepEqual(
    stored.campaigns.map((c) => c.name),
    ['kept', 'saved'],
  );
  assert.equal(stored.faces.length, 1, 'the scan made while the folder was read-only is kept');
  assert.deepEqual(page.errors, []);
});
