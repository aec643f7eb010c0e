// The page skeleton, the page-wide error reporting and the platform marker.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyLibrary, launchBrowser, openPage, startServer } from '../harness.mjs';

let server;
let browser;
let page;

before(async () => {
  server = await startServer({ folders: [copyLibrary(['PageSans-Regular.ttf'])] });
  browser = await launchBrowser();
  page = await openPage(browser, server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the skeleton has every element in document order, with its kind and first text', async () => {
  const expected = [
    ['shell', 'DIV'],
    ['top', 'DIV'],
    ['brand', 'DIV', 'Kernwell'],
    ['f-script', 'DIV', 'Script▾'],
    ['f-style', 'DIV', 'Style▾'],
    ['f-location', 'DIV', 'Location▾'],
    ['search', 'INPUT'],
    ['search-characters', 'BUTTON', 'Characters'],
    ['add-fonts', 'BUTTON', 'Add fonts…'],
    ['font-picker', 'INPUT'],
    ['add-folder', 'BUTTON', 'Add folder'],
    ['body', 'DIV'],
    ['sidebar', 'NAV'],
    ['list-column', 'DIV'],
    ['sample-bar', 'DIV'],
    ['sample', 'INPUT'],
    ['size', 'INPUT'],
    ['size-label', 'B', '26'],
    ['list-head', 'DIV'],
    ['list-title', 'H2', 'All Fonts'],
    ['list-count', 'SPAN'],
    ['selection-bar', 'DIV'],
    ['show-hidden', 'INPUT'],
    ['list', 'DIV'],
    ['campaign', 'DIV'],
    ['inspector', 'DIV'],
    ['insp-head', 'DIV'],
    ['insp-name', 'H1', 'Nothing selected'],
    ['insp-sub', 'DIV'],
    ['tabs', 'DIV'],
    ['panel', 'DIV'],
    ['status', 'DIV'],
    ['status-text', 'SPAN'],
    ['status-warning', 'SPAN'],
    ['status-right', 'SPAN'],
  ];
  const found = await page.$$eval('[id]', (nodes) => nodes.map((n) => [n.id, n.tagName]));
  assert.deepEqual(
    found,
    expected.map(([id, tag]) => [id, tag]),
  );
  for (const [id, , text] of expected.filter((e) => e[2])) {
    assert.equal(await page.textContent(`#${id}`), text, id);
  }
  const attributes = await page.evaluate(() => {
    const a = (sel, name) => document.querySelector(sel).getAttribute(name);
    return {
      lang: a('html', 'lang'),
      title: document.title,
      viewport: a('meta[name=viewport]', 'content'),
      searchType: a('#search', 'type'),
      searchPlaceholder: a('#search', 'placeholder'),
      searchSpellcheck: a('#search', 'spellcheck'),
      sample: document.getElementById('sample').value,
      sampleLabel: a('#sample', 'aria-label'),
      sampleSpellcheck: a('#sample', 'spellcheck'),
      size: [a('#size', 'type'), a('#size', 'min'), a('#size', 'max'), a('#size', 'value'), a('#size', 'aria-label')],
      sizeInLabel: document.getElementById('size').parentElement.className,
      hiddenLabel: document.getElementById('show-hidden').parentElement.textContent,
      hiddenTitle: document.getElementById('show-hidden').parentElement.title,
      campaignHidden: document.getElementById('campaign').hidden,
      menus: [...document.querySelectorAll('.filters > .filter > .menu')].map(
        (m) => m.hidden && m.children.length === 0,
      ),
      carets: [...document.querySelectorAll('.filter > button > span.caret')].length,
      addFolderClass: a('#add-folder', 'class'),
      spacers: document.querySelectorAll('#top > .spacer, #status > span.spacer').length,
      scripts: [...document.scripts].map((s) => s.getAttribute('src')),
      moduleEntry: document.querySelector('script[src="main.js"]').type,
    };
  });
  assert.deepEqual(attributes, {
    lang: 'en',
    title: 'Kernwell',
    viewport: 'width=device-width, initial-scale=1',
    searchType: 'search',
    searchPlaceholder: 'Search fonts, foundries, styles',
    searchSpellcheck: 'false',
    sample: 'Handgloves & Quartz Sphinx 0123',
    sampleLabel: 'Example text',
    sampleSpellcheck: 'false',
    size: ['range', '12', '72', '26', 'Preview size'],
    sizeInLabel: 'size',
    hiddenLabel: ' Show system internals',
    hiddenTitle: 'Apple and Microsoft ship internal fonts that are not for setting type in',
    campaignHidden: true,
    menus: [true, true, true],
    carets: 3,
    addFolderClass: 'top-action',
    spacers: 2,
    scripts: ['shell.js', 'start_calls.js', 'main.js'],
    moduleEntry: 'module',
  });
  // Linux draws its own title bar: no room is kept for window buttons on the band.
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('brand')).paddingLeft), '16px');
});

test('a script error and an unhandled rejection each write one line to the log', async () => {
  await page.evaluate(() => {
    setTimeout(() => {
      throw new Error('deliberate failure');
    });
    Promise.reject(new Error('deliberate rejection'));
  });
  const lines = () => server.log().split('\n');
  for (let i = 0; i < 50 && !lines().some((l) => l.includes('deliberate failure')); i += 1) {
    await page.waitForTimeout(100);
  }
  const error = lines().filter((l) => l.includes('deliberate failure'));
  assert.equal(error.length, 1, server.log());
  assert.match(error[0], /^\d+ error: Uncaught Error: deliberate failure @ .*:\d+$/);
  const rejection = lines().filter((l) => l.includes('deliberate rejection'));
  assert.deepEqual(
    rejection.map((l) => l.replace(/^\d+ /, '')),
    ['rejection: Error: deliberate rejection'],
  );
});

test('a Mac user agent leaves room for the window buttons; a Windows one does not', async () => {
  const session = await page.context().newCDPSession(page);
  await session.send('Emulation.setUserAgentOverride', { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' });
  await page.reload();
  await page.waitForFunction(() => /faces · /.test(document.getElementById('status-text').textContent));
  assert.ok(await page.evaluate(() => document.body.classList.contains('mac')));
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('brand')).paddingLeft), '78px');
  await session.send('Emulation.setUserAgentOverride', { userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' });
  await page.reload();
  await page.waitForFunction(() => /faces · /.test(document.getElementById('status-text').textContent));
  assert.ok(await page.evaluate(() => document.body.classList.contains('windows')));
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('brand')).paddingLeft), '16px');
});
