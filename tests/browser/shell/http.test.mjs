// The page in Chromium over `kernwell --serve`: the shell object, the start sequence, fonts
// through the kwfont route and the policy, the dialogs and the page's error log.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import zlib from 'node:zlib';
import { dataFile, fixtureFont, launchBrowser, makeHome, readIfThere, startServer, tempDir } from '../harness.mjs';

let server;
let browser;
let page;
const calls = [];

before(async () => {
  const fonts = tempDir('kw-fonts-');
  fs.copyFileSync(fixtureFont, `${fonts}/ShellSans-Regular.ttf`);
  server = await startServer({ home: makeHome([fonts]) });
  browser = await launchBrowser();
  page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('request', (r) => r.url().includes('/invoke/') && calls.push(new URL(r.url()).pathname));
  const rescanned = page.waitForResponse((r) => r.url().endsWith('/invoke/rescan'));
  await page.goto(server.url);
  await rescanned;
});

after(async () => {
  await browser?.close();
  if (server) assert.deepEqual(await server.stop(), { code: 0, signal: null });
});

test('the shell object exists before the page modules run and the token leaves the address', async () => {
  const seen = await page.evaluate(() => ({
    transport: window.__KERNWELL__.transport,
    frozen: Object.isFrozen(window.__KERNWELL__),
    hash: location.hash,
    stored: sessionStorage.getItem('kernwell-token'),
    fontUrl: window.__KERNWELL__.convertFileSrc('0123456789abcdef01234567'),
  }));
  assert.equal(seen.transport, 'http');
  assert.ok(seen.frozen);
  assert.equal(seen.hash, '');
  assert.equal(seen.stored, server.token);
  assert.equal(seen.fontUrl, `/kwfont/0123456789abcdef01234567?t=${server.token}`);
  assert.deepEqual(page.errors, []);
});

test('the start sequence asks for the first snapshot, languages and campaigns together, then a rescan', () => {
  assert.deepEqual(calls.slice(0, 3).sort(), ['/invoke/campaigns', '/invoke/languages', '/invoke/start_snapshot']);
  assert.equal(calls[3], '/invoke/rescan');
});

test('a face loads from its kwfont URL and draws', async () => {
  const { faces } = await server.invoke('snapshot');
  const face = faces.find((f) => f.family === 'Shell Sans');
  assert.ok(face, 'the rescan found the fixture face');
  const result = await page.evaluate(async (id) => {
    const font = new FontFace('shell probe', `url(${window.__KERNWELL__.convertFileSrc(id)})`);
    await font.load();
    document.fonts.add(font);
    return { status: font.status, check: document.fonts.check('20px "shell probe"') };
  }, face.id);
  assert.deepEqual(result, { status: 'loaded', check: true });
});

test('the same font from any other origin is refused by the policy, before any request', async () => {
  let requests = 0;
  const other = http.createServer((req, res) => {
    requests++;
    res.writeHead(200, { 'Content-Type': 'font/ttf', 'Access-Control-Allow-Origin': '*' });
    res.end(fs.readFileSync(fixtureFont));
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${other.address().port}/ShellSans-Regular.ttf`;
  const result = await page.evaluate(async (src) => {
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    const font = new FontFace('foreign probe', `url(${src})`);
    const loaded = await font.load().then(
      () => true,
      () => false,
    );
    await new Promise((resolve) => setTimeout(resolve, 0));
    return { loaded, violations };
  }, url);
  other.close();
  assert.deepEqual(result, { loaded: false, violations: ['font-src'] });
  assert.equal(requests, 0);
});

test('a command the bridge refuses rejects the promise with its message', async () => {
  const message = await page.evaluate(() =>
    window.__KERNWELL__.invoke('no_such_command', {}).then(
      () => 'resolved',
      (e) => e.message,
    ),
  );
  assert.match(message, /no_such_command/);
});

test('the folder picker is an in-page dialog answering the typed path, or null', async () => {
  const cases = [
    { keys: ['  /srv/fonts  ', 'Enter'], answer: '/srv/fonts' },
    { keys: ['/srv/fonts', 'Escape'], answer: null },
    { keys: ['   ', 'Enter'], answer: null },
  ];
  for (const { keys, answer } of cases) {
    const pending = page.evaluate(() =>
      window.__KERNWELL__.dialog.open({ directory: true, multiple: false, title: 'Add folder' }),
    );
    const field = page.locator('.scrim .sheet input');
    await field.waitFor();
    assert.equal(await page.locator('.scrim .sheet h2').textContent(), 'Add folder');
    await field.fill(keys[0]);
    await field.press(keys[1]);
    assert.equal(await pending, answer, JSON.stringify(keys));
    assert.equal(await page.locator('.scrim').count(), 0);
  }
});

test('a script error writes one "error: " line to kernwell.log', async () => {
  const logFile = dataFile(server.home, 'kernwell.log');
  await page.evaluate(() =>
    setTimeout(() => {
      throw new Error('shell test boom');
    }),
  );
  let lines = [];
  for (let i = 0; i < 100 && lines.length === 0; i++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    lines = readIfThere(logFile)
      .split('\n')
      .filter((l) => l.includes('shell test boom'));
  }
  assert.equal(lines.length, 1);
  assert.match(lines[0], /^\d+ error: (Uncaught Error: )?shell test boom @ /);
});

test('page files go compressed to clients that accept brotli and plain to the others', async () => {
  for (const file of ['/', '/index.html', '/main.js', '/faces.js', '/app.css', '/shell.js', '/kwbox.ttf']) {
    const plain = await fetch(server.origin + file, { headers: { 'Accept-Encoding': 'identity' } });
    const packed = await new Promise((resolve) =>
      http.get(server.origin + file, { headers: { 'Accept-Encoding': 'gzip, br' } }, (res) => {
        const parts = [];
        res.on('data', (d) => parts.push(d));
        res.on('end', () => resolve({ headers: res.headers, body: Buffer.concat(parts) }));
      }),
    );
    assert.equal(plain.status, 200, file);
    // Module scripts are refused by the browser under nosniff without a JavaScript type.
    if (file.endsWith('.js')) assert.equal(plain.headers.get('content-type'), 'text/javascript; charset=utf-8', file);
    assert.equal(plain.headers.get('content-encoding'), null, file);
    assert.equal(packed.headers['content-encoding'], 'br', file);
    assert.equal(packed.headers.vary, 'Accept-Encoding', file);
    assert.deepEqual(zlib.brotliDecompressSync(packed.body), Buffer.from(await plain.arrayBuffer()), file);
  }
});
