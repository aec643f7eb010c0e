// One font copied into a watched folder of a 20,000-face library, against the real back end
// (`kernwell --serve`, its folder watcher) and the page in headless Chromium: the time from the
// end of the copy to the page's status bar counting the new face. The goal is 1.5 s.
//
// Floor, measured in the same run: the page asking for a snapshot of the same library and
// parsing it (the least any redraw of a changed library costs). Figures are printed in
// milliseconds and as ratios to that floor.
//
// Usage: node bench/live.mjs [BUILD_DIR]   (KW_BENCH_FACES changes the library size)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
if (process.argv[2]) process.env.KW_BUILD = path.resolve(process.argv[2]);
const { buildDir, fixtureLibrary, launchBrowser, openPage, startServer, tempDir } =
  await import('../tests/browser/harness.mjs');

const COUNT = Number(process.env.KW_BENCH_FACES || 20000);
const RUNS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => ms.toFixed(1).padStart(8);

// Resolves with the wall-clock time at which the status bar first counts `faces` faces.
function whenShown(page, faces) {
  return page.evaluate(
    (expected) =>
      new Promise((resolve) => {
        const status = document.getElementById('status-text');
        const check = () => {
          if (!status.textContent.startsWith(`${expected} faces`)) return false;
          resolve(Date.now());
          return true;
        };
        if (check()) return;
        const observer = new MutationObserver(() => check() && observer.disconnect());
        observer.observe(status, { childList: true, characterData: true, subtree: true });
      }),
    faces,
  );
}

// Resolves with the wall-clock time at which the page's own event stream next hears of a
// change of the library: what the back end takes before the page can start its refresh.
function whenHeard(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const token = sessionStorage.getItem('kernwell-token');
        const events = new EventSource(`/events?t=${token}&client=bench`);
        events.addEventListener('message', (e) => {
          if (!('generation' in JSON.parse(e.data))) return;
          events.close();
          resolve(Date.now());
        });
        events.addEventListener('open', () => (window.__benchListening = true));
      }),
  );
}

// The time the back end takes to build a snapshot and send it (read as text, not parsed).
async function backEndSnapshotTimes(server) {
  const times = [];
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    await (
      await fetch(`${server.origin}/invoke/snapshot`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kernwell-Token': server.token },
        body: '{}',
      })
    ).text();
    times.push(performance.now() - start);
  }
  return times;
}

async function snapshotTimes(page) {
  return page.evaluate(async (runs) => {
    const times = [];
    for (let i = 0; i < runs; i += 1) {
      const start = performance.now();
      await window.__KERNWELL__.invoke('snapshot');
      times.push(performance.now() - start);
    }
    return times;
  }, RUNS);
}

const library = path.join(buildDir, 'bench', `page-library-${COUNT}`);
execFileSync('/usr/bin/python3', [path.join(here, 'page_library.py'), library, String(COUNT)], { stdio: 'inherit' });
const dropped = tempDir('kw-bench-drop-');
const scanStart = Date.now();
const server = await startServer({ folders: [library, dropped] });
const scanSeconds = (Date.now() - scanStart) / 1000;
const browser = await launchBrowser();
try {
  const page = await openPage(browser, server);
  let faces = await page.evaluate(async () => (await import('/state.js')).state.faces.length);
  const floors = await snapshotTimes(page);
  const backEndSnapshots = await backEndSnapshotTimes(server);
  const latencies = [];
  const heard = [];
  for (let run = 0; run < RUNS; run += 1) {
    faces += 1;
    const shown = whenShown(page, faces);
    const changeHeard = whenHeard(page);
    await page.waitForFunction(() => window.__benchListening);
    await page.evaluate(() => (window.__benchListening = false));
    fs.copyFileSync(path.join(fixtureLibrary, 'PageSerif-Regular.ttf'), path.join(dropped, `dropped-${run}.ttf`));
    const copied = Date.now();
    latencies.push((await shown) - copied);
    heard.push((await changeHeard) - copied);
    await page.waitForTimeout(1500); // the next copy starts a burst of its own
  }
  const floor = median(floors);
  const latency = median(latencies);
  const backEnd = median(heard);
  console.log(
    `live library benchmark: ${faces} faces, headless Chromium, median of ${RUNS} (ms; x = ratio to the floor)`,
  );
  console.log(`  (library scanned and the server started in ${scanSeconds.toFixed(1)} s)`);
  console.log(`  floor: snapshot asked and parsed by the page ${fmt(floor)}`);
  console.log(
    `  back end: snapshot built and sent        ${fmt(median(backEndSnapshots))}   x${(median(backEndSnapshots) / floor).toFixed(2)}`,
  );
  console.log(`  copy finished to change heard by the page ${fmt(backEnd)}   x${(backEnd / floor).toFixed(2)}`);
  console.log(
    `  change heard to new face shown           ${fmt(latency - backEnd)}   x${((latency - backEnd) / floor).toFixed(2)}`,
  );
  console.log(`  copy finished to new face shown          ${fmt(latency)}   x${(latency / floor).toFixed(2)}`);
  console.log(`  each run: ${latencies.map((ms) => ms.toFixed(0)).join(', ')} ms`);
  console.log(`  goal: shown within 1500 ms: ${latency <= 1500 ? 'met' : 'MISSED'}`);
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(dropped, { recursive: true, force: true });
}
