// Honest previews in WebKitGTK, the engine of the window: a character the face lacks is drawn
// as the page's box font, not in some other font.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, copyLibrary, isolatedEnv, startServer, tempDir } from './harness.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
let server;

before(async () => {
  server = await startServer({ folders: [copyLibrary(['PageSans-Regular.ttf', 'PageSerif-Regular.ttf'])] });
});

after(async () => {
  await server?.stop();
});

test('WebKitGTK draws a character the face lacks as the box', async () => {
  const { faces } = await server.invoke('snapshot');
  const face = faces.find((f) => f.family === 'Page Sans');
  const home = tempDir('kw-webkit-');
  const runtime = path.join(home, 'runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const env = { ...isolatedEnv(home), XDG_RUNTIME_DIR: runtime, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' };
  const out = execFileSync(
    'xvfb-run',
    ['-a', '/usr/bin/python3', path.join(here, 'webkit_preview.py'), server.url, face.id, 'page sans', 'HЖH', '50'],
    { env, timeout: 60000 },
  ).toString();
  const result = JSON.parse(out.trim().split('\n').at(-1));
  assert.equal(result.error, undefined, out);
  assert.match(result.fontFamily, /kw-box/);
  // The fixture's letters advance 700 units and the box 600: at 50 px, 35 and 30 px (WebKit
  // places glyph edges on whole pixels, so each width may be off by one). Another font's Ж
  // would be wider than the fixture's letters.
  const expected = [35, 30, 35];
  result.widths.forEach((w, i) => assert.ok(Math.abs(w - expected[i]) <= 1, `widths ${result.widths}`));
});

test('WebKitGTK walks the everyday paths: keyboard, star, menus, Matches, dialogs', async () => {
  const home = tempDir('kw-webkit-');
  const runtime = path.join(home, 'runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const env = { ...isolatedEnv(home), XDG_RUNTIME_DIR: runtime, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' };
  const picture = path.join(buildDir, 'page-artifacts', 'webkit-library.png');
  fs.mkdirSync(path.dirname(picture), { recursive: true });
  const out = execFileSync(
    'xvfb-run',
    ['-a', '/usr/bin/python3', path.join(here, 'webkit_paths.py'), server.url, picture],
    {
      env,
      timeout: 90000,
    },
  ).toString();
  const result = JSON.parse(out.trim().split('\n').at(-1));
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
