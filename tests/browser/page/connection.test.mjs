// The page and its connection to Kernwell: a server that stops, or comes back with a new token,
// is said in one banner with every action out of reach, whatever was under way (in Chromium and
// WebKitGTK); and reloading the page many times in a row never leaves it blank, nor the server
// holding the closed pages' event streams.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { copyLibrary, launchBrowser, openLibraryPage, openPage, runInWebKit, startServer } from '../harness.mjs';
import { startXvfb } from '../xvfb.mjs';

const STOPPED = 'Kernwell has stopped. Start it again, then reload.';
const FONTS = ['PageSans-Regular.ttf', 'PageSerif-Regular.ttf'];

let xvfb;

before(async () => {
  xvfb = await startXvfb();
});

after(() => xvfb?.stop());

const drawn = (page) => page.waitForFunction(() => /faces · /.test(document.getElementById('status-text').textContent));
const banner = (page) => page.waitForSelector('#connection-lost:not([hidden])');

// The server's connections on `port` its client has closed but it still holds, from the
// kernel's table (state 08, close-wait).
function heldAfterClose(port) {
  const local = `:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  return fs
    .readFileSync('/proc/net/tcp', 'utf8')
    .split('\n')
    .slice(1)
    .map((row) => row.trim().split(/\s+/))
    .filter((fields) => fields[1]?.endsWith(local) && fields[3] === '08').length;
}

// What the page shows once the banner is up, and whether its controls are out of reach.
const shown = (page) =>
  page.evaluate(() => ({
    banner: document.getElementById('connection-lost').textContent,
    status: document.getElementById('status-text').textContent,
    panel: document.getElementById('panel').textContent,
    outOfReach: [...document.querySelectorAll('#shell button, #shell input')].every((node) => node.closest('[inert]')),
  }));

test('twenty reloads in a row each draw the page, and the closed pages’ event streams end', async () => {
  const { server, page, close } = await openLibraryPage(copyLibrary(FONTS));
  try {
    const refused = [];
    page.on('response', (response) => response.status() >= 500 && refused.push(response.url()));
    for (let i = 0; i < 20; i += 1) {
      await page.reload();
      await drawn(page);
    }
    assert.deepEqual(refused, []);
    // Five seconds only keep a fault from hanging the test: a closed page's stream ends at once.
    let held = heldAfterClose(server.port);
    for (let i = 0; i < 50 && held > 0; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      held = heldAfterClose(server.port);
    }
    assert.equal(held, 0, 'connections closed by the browser and still held by the server');
  } finally {
    await close();
  }
});

test('a server that stops under a rescan and a Languages answer leaves the banner, nothing waiting or blamed on the font', async () => {
  const { server, faces, page, close } = await openLibraryPage(copyLibrary(FONTS));
  try {
    await page.click(`#list .row[data-face-id="${faces[0].id}"] .style`);
    server.child.kill('SIGSTOP'); // what is asked from now on waits on the server
    await page.click('#tabs button:text-is("Languages")');
    await page.click('#top [data-action="rescan"]');
    assert.equal(await page.textContent('#status-text'), 'Reading fonts…');
    server.child.kill('SIGKILL');
    await banner(page);
    const seen = await shown(page);
    assert.equal(seen.banner, STOPPED);
    assert.ok(!seen.status.startsWith('Reading fonts'), seen.status);
    assert.ok(!seen.panel.includes('Could not read that font'), seen.panel);
    assert.ok(seen.outOfReach, 'every button and field is out of reach');
    // A click on Rescan or a switch now sends nothing.
    const sent = [];
    page.on('request', (request) => request.url().includes('/invoke/') && sent.push(request.url()));
    for (const selector of ['#top [data-action="rescan"]', '#add-folder']) {
      const box = await page.locator(selector).boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    }
    assert.deepEqual(sent, []);
    assert.deepEqual(page.errors, []);
  } finally {
    await close();
  }
});

test('a server started again with a new token answers the page with the same banner', async () => {
  const first = await startServer({ folders: [copyLibrary(FONTS)] });
  const browser = await launchBrowser();
  let again;
  try {
    const page = await openPage(browser, first);
    assert.equal(await page.locator('#connection-lost').count(), 0);
    assert.deepEqual(await first.stop(), { code: 0, signal: null });
    await banner(page);
    assert.equal(await page.textContent('#connection-lost'), STOPPED);
    again = await startServer({ home: first.home, port: first.port });
    const refused = [];
    page.on('response', (response) => response.status() === 403 && refused.push(response.url()));
    await page.reload(); // the tab keeps the first server's token
    await banner(page);
    assert.equal(await page.textContent('#connection-lost'), STOPPED);
    assert.ok(refused.length > 0, 'the new server refused the old token');
  } finally {
    await browser.close();
    await again?.stop();
  }
});

test('in WebKitGTK, a server that stops leaves the banner and the controls out of reach', async () => {
  const server = await startServer({ folders: [copyLibrary(FONTS)] });
  const loaded = async () => {
    for (let i = 0; i < 400 && !/faces · /.test(document.getElementById('status-text').textContent); i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return document.getElementById('status-text').textContent;
  };
  const afterStop = async () => {
    const banner = () => document.getElementById('connection-lost');
    for (let i = 0; i < 400 && banner()?.hidden !== false; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const controls = [...document.querySelectorAll('#shell button, #shell input')];
    return {
      shown: banner()?.hidden === false,
      text: banner()?.textContent,
      outOfReach: controls.every((n) => n.closest('[inert]')),
    };
  };
  try {
    const { results } = await runInWebKit(server.url, xvfb.display, [[loaded], [afterStop]], {
      afterStep: (step) => step === 0 && server.child.kill('SIGKILL'),
    });
    assert.match(results[0], /faces · /);
    assert.deepEqual(results[1], { shown: true, text: STOPPED, outOfReach: true });
  } finally {
    await server.stop();
  }
});
