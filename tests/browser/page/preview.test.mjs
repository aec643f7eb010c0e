// List previews come as subsets of their face holding the characters the row shows: the row draws in
// the face, a character the face lacks is the page's box, the whole face is never fetched for a
// row, and the subset URL refuses what it must not serve.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyLibrary, launchBrowser, openPage, startServer } from '../harness.mjs';

let server;
let browser;
let page;
let faces;
const requests = [];

before(async () => {
  server = await startServer({ folders: [copyLibrary(['PageSans-Regular.ttf', 'PageSerif-Regular.ttf'])] });
  faces = (await server.invoke('snapshot')).faces;
  browser = await launchBrowser();
  browser.on('request', (r) => r.url().includes('/kwfont/') && requests.push(new URL(r.url())));
  page = await openPage(browser, server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const sans = () => faces.find((f) => f.family === 'Page Sans').id;
const preview = (id) => page.locator(`#list .row[data-face-id="${id}"] .preview`);

test('a row draws its sample from a subset of its face, a missing character as the box', async () => {
  const id = sans();
  await page.fill('#size', '50');
  await page.fill('#sample', 'HЖH');
  await page.waitForFunction((faceId) => {
    const node = document.querySelector(`#list .row[data-face-id="${faceId}"] .preview`);
    return (
      node.dataset.previewChars === '.HЖ\u2026' &&
      node.style.fontFamily.includes('kw-box') &&
      document.fonts.check('50px kw-box')
    );
  }, id);
  // Only the subset of the current sample stays in the document.
  await page.waitForFunction(
    (faceId) => [...document.fonts].filter((f) => f.family === `kw-preview-${faceId}`).length === 1,
    id,
  );
  const widths = await preview(id).evaluate((node) =>
    [0, 1, 2].map((i) => {
      const range = document.createRange();
      range.setStart(node.firstChild, i);
      range.setEnd(node.firstChild, i + 1);
      return Math.round(range.getBoundingClientRect().width);
    }),
  );
  // The fixture's letters advance 700 units, the box 600: at 50 px, 35 and 30 px.
  assert.deepEqual(widths, [35, 30, 35]);

  const forFace = requests.filter((u) => u.pathname.endsWith(id));
  assert.ok(forFace.length >= 1);
  for (const url of forFace) assert.equal(url.pathname, `/kwfont/preview/${id}`, 'never the whole face for a row');
  assert.equal(forFace.at(-1).searchParams.get('text'), '.HЖ\u2026');
  assert.deepEqual(page.errors, []);
});

test("a row showing a language's sample loads the subset of that sample, not of the global one", async () => {
  const id = sans();
  await page.fill('#size', '50');
  // Page Sans sets no language that writes Ж, so its row shows the sample of a language it covers.
  await page.fill('#sample', 'Жж');
  const row = page.locator(`#list .row[data-face-id="${id}"]`);
  await row.locator('.badge.lang').waitFor();
  const shown = await preview(id).textContent();
  assert.notEqual(shown, 'Жж');
  const wanted = [...new Set([...shown, '\u2026', '.'])].sort().join('');
  // The row draws in the subset of what it shows once that subset has loaded.
  await page.waitForFunction(
    ({ faceId, chars }) =>
      document.querySelector(`#list .row[data-face-id="${faceId}"] .preview`).dataset.previewChars === chars,
    { faceId: id, chars: wanted },
  );
  await page.waitForFunction(
    (faceId) => [...document.fonts].filter((f) => f.family === `kw-preview-${faceId}`).length === 1,
    id,
  );
  assert.equal(
    requests
      .filter((u) => u.pathname === `/kwfont/preview/${id}`)
      .at(-1)
      .searchParams.get('text'),
    wanted,
  );
  // Every Latin letter of the shown sample is drawn by the face (35 px), none as the box (30 px).
  const widths = await preview(id).evaluate((node) =>
    node.firstChild.data.split('').flatMap((c, i) => {
      if (!/[A-Za-z]/.test(c)) return [];
      const range = document.createRange();
      range.setStart(node.firstChild, i);
      range.setEnd(node.firstChild, i + 1);
      return [Math.round(range.getBoundingClientRect().width)];
    }),
  );
  assert.ok(widths.length > 0, shown);
  assert.deepEqual(new Set(widths), new Set([35]), shown);
  assert.deepEqual(page.errors, []);
});

test('the subset URL refuses bad text, a missing token and unknown faces', async () => {
  const id = sans();
  const cases = [
    { name: 'served', query: `text=AB&t=${server.token}`, status: 200 },
    { name: 'no text', query: `t=${server.token}`, status: 400 },
    { name: 'two texts', query: `text=A&text=B&t=${server.token}`, status: 400 },
    { name: 'not UTF-8', query: `text=A%FF&t=${server.token}`, status: 400 },
    {
      name: 'too many characters',
      query: `text=${encodeURIComponent(String.fromCodePoint(...Array.from({ length: 257 }, (_, i) => 0x4e00 + i)))}&t=${server.token}`,
      status: 400,
    },
    { name: 'no token', query: 'text=A', status: 403 },
    { name: 'wrong token', query: 'text=A&t=00', status: 403 },
  ];
  for (const c of cases) {
    const status = await page.evaluate(async (url) => (await fetch(url)).status, `/kwfont/preview/${id}?${c.query}`);
    assert.equal(status, c.status, c.name);
  }
  const unknown = await page.evaluate(
    async (url) => (await fetch(url)).status,
    `/kwfont/preview/0123456789abcdef01234567?text=A&t=${server.token}`,
  );
  assert.equal(unknown, 404);
});
