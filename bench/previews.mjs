// Scrolling the whole list once in headless Chromium and in WebKitGTK (the window's engine,
// under Xvfb), against a real `kernwell --serve` with a library of a font corpus
// (../shared/bench/make-corpus --small): the font bytes the page fetched, the page process's memory, and how long a row waits, from entering the screen, until
// its preview is drawn in its face (or marked as having none); and what the scroll cost the page:
// its frames (the time from each to the next) and the processor time its process used.
//
// Peer, alternated with this build in the same run: another kernwell (by default the main
// worktree's build, which serves every preview as the whole face).
//
// Usage: node bench/previews.mjs CORPUS_DIR [BUILD_DIR] [PEER_KERNWELL] [ROUNDS]
//        (KW_BENCH_ENGINES=chromium or webkit scrolls in one engine only;
//        WebKitGTK draws without accelerated compositing, as the window does under Xvfb;
//        KW_BENCH_WEBKIT_ACCELERATION=always draws it with compositing)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [corpus, buildArg, peerArg, roundsArg] = process.argv.slice(2);
if (!corpus) {
  console.error('usage: node bench/previews.mjs CORPUS_DIR [BUILD_DIR] [PEER_KERNWELL] [ROUNDS]');
  process.exit(2);
}
if (buildArg) process.env.KW_BUILD = path.resolve(buildArg);
const { buildDir, launchBrowser, runInWebKit, startServer } = await import('../tests/browser/harness.mjs');
const { startXvfb } = await import('../tests/browser/xvfb.mjs');
const ENGINES = (process.env.KW_BENCH_ENGINES || 'chromium,webkit').split(',');
const builds = {
  peer: path.resolve(peerArg || '/work/main/build/kernwell'),
  this: path.join(buildDir, 'kernwell'),
};
const ROUNDS = Number(roundsArg || 2);
const STEP_PX = 300;
const STEP_MS = 100;

const serve = (kernwell, folder) => startServer({ folders: [folder], program: kernwell });

// The resident and peak memory (kB) of the page processes of the Chromium this benchmark
// started, the largest of them, and the processor time (s) they have used.
function rendererMemory() {
  let rss = 0;
  let peak = 0;
  let cpu = 0;
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    let cmdline;
    let status;
    try {
      cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmdline.includes('chromium') || !cmdline.includes('--type=renderer') || !startedHere(pid)) continue;
      status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      cpu += processorSeconds(pid);
    } catch {
      continue;
    }
    rss = Math.max(rss, Number(/VmRSS:\s+(\d+)/.exec(status)[1]));
    peak = Math.max(peak, Number(/VmHWM:\s+(\d+)/.exec(status)[1]));
  }
  return { rss, peak, cpu };
}

// The fields of /proc/PID/stat after the command name.
function statFields(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

// The user and system time (s) process `pid` has used.
const processorSeconds = (pid) => {
  const fields = statFields(pid);
  return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
};

// Whether process `pid` descends from this one (other engineers' browsers run beside it).
function startedHere(pid) {
  for (let at = Number(pid); at > 1; at = Number(statFields(at)[1])) if (at === process.pid) return true;
  return false;
}
const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString());

