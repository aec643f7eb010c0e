// The library follows the disk: fonts copied into, renamed in and removed from a watched folder
// (and a new subfolder of it) reach the open page by themselves, which says what changed; where
// the system's limit leaves folders unwatched, the page rescans when it comes to the front.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { copyLibrary, fixtureLibrary, launchBrowser, openPage, startServer } from '../harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const statusStartsWith = (page, text) =>
  page.waitForFunction((t) => document.getElementById('status-text').textContent.startsWith(t), text);
const toastSays = (page, text) => page.waitForSelector(`.toast:has-text("${text}")`);
const fixture = (name) => path.join(fixtureLibrary, name);

test('fonts copied, renamed and removed in a watched folder reach the open page', async () => {
  const folder = copyLibrary(['PageSans-Regular.ttf']);
  const server = await startServer({ folders: [folder] });
  try {
    const page = await openPage(browser, server);
    await statusStartsWith(page, '1 faces');

    fs.copyFileSync(fixture('PageSerif-Regular.ttf'), path.join(folder, 'PageSerif-Regular.ttf'));
    await statusStartsWith(page, '2 faces');
    await toastSays(page, '1 font added');

    const sub = path.join(folder, 'new', 'deeper');
    fs.mkdirSync(sub, { recursive: true });
    fs.copyFileSync(fixture('PageMono-Regular.ttf'), path.join(sub, 'mono.ttf'));
    await statusStartsWith(page, '3 faces');

    fs.renameSync(path.join(sub, 'mono.ttf'), path.join(sub, 'renamed.ttf'));
    await toastSays(page, '1 font added, 1 removed');
    const paths = await page.evaluate(async () => (await import('/state.js')).state.faces.map((f) => f.path));
    assert.deepEqual(paths.map((p) => path.basename(p)).sort(), [
      'PageSans-Regular.ttf',
      'PageSerif-Regular.ttf',
      'renamed.ttf',
    ]);

    fs.rmSync(path.join(folder, 'new'), { recursive: true });
    await statusStartsWith(page, '2 faces');
    await toastSays(page, '1 font removed');
    assert.deepEqual(page.errors, []);
  } finally {
    await server.stop();
  }
});

test('a rescan the watcher starts shows its progress in the status bar, then what changed', async () => {
  const folder = copyLibrary(['PageSans-Regular.ttf']);
  const server = await startServer({ folders: [folder] });
  try {
    const page = await openPage(browser, server);
    await statusStartsWith(page, '1 faces');
    // Every text the status bar shows, from now on.
    await page.evaluate(() => {
      const status = document.getElementById('status-text');
      window.statusTexts = [];
      new MutationObserver(() => window.statusTexts.push(status.textContent)).observe(status, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    // The files of a burst (and the one font, copied too recently to be trusted unread).
    const burst = path.join(folder, 'burst');
    fs.mkdirSync(burst);
    for (let i = 0; i < 200; i += 1) {
      fs.copyFileSync(fixture('PageSerif-Regular.ttf'), path.join(burst, `serif-${i}.ttf`));
    }
    await statusStartsWith(page, '201 faces');
    await toastSays(page, '200 fonts added');
    const texts = await page.evaluate(() => window.statusTexts);
    assert.ok(
      texts.some((text) => /^Reading fonts… \d+ of 20[01] files$/.test(text)),
      `no progress among ${JSON.stringify(texts)}`,
    );
    assert.match(texts.at(-1), /^201 faces/);
    assert.deepEqual(page.errors, []);
  } finally {
    await server.stop();
  }
});

const userNamespaces = (() => {
  try {
    execFileSync('unshare', ['-U', '-r', 'true'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

test(
  'beyond the limit on watched folders the page says so and rescans when it comes to the front',
  { skip: !userNamespaces && 'user namespaces are not allowed here' },
  async () => {
    const folder = copyLibrary(['PageSans-Regular.ttf']);
    for (const sub of ['a', 'b', 'c', 'd', 'e']) fs.mkdirSync(path.join(folder, sub));
    const server = await startServer({ folders: [folder], watchLimit: 3 });
    try {
      const page = await openPage(browser, server);
      await page.waitForFunction(() =>
        document.getElementById('status-text').textContent.includes('some folders are not watched'),
      );
      fs.copyFileSync(fixture('PageSerif-Regular.ttf'), path.join(folder, 'e', 'serif.ttf'));
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await statusStartsWith(page, '2 faces');
      assert.equal(server.log().match(/limit on watched folders is reached/g).length, 1);
    } finally {
      await server.stop();
    }
  },
);
