// Start to page-ready: from launching kernwell until the page's start sequence is answered
// (languages, campaigns, snapshot, and the rescan an empty library asks for), for an empty
// library and for one of 20,000 faces, in the window under Xvfb and in headless Chromium over
// `kernwell --serve` (the browser already running; the server's launch is counted).
//
// Then the cost of one call on each transport, measured inside the page by the probe page of
// kernwell_probe: 300 calls of a command that answers almost nothing, and one snapshot of the
// 20,000 faces. Figures are medians in milliseconds, with the ratios of the two transports.
//
// Usage: node bench/startup.mjs [BUILD_DIR]   (KW_BENCH_FACES changes the library size)
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const here = path.dirname(new URL(import.meta.url).pathname);
if (process.argv[2]) process.env.KW_BUILD = path.resolve(process.argv[2]);
const {
  buildDir,
  dataFile,
  exited,
  homeEnv,
  kernwell,
  launchBrowser,
  makeHome,
  readIfThere,
  startServer,
  waitForText,
} = await import('../tests/browser/harness.mjs');
const { startXvfb } = await import('../tests/browser/xvfb.mjs');

const FACES = Number(process.env.KW_BENCH_FACES || 20000);
const RUNS = 5;
const probe = path.join(buildDir, 'kernwell_probe');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => ms.toFixed(1).padStart(9);

function libraryHome(faces) {
  const home = makeHome();
  if (faces > 0)
    execFileSync('/usr/bin/python3', [
      path.join(here, 'make_library.py'),
      dataFile(home, 'library.json'),
      String(faces),
    ]);
  return home;
}

// The last command of the start sequence: an empty library asks for a rescan.
const lastCall = (faces) => (faces > 0 ? 'snapshot' : 'rescan');

async function windowStart(home, display, faces) {
  const start = performance.now();
  const child = spawn(kernwell, [], {
    env: homeEnv(home, { DISPLAY: display, G_MESSAGES_DEBUG: 'Kernwell', GTK_A11Y: 'none' }),
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  await waitForText(child.stdout, (t) => t.includes(`answered ${lastCall(faces)} (ok)`), 'page-ready in the window');
  const ms = performance.now() - start;
  child.kill('SIGTERM');
  await exited(child);
  return ms;
}

async function browserStart(home, browser, faces) {
  const start = performance.now();
  const server = await startServer({ home });
  const page = await browser.newPage();
  const ready = page.waitForEvent('requestfinished', {
    predicate: (r) => r.url().endsWith(`/invoke/${lastCall(faces)}`),
    timeout: 120000,
  });
  await Promise.all([ready, page.goto(server.url)]);
  const ms = performance.now() - start;
  await page.close();
  await server.stop();
  return ms;
}

// The probe page's report from kernwell.log (each run appends one line).
async function probeReport(home, runs) {
  for (let i = 0; i < 1200; i++) {
    const lines = readIfThere(dataFile(home, 'kernwell.log'))
      .split('\n')
      .filter((l) => / probe \{/.test(l));
    if (lines.length === runs) return JSON.parse(lines.at(-1).slice(lines.at(-1).indexOf('{')));
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('no probe report');
}

async function windowProbe(home, display, run) {
  const child = spawn(probe, [], { env: homeEnv(home, { DISPLAY: display, GTK_A11Y: 'none' }), stdio: 'ignore' });
  const report = await probeReport(home, run);
  child.kill('SIGTERM');
  await exited(child);
  return report;
}

async function browserProbe(home, browser, run) {
  const server = await startServer({ home, program: probe });
  const page = await browser.newPage();
  await page.goto(server.url);
  const report = await probeReport(home, run);
  await page.close();
  await server.stop();
  return report;
}

async function measure(runs, once) {
  await once(0); // warm-up: fontconfig's and the browsers' caches under the new HOME
  const figures = [];
  for (let i = 1; i <= runs; i++) figures.push(await once(i));
  return figures;
}

const cores = execFileSync('nproc').toString().trim();
console.log(
  `kernwell start to page-ready, ${new Date().toISOString().slice(0, 10)}, ${cores} cores, medians of ${RUNS} runs`,
);
const xvfb = await startXvfb();
const browser = await launchBrowser();
try {
  for (const faces of [0, FACES]) {
    const windowHome = libraryHome(faces);
    const browserHome = libraryHome(faces);
    const win = median(await measure(RUNS, () => windowStart(windowHome, xvfb.display, faces)));
    const web = median(await measure(RUNS, () => browserStart(browserHome, browser, faces)));
    console.log(
      `${String(faces).padStart(6)} faces: window ${fmt(win)} ms   chromium ${fmt(web)} ms   window / chromium ${(win / web).toFixed(2)}`,
    );
  }
  const windowHome = libraryHome(FACES);
  const browserHome = libraryHome(FACES);
  let windowRuns = 0;
  let browserRuns = 0;
  const win = await measure(RUNS, () => windowProbe(windowHome, xvfb.display, ++windowRuns));
  const web = await measure(RUNS, () => browserProbe(browserHome, browser, ++browserRuns));
  const perCall = [median(win.map((r) => r.msPerCall)), median(web.map((r) => r.msPerCall))];
  const snapshot = [median(win.map((r) => r.snapshotMs)), median(web.map((r) => r.snapshotMs))];
  console.log(
    `one small call:     window ${fmt(perCall[0])} ms   http ${fmt(perCall[1])} ms   http / window ${(perCall[1] / perCall[0]).toFixed(2)}`,
  );
  console.log(
    `snapshot of ${FACES}: window ${fmt(snapshot[0])} ms   http ${fmt(snapshot[1])} ms   http / window ${(snapshot[1] / snapshot[0]).toFixed(2)}`,
  );
} finally {
  await browser.close();
  xvfb.stop();
}