// Runs in the page once the list is drawn, before scrolling: notes each face's time of entering
// the list's visible area, and the frame in which its row's preview first showed its face (or
// its "no preview" mark). Rows are watched as they are added (a list drawing only the rows near
// the screen adds them while it scrolls). Answers the number of faces listed.
async function prepareInPage() {
  const until = async (test) => {
    while (!test()) await new Promise((resolve) => setTimeout(resolve, 50));
  };
  await until(() => /faces · /.test(document.getElementById('status-text').textContent));
  performance.setResourceTimingBufferSize(100000);
  const list = document.getElementById('list');
  window.entered = new Map();
  window.drawn = new Map();
  const seen = new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        const id = e.target.dataset.faceId;
        if (e.isIntersecting && !window.entered.has(id)) window.entered.set(id, e.time);
      }
    },
    { root: list },
  );
  const watch = (node) => {
    if (node.nodeType !== 1) return;
    if (node.matches('.row')) seen.observe(node);
    for (const row of node.querySelectorAll('.row')) seen.observe(row);
  };
  watch(list);
  new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach(watch))).observe(list, {
    childList: true,
    subtree: true,
  });
  const frame = (now) => {
    for (const id of window.entered.keys()) {
      if (window.drawn.has(id)) continue;
      const row = list.querySelector(`.row[data-face-id="${CSS.escape(id)}"]`);
      if (row && (row.querySelector('.preview').style.fontFamily || row.querySelector('.no-preview')))
        window.drawn.set(id, now);
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return { faces: Number(/^(\d+) faces/.exec(document.getElementById('list-count').textContent)[1]) };
}

// Runs in the page: scrolls the list top to bottom, `stepPx` every `stepMs`, waits two seconds,
// and answers the waits of the rows (all of them, and those the scroll brought on screen: the
// first screen's rows entered while the page was still starting) and the fonts fetched.
async function scrollInPage({ stepPx, stepMs }) {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const list = document.getElementById('list');
  const start = performance.now();
  // The page's frames while it scrolls: the time from each to the next.
  const frames = [];
  let scrolling = true;
  const frame = (now) => {
    frames.push(now);
    if (scrolling) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  for (;;) {
    list.scrollTop += stepPx;
    await sleep(stepMs);
    if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) break;
  }
  scrolling = false;
  await sleep(2000);
  const now = performance.now();
  const wait = ([id, t]) => (window.drawn.get(id) ?? now) - t;
  const entered = [...window.entered];
  const fonts = performance.getEntriesByType('resource').filter((e) => e.name.includes('/kwfont/'));
  return {
    waits: entered.map(wait).sort((a, b) => a - b),
    scrolledWaits: entered
      .filter(([, t]) => t > start)
      .map(wait)
      .sort((a, b) => a - b),
    fetched: fonts.length,
    bytes: fonts.reduce((sum, e) => sum + (e.encodedBodySize || e.decodedBodySize || 0), 0),
    inDocument: document.fonts.size,
    frames: frames
      .slice(1)
      .map((t, i) => t - frames[i])
      .sort((a, b) => a - b),
  };
}

const SCROLL = { stepPx: STEP_PX, stepMs: STEP_MS };

async function scrollInChromium(url) {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(url);
    const { faces } = await page.evaluate(prepareInPage);
    const before = rendererMemory();
    const result = await page.evaluate(scrollInPage, SCROLL);
    return { faces, before, after: rendererMemory(), ...result };
  } finally {
    await browser.close();
  }
}

// The same in WebKitGTK under Xvfb, through tests/browser/webkit_driver.py.
let xvfb;
async function scrollInWebKit(url) {
  xvfb ??= await startXvfb();
  const steps = [[prepareInPage], [scrollInPage, SCROLL]];
  const { results, memory } = await runInWebKit(url, xvfb.display, steps, { timeoutMs: 600000 });
  const [prepared, run] = results;
  if (prepared.error || run.error) throw new Error(`WebKitGTK: ${prepared.error ?? run.error}`);
  return { faces: prepared.faces, before: memory[0], after: memory[1], ...run };
}

const pct = (xs, p) => xs[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];
const mb = (bytes) => (bytes / 1e6).toFixed(1);
const spread = (xs) => [pct(xs, 50), pct(xs, 95), xs.at(-1)].map((x) => x.toFixed(0)).join('/');
const scrollers = { chromium: scrollInChromium, webkit: scrollInWebKit };
const results = [];
for (const engine of ENGINES) {
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const which of ['peer', 'this']) {
      const server = await serve(builds[which], path.resolve(corpus));
      try {
        results.push({ engine, which, ...(await scrollers[engine](server.url)) });
      } finally {
        await server.stop();
      }
    }
  }
}

const unaccelerated =
  process.env.KW_BENCH_WEBKIT_ACCELERATION === 'always'
    ? ', WebKitGTK with compositing'
    : ', WebKitGTK without compositing';
console.log(`previews benchmark: ${corpus}, one scroll through the list per run${unaccelerated}`);
console.log(`  peer: ${builds.peer}\n  this: ${builds.this}`);
console.log(
  '  engine    run     rows  fonts  MB fetched  page MB before/after/peak  wait p50/p95/max ms  scrolled in: p50/p95/max  fonts in document  frame p50/p95 ms  page CPU s',
);
for (const r of results) {
  console.log(
    `  ${r.engine.padEnd(9)} ${r.which.padEnd(6)} ${String(r.faces).padStart(5)} ${String(r.fetched).padStart(6)} ${mb(r.bytes).padStart(11)}` +
      `  ${(r.before.rss / 1024).toFixed(0)}/${(r.after.rss / 1024).toFixed(0)}/${(r.after.peak / 1024).toFixed(0)}`.padEnd(
        28,
      ) +
      `  ${spread(r.waits)}`.padEnd(22) +
      `  ${spread(r.scrolledWaits)}`.padEnd(26) +
      `  ${r.inDocument}`.padEnd(19) +
      `  ${[50, 95].map((p) => pct(r.frames, p).toFixed(0)).join('/')}`.padEnd(18) +
      `  ${(r.after.cpu - r.before.cpu).toFixed(2)}`,
  );
}
for (const engine of ENGINES) {
  const sum = (which) =>
    results.filter((r) => r.engine === engine && r.which === which).reduce((s, r) => s + r.bytes, 0);
  console.log(`  ${engine}: fetched bytes, this / peer: ${(sum('this') / sum('peer')).toFixed(4)} (goal <= 0.1)`);
}
xvfb?.stop();
