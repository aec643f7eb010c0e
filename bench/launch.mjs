// Launch to the first previews painted in the window, against a bare GTK 4 + WebKitGTK 6.0
// program (bench/launch_prototype.c, built here into the build folder) that loads a page from
// a custom scheme and posts one message once it is painted. The two are launched alternately
// under one Xvfb, each pair in turn starting with the other program.
//
// Kernwell's library is a font corpus (default /tmp/kw-own-corpus, made by
// ../shared/bench/make-corpus), scanned once into a temporary HOME beforehand. "First previews
// painted" is the frame after the first row of the list showed its face's preview font, as the
// page's "start timeline" line in kernwell.log says (ui/timeline.js); the prototype's figure is
// its painted frame. Both come from the page's own clock (epoch milliseconds), taken against the
// moment of the launch here.
//
// Usage: node bench/launch.mjs [BUILD_DIR]   (KW_LAUNCH_CORPUS, KW_LAUNCH_PAIRS: default 8)
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const here = path.dirname(new URL(import.meta.url).pathname);
if (process.argv[2]) process.env.KW_BUILD = path.resolve(process.argv[2]);
const { buildDir, dataFile, exited, homeEnv, kernwell, makeHome, readIfThere } =
  await import('../tests/browser/harness.mjs');
const { startXvfb } = await import('../tests/browser/xvfb.mjs');

const CORPUS = process.env.KW_LAUNCH_CORPUS || '/tmp/kw-own-corpus';
const PAIRS = Number(process.env.KW_LAUNCH_PAIRS || 8);
const TIMEOUT_MS = 120000;

const now = () => performance.timeOrigin + performance.now();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function buildPrototype() {
  const folder = path.join(buildDir, 'bench');
  fs.mkdirSync(folder, { recursive: true });
  const program = path.join(folder, 'launch_prototype');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkitgtk-6.0', 'gtk4']).toString().trim();
  execFileSync('sh', ['-c', `cc -O2 -Wall -Wextra -Werror -o "${program}" "${here}/launch_prototype.c" ${flags}`]);
  return program;
}

function scannedHome() {
  if (!fs.existsSync(CORPUS)) throw new Error(`no corpus at ${CORPUS}: run ../shared/bench/make-corpus ${CORPUS}`);
  const home = makeHome([CORPUS]);
  execFileSync(kernwell, ['call', 'rescan'], { env: homeEnv(home), stdio: 'ignore' });
  const snapshot = JSON.parse(
    execFileSync(kernwell, ['call', 'snapshot'], { env: homeEnv(home), maxBuffer: 1 << 30 }).toString(),
  );
  return { home, faces: snapshot.faces.length };
}

// Lines of `stream` as they arrive, each with its arrival time.
function lines(stream) {
  const seen = [];
  let rest = '';
  stream.on('data', (d) => {
    const at = now();
    const parts = (rest + d).split('\n');
    rest = parts.pop();
    for (const text of parts) seen.push({ text, at });
  });
  return seen;
}

async function until(check, what) {
  const deadline = Date.now() + TIMEOUT_MS;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

async function prototypeLaunch(program, home, display) {
  const start = now();
  const child = spawn(program, [], { env: homeEnv(home, { DISPLAY: display, GTK_A11Y: 'none' }), stdio: 'pipe' });
  const out = lines(child.stdout);
  const line = await until(() => out.find((l) => l.text.startsWith('painted ')), 'the prototype to paint');
  const [opened, painted] = line.text.split(' ').slice(1).map(Number);
  await exited(child);
  return { opened: opened - start, painted: painted - start };
}

const TIMELINE = /start timeline (\{.*\})$/;

async function kernwellLaunch(home, display) {
  const log = dataFile(home, 'kernwell.log');
  const before = readIfThere(log)
    .split('\n')
    .filter((l) => TIMELINE.test(l)).length;
  const start = now();
  const child = spawn(kernwell, [], {
    env: homeEnv(home, { DISPLAY: display, G_MESSAGES_DEBUG: 'Kernwell', GTK_A11Y: 'none' }),
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const out = lines(child.stdout);
  const line = await until(() => {
    const found = readIfThere(log)
      .split('\n')
      .filter((l) => TIMELINE.test(l));
    return found.length > before && found.at(-1);
  }, 'the first previews to be painted');
  const { origin, ...marks } = JSON.parse(TIMELINE.exec(line)[1]);
  child.kill('SIGTERM');
  await exited(child);
  const shellMark = (pattern) => out.find((l) => pattern.test(l.text))?.at - start;
  const figures = {
    'window shown': shellMark(/window shown/),
    'page opened (web process up)': origin - start,
    'page file asked': shellMark(/served page \/index\.html/),
  };
  for (const [name, ms] of Object.entries(marks)) if (ms !== undefined) figures[name] = origin + ms - start;
  figures['snapshot answered (shell)'] = shellMark(/answered snapshot/);
  figures['first font asked (shell)'] = shellMark(/asked kwfont/);
  figures['first font served (shell)'] = shellMark(/served kwfont/);
  return figures;
}

const cores = os.cpus().length;
const load = () => os.loadavg()[0].toFixed(1);
const program = buildPrototype();
const library = scannedHome();
const prototypeHome = makeHome([]);
console.log(
  `launch to first previews painted, ${new Date().toISOString().slice(0, 16)}, ${cores} cores, ` +
    `${library.faces} faces from ${CORPUS}, ${PAIRS} pairs alternated, load average ${load()} at the start`,
);
const xvfb = await startXvfb();
const pairs = [];
try {
  // One of each first: fontconfig's and WebKit's caches under the new HOMEs.
  await prototypeLaunch(program, prototypeHome, xvfb.display);
  await kernwellLaunch(library.home, xvfb.display);
  for (let i = 0; i < PAIRS; i++) {
    const pair = {};
    for (const which of i % 2 ? ['kernwell', 'prototype'] : ['prototype', 'kernwell']) {
      pair[which] =
        which === 'kernwell'
          ? await kernwellLaunch(library.home, xvfb.display)
          : await prototypeLaunch(program, prototypeHome, xvfb.display);
    }
    const ratio = pair.kernwell.previewPainted / pair.prototype.painted;
    pairs.push({ ...pair, ratio });
    console.log(
      `pair ${i + 1}: prototype ${pair.prototype.painted.toFixed(0)} ms, kernwell ` +
        `${pair.kernwell.previewPainted.toFixed(0)} ms, ratio ${ratio.toFixed(2)} (load ${load()})`,
    );
  }
} finally {
  xvfb.stop();
}

const fmt = (ms) => (ms === undefined || Number.isNaN(ms) ? '-' : ms.toFixed(0)).padStart(8);
console.log('\nmedians, ms after the launch:');
console.log(`  prototype: page opened ${fmt(median(pairs.map((p) => p.prototype.opened)))}`);
console.log(`  prototype: painted     ${fmt(median(pairs.map((p) => p.prototype.painted)))}`);
for (const name of Object.keys(pairs[0].kernwell)) {
  console.log(`  kernwell: ${name.padEnd(30)} ${fmt(median(pairs.map((p) => p.kernwell[name])))}`);
}
const ratios = pairs.map((p) => p.ratio);
console.log(
  `\nkernwell / prototype, pair by pair: median ${median(ratios).toFixed(2)}, ` +
    `min ${Math.min(...ratios).toFixed(2)}, max ${Math.max(...ratios).toFixed(2)} (goal <= 1.3)`,
);
