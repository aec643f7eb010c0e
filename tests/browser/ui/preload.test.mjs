// ui/index.html preloads every module of the page, so that the browser fetches them all at
// once instead of discovering them one level of imports at a time; a module added without its
// preload line (or a line left for a module removed) fails here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const ui = path.join(path.dirname(new URL(import.meta.url).pathname), '../../../ui');

test('index.html preloads exactly the modules in ui/', () => {
  const html = fs.readFileSync(path.join(ui, 'index.html'), 'utf8');
  const preloaded = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => m[1]).sort();
  const modules = fs
    .readdirSync(ui)
    .filter((name) => name.endsWith('.js'))
    .sort();
  assert.deepEqual(preloaded, modules);
});
