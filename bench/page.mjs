// The page with a library of 10,000 faces in headless Chromium, against the real back end:
// the time from a snapshot's arrival to the drawn list, the time of a search keystroke, and how
// many fonts the page has loaded after the first paint and after scrolling to the end.
//
// Peer, measured in the same run: the browser building and painting the same number of bare
// rows (four text spans each, no grouping, no logic). Figures are printed as milliseconds and
// as ratios to that floor.
//
// Usage: node bench/page.mjs [BUILD_DIR]   (KW_BENCH_FACES changes the library size)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
if (process.argv[2]) process.env.KW_BUILD = path.resolve(process.argv[2]);
const { buildDir, launchBrowser, startServer } = await import('../tests/browser/harness.mjs');

const COUNT = Number(process.env.KW_BENCH_FACES || 10000);
const RUNS = 7;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => ms.toFixed(1).padStart(8);

async function settle(page) {
  // Fonts are loading while the count of fonts fetched keeps changing.
  let last = -1;
  for (;;) {
    await page.waitForTimeout(400);
    const now = await page.evaluate(async () => {
      await document.fonts.ready;
      return performance.getEntriesByType('resource').filter((e) => e.name.includes('/kwfont/')).length;
    });
    if (now === last) return now;
    last = now;
  }
}

// The rows on screen, and every row element the page holds.
function rowsOnScreen(page) {
  return page.evaluate(() => {
    const box = document.getElementById('list').getBoundingClientRect();
    const rows = [...document.querySelectorAll('#list .row')];
    const seen = rows.filter((row) => {
      const r = row.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom;
    });
    return `${seen.length} on screen, ${rows.length} in the document`;
  });
}

// The resident and peak memory (MB) of the largest of Chromium's page processes.
function rendererMemory() {
  let rss = 0;
  let peak = 0;
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    let status;
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmdline.includes('chromium') || !cmdline.includes('--type=renderer')) continue;
      status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    } catch {
      continue;
    }
    rss = Math.max(rss, Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024);
    peak = Math.max(peak, Number(/VmHWM:\s+(\d+)/.exec(status)[1]) / 1024);
  }
  return { rss, peak };
}

const heapMB = (page) => page.evaluate(() => performance.memory.usedJSHeapSize / 1e6);

// Snapshot to drawn list, and the floor: the same number of bare rows built and painted.
function drawTimes(page) {
  return page.evaluate(async (runs) => {
    const { apply, render, state } = await import('/state.js');
    const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const list = document.getElementById('list');
    const draws = [];
    const fetches = [];
    const floors = [];
    for (let i = 0; i < runs; i += 1) {
      const t0 = performance.now();
      const snapshot = await window.__KERNWELL__.invoke('snapshot');
      const t1 = performance.now();
      await apply(snapshot);
      await nextPaint();
      draws.push(performance.now() - t1);
      fetches.push(t1 - t0);

      const t2 = performance.now();
      const fragment = document.createDocumentFragment();
      for (const face of snapshot.faces) {
        const row = document.createElement('div');
        for (const text of ['✓', face.style, state.sample, face.format]) {
          const span = document.createElement('span');
          span.textContent = text;
          row.append(span);
        }
        fragment.append(row);
      }
      list.replaceChildren(fragment);
      await nextPaint();
      floors.push(performance.now() - t2);
      render();
      await nextPaint();
    }
    return { draws, fetches, floors };
  }, RUNS);
}

async function keystrokeTimes(page) {
  await page.evaluate(() => {
    window.keyTimes = [];
    document.getElementById('search').addEventListener('keydown', (e) => {
      const start = e.timeStamp;
      requestAnimationFrame(() => setTimeout(() => window.keyTimes.push(performance.now() - start), 0));
    });
  });
  await page.click('#search');
  // "b" keeps every face listed (all families are "Bench ..."), "q" then empties the list,
  // and the two Backspaces bring the rows back.
  const keys = ['b', 'q', 'Backspace', 'Backspace'];
  const times = Object.fromEntries(keys.map((k, i) => [`${i}:${k}`, []]));
  for (let run = 0; run < RUNS; run += 1) {
    for (const [i, key] of keys.entries()) {
      await page.keyboard.press(key);
      await page.waitForFunction((n) => window.keyTimes.length === n, run * keys.length + i + 1);
      times[`${i}:${key}`].push(await page.evaluate(() => window.keyTimes.at(-1)));
    }
  }
  return times;
}

const library = path.join(buildDir, 'bench', `page-library-${COUNT}`);
execFileSync('/usr/bin/python3', [path.join(here, 'page_library.py'), library, String(COUNT)], { stdio: 'inherit' });
const scanStart = Date.now();
const server = await startServer({ folders: [library] });
const scanSeconds = (Date.now() - scanStart) / 1000;
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => /faces · /.test(document.getElementById('status-text').textContent));
  const faces = await page.evaluate(async () => (await import('/state.js')).state.faces.length);
  const afterFirstPaint = await settle(page);
  const memoryFirst = { ...rendererMemory(), heap: await heapMB(page) };
  const onScreenTop = await rowsOnScreen(page);
  await page.evaluate(() => {
    const list = document.getElementById('list');
    list.scrollTop = list.scrollHeight;
  });
  const afterScroll = await settle(page);
  const onScreenEnd = await rowsOnScreen(page);
  const memoryScrolled = { ...rendererMemory(), heap: await heapMB(page) };

  const { draws, fetches, floors } = await drawTimes(page);
  const keys = await keystrokeTimes(page);
  const memoryEnd = { ...rendererMemory(), heap: await heapMB(page) };
  const floor = median(floors);

  console.log(`page benchmark: ${faces} faces, headless Chromium, median of ${RUNS} (ms; x = ratio to the floor)`);
  console.log(`  (library scanned and the server started in ${scanSeconds.toFixed(1)} s)`);
  console.log(`  snapshot fetch and JSON parse        ${fmt(median(fetches))}`);
  console.log(`  floor: ${faces} bare rows built and painted ${fmt(floor)}`);
  console.log(`  snapshot arrival to drawn list       ${fmt(median(draws))}   x${(median(draws) / floor).toFixed(2)}`);
  for (const [key, xs] of Object.entries(keys)) {
    console.log(`  search keystroke ${key.padEnd(12)}        ${fmt(median(xs))}   x${(median(xs) / floor).toFixed(2)}`);
  }
  console.log(`  fonts fetched after the first paint  ${String(afterFirstPaint).padStart(8)}   (rows: ${onScreenTop})`);
  console.log(`  fonts fetched after scrolling to end ${String(afterScroll).padStart(8)}   (rows: ${onScreenEnd})`);
  for (const [when, m] of [
    ['after the first paint', memoryFirst],
    ['after scrolling to the end', memoryScrolled],
    ['at the end (floors built)', memoryEnd],
  ]) {
    console.log(
      `  page process ${when.padEnd(26)} ${m.rss.toFixed(0)} MB resident (peak ${m.peak.toFixed(0)} MB), JS heap ${m.heap.toFixed(0)} MB`,
    );
  }
  const worstKey = Math.max(...Object.values(keys).map(median));
  console.log(
    `  goals: first paint < 500 ms: ${median(draws) < 500 ? 'met' : 'MISSED'}; ` +
      `keystroke < 100 ms: ${worstKey < 100 ? 'met' : 'MISSED'}`,
  );
} finally {
  await browser.close();
  await server.stop();
}
